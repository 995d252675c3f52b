/*
 * Runs one download over several HTTP connections: start posts a probe asking bytes=0- from the
 * first usable source, whose head gives the size, range support and validator, and launch then
 * finishes at once or opens storage and reads the body over one or more connections. Received
 * bytes gather in each connection's write-behind buffer and are written at their file offset;
 * m_requested records ranges handed out, m_downloaded bytes written. A periodic tick judges each
 * connection and the run. m_streams is guarded by m_streams_mutex, a connection replaced there is
 * stale to its old handlers, and m_generation lets handlers of an earlier start drop out.
 */
#include "download/multi_download.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>

#include "download/answer_policy.h"
#include "download/http_error.h"
#include "download/range_end_policy.h"
#include "download/tick_policy.h"
#include "log/Log.h"
#include "platform/TextConvert.h"
#include "platform/TextTools.h"

namespace dl {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

// The probe follows redirects and gives up on a step that takes longer than its timeout.
constexpr int kProbeRedirects = 5;
// Used by the probe alone; make_stream gives every other stream a zero open timeout.
constexpr std::chrono::milliseconds kProbeOpenTimeout{20000};

// Keeps the numeric value of a system or generic error under Boost's system category; an error of
// any other category becomes a plain io_error and loses its own code.
error_code to_boost(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return {ec.value(), boost::system::system_category()};
  }
  return boost::system::errc::make_error_code(boost::system::errc::io_error);
}

std::filesystem::path to_path(const std::wstring& name) {
  return std::filesystem::path(platform::WideToUtf8(name));
}

// A connection given up at a renewal has no stream.
void close_stream(http_stream_object& conn) {
  if (conn.stream) {
    error_code ignored;
    conn.stream->close(ignored);
  }
}

// An answer with a status, as opposed to a connection that failed before or while its head
// arrived.
bool is_status(const error_code& ec) {
  return ec.category() == http_category() && ec.value() >= 100;
}

// Why a connection is renewed other than for a new range, for the log.
std::string failure_words(const http_stream_object& conn) {
  if (conn.last_error) {
    return conn.last_error.message();
  }
  return conn.retry_now ? "its answer broke off" : "it stalled";
}

// A 407 is not among them: one proxy connection that refused is renewed like any failing
// one, and the run fails only when every connection keeps failing.
bool is_final_status(const error_code& ec) {
  return is_http_error(ec, 403) || is_http_error(ec, 404) || is_http_error(ec, 405);
}

}  // namespace

// Percent-encodes every byte at or above 0x80 and the space and ` ^ { | } characters with the
// byte's hex digits from LowerHex, leaving other characters, '%' among them, as they are, so an
// address that is already escaped keeps its escapes.
std::string escape_url(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  for (const char ch : url) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80 || c == ' ' || c == '`' || c == '^' || c == '{' || c == '|' || c == '}') {
      out += '%';
      out += platform::LowerHex(&c, 1);
    } else {
      out += ch;
    }
  }
  return out;
}

// Without a clock from the caller the default download clock is used.
multi_download::multi_download(asio::io_context& io, std::shared_ptr<const download_clock> clock)
    : m_io(io),
      m_clock(clock ? std::move(clock) : default_download_clock()),
      m_timer(io),
      m_sync_timer(io),
      m_stat(std::make_shared<download_stat>()) {}

// Closes files first, then the probe and every listed stream; handlers still queued on the I/O
// context run afterwards with operation_aborted.
multi_download::~multi_download() {
  close_files();
  if (m_probe) {
    close_stream(*m_probe);
  }
  std::lock_guard lock(m_streams_mutex);
  for (const auto& conn : m_streams) {
    close_stream(*conn);
  }
}

// Takes the name from the settings on first use after reset, which clears it; the name mutex lets
// other threads ask while a run resets.
std::wstring multi_download::data_file_name() {
  std::lock_guard lock(m_name_mutex);
  if (m_file_name.empty() && !m_settings.data_file.empty()) {
    m_file_name = m_settings.data_file;
  }
  return m_file_name;
}

error_code multi_download::failure() const {
  std::lock_guard lock(m_failure_mutex);
  return m_failure;
}

// With a known size, counts the bytes entered in m_downloaded; with an unknown size, sums what
// each listed connection received, written or not.
std::int64_t multi_download::downloaded_bytes() const {
  if (m_file_size.load() >= 0) {
    return m_downloaded.covered_bytes();
  }
  std::lock_guard lock(m_streams_mutex);
  std::int64_t sum = 0;
  for (const auto& conn : m_streams) {
    sum += conn->total_received.load(std::memory_order_relaxed);
  }
  return sum;
}

// Closes the state file and releases its lock before the data storage; a storage still shared with
// a sync is left open for that sync to close.
void multi_download::close_files() {
  if (m_state_file) {
    m_state_file->close();
    m_state_file.reset();
  }
  m_lock.release();
  if (m_storage) {
    // A sync still running keeps the file open; it is closed when the sync lets it go.
    if (m_storage.use_count() == 1) {
      m_storage->close();
    }
    m_storage.reset();
  }
}

// A zero open timeout means no limit, so a slow open waits until the tick renews or drops the
// connection; callers pass 0 redirects for range connections, so a redirect answer there ends the
// open with its status.
std::shared_ptr<http_stream> multi_download::make_stream(const option_list& options,
                                                         int max_redirects) {
  auto stream = std::make_shared<http_stream>(m_io);
  stream->set_request_options(options);
  stream->set_max_redirects(max_redirects);
  stream->set_open_timeout(std::chrono::milliseconds::zero());
  stream->set_verify_certificate(m_settings.verify_certificate);
  stream->set_proxy(m_settings.proxy);
  stream->set_head_deadline(m_settings.head_deadline);
  if (!m_settings.ca_file.empty()) {
    stream->set_ca_file(m_settings.ca_file);
  }
  return stream;
}

// Asks for keep-alive only when the probe's answer allowed it, so later requests can reuse their
// connections.
option_list multi_download::base_options() const {
  option_list options = m_settings.request_options;
  if (m_keep_alive) {
    options.insert(opt::connection, "keep-alive");
  }
  return options;
}

// Builds an inclusive range header, e.g. from 0 to 262143 gives bytes=0-262143; 64 characters hold
// two full 64-bit numbers.
option_list multi_download::with_range(option_list options, std::int64_t from,
                                       std::int64_t to) const {
  char value[64];
  std::snprintf(value, sizeof value, "bytes=%lld-%lld", static_cast<long long>(from),
                static_cast<long long>(to));
  options.insert(opt::range, value);
  // A server that honours it answers a changed file whole instead of mixing two versions.
  if (!m_validator.empty()) {
    options.insert(opt::if_range, m_validator);
  }
  return options;
}

// Takes the first unrequested gap from byte 0, capped at piece_size times pieces_per_request (each
// at least 1), marks it requested and returns it with its right end one lower. With pieces of
// 65536 bytes, 4 per request and a gap 0..1000000, the gap becomes 0..262144 in m_requested and
// 0..262143 in out. False when no gap is left or the result is empty.
bool multi_download::allocate_range(byte_range& out) {
  std::lock_guard lock(m_allocation_mutex);
  byte_range gap;
  if (!m_requested.first_gap(0, gap)) {
    return false;
  }
  const std::int64_t max = static_cast<std::int64_t>(std::max(m_settings.piece_size, 1)) *
                           std::max(m_settings.pieces_per_request, 1);
  if (gap.right - gap.left + 1 > max) {
    gap.right = gap.left + max;
  }
  out = gap;
  m_requested.add(gap);
  out.right -= 1;
  return out.right >= out.left;
}

// Resets the per-request pace baseline: the rate is measured from now over the bytes received
// since; a zero answer_start means no byte of this answer has arrived yet.
void multi_download::begin_request(http_stream_object& conn, download_clock::time_point now) const {
  conn.last_request_time = now;
  conn.pace_start = now;
  conn.pace_bytes = conn.total_received.load();
  conn.answer_start = {};
  conn.cut_short = false;
}

// Called with m_streams_mutex held. Gives each listed connection, by index, its next byte,
// inclusive end and pace since its last request; rate is -1 until bytes arrived.
std::vector<range_progress> multi_download::progress_locked(download_clock::time_point now) const {
  const pace_limits limits;
  std::vector<range_progress> progress(m_streams.size());
  for (std::size_t i = 0; i < m_streams.size(); ++i) {
    const http_stream_object& conn = *m_streams[i];
    range_progress& p = progress[i];
    p.next = conn.request_range.left + conn.range_received.load();
    p.end = conn.request_range.right;
    const std::int64_t bytes = conn.total_received.load() - conn.pace_bytes;
    // Only an answer that has begun: a connection that failed waits for the tick's renewal,
    // and one whose answer has not begun may yet be refused for good (403, 404, 405), its
    // range then fetched by nobody; the tick's own limits judge both.
    p.active = !conn.done && !conn.last_error && p.rest() > 0 && bytes > 0;
    p.rate = bytes > 0 ? request_rate(bytes, now - conn.pace_start, limits) : -1;
    p.own_pace = conn.own_pace;
    p.received = bytes;
    p.answering = bytes > 0 ? now - conn.answer_start : std::chrono::steady_clock::duration{};
    p.pace_renewed_on_range = conn.pace_renewed_from == conn.request_range.left;
  }
  return progress;
}

// plan_steal picks a victim and the part of its range to take; the victim's range is cut to end
// just before plan.from and the thief gets plan.from..plan.to. With only_far_below, a steal is
// made only when the plan would also renew the victim.
bool multi_download::steal_range_locked(std::size_t index, byte_range& out, bool only_far_below) {
  const auto now = m_clock->now();
  const std::vector<range_progress> progress = progress_locked(now);
  const http_stream_object& thief = *m_streams[index];
  const steal_plan plan =
      plan_steal(progress, static_cast<int>(index), {thief.own_pace, thief.own_pace_took},
                 std::max(m_settings.min_steal_bytes, 1), pace_limits{});
  if (plan.victim < 0 || (only_far_below && !plan.renew_victim)) {
    return false;
  }
  const auto victim_index = static_cast<std::size_t>(plan.victim);
  http_stream_object& victim = *m_streams[victim_index];
  // Cutting request_range.right makes the victim's read_space and range_done stop at the new end,
  // and cut_short tells the range-end judgement that its range shrank.
  victim.request_range.right = plan.from - 1;
  victim.cut_short = true;
  out = {plan.from, plan.to};
  if (plan.renew_victim) {
    // Its slow answer would carry the half it keeps: a fresh connection asks for it now.
    victim.behind_pace = true;
    renew_if_due(victim_index, tick_limits::from(m_settings), now);
  }
  return true;
}

// Unrequested bytes come first; only when none are left is a part of another connection's range
// taken.
bool multi_download::next_range_locked(std::size_t index, byte_range& out) {
  return allocate_range(out) || steal_range_locked(index, out);
}

// An idle connection that can take over part of a far-behind range gets a new object copied from
// its progress counters; replacing it in the list makes handlers of the old object see it as
// stale, and the stolen range is opened with no fruitless renewals counted.
void multi_download::revive_idle_locked(download_clock::time_point now) {
  for (std::size_t i = 0; i < m_streams.size(); ++i) {
    byte_range range;
    if (!m_streams[i]->out_of_work || !steal_range_locked(i, range, true)) {
      continue;
    }
    auto fresh = std::make_shared<http_stream_object>(
        static_cast<const connection_progress&>(*m_streams[i]));
    fresh->done = false;
    fresh->out_of_work = false;
    fresh->renewed(now, 0);
    fresh->request_range = range;
    fresh->range_received = 0;
    m_streams[i] = fresh;
    fresh->source = choose_source(i);
    open_fresh(i, fresh, range.left, range.right, now);
  }
}

void multi_download::mark_behind_pace(download_clock::time_point now) {
  const std::vector<range_progress> progress = progress_locked(now);
  const std::vector<bool> behind = judge_pace(progress, pace_limits{});
  for (std::size_t i = 0; i < m_streams.size(); ++i) {
    m_streams[i]->behind_pace = behind[i];
    if (behind[i]) {
      m_streams[i]->own_pace = progress[i].rate;  // renewed once for it, not at every tick
      // progress_locked compares pace_renewed_from with the range start to mark the range as
      // renewed for pace already.
      m_streams[i]->pace_renewed_from = m_streams[i]->request_range.left;
      m_streams[i]->own_pace_took = {};
    }
  }
}

// Example: 4,000,000 bytes since the request in 2 seconds set own_pace to 2,000,000 bytes per
// second; a request with no bytes or no elapsed time leaves the old pace.
void multi_download::note_finished_request(http_stream_object& conn) const {
  // A finished request's rate needs no measuring time.
  const std::int64_t bytes = conn.total_received.load() - conn.pace_bytes;
  const auto took = m_clock->now() - conn.pace_start;
  const double seconds = std::chrono::duration<double>(took).count();
  if (bytes > 0 && seconds > 0) {
    conn.own_pace = static_cast<double>(bytes) / seconds;
    conn.own_pace_took = took;
  }
}

// Emptied rather than removed: the file is the run's lock, and an empty record resumes
// nothing. Its lock's holder removes it when it lets go.
void multi_download::discard_state_file(const std::wstring& path) {
  m_last_record.clear();
  if (m_state_file) {
    m_state_file->close();
    m_state_file.reset();
  }
  std::error_code ignored;
  if (std::filesystem::exists(to_path(path), ignored)) {
    std::filesystem::resize_file(to_path(path), 0, ignored);
  }
}

// A data file left from another, longer download would otherwise keep its tail.
void multi_download::cut_data_file() {
  // Only shrinks: a smaller file is left for the writes to fill, and an unknown size or a
  // file-size error does nothing; a failed cut is only logged.
  const std::int64_t size = m_file_size.load();
  if (size < 0) {
    return;
  }
  const auto path = to_path(data_file_name());
  std::error_code ec;
  const auto length = std::filesystem::file_size(path, ec);
  if (!ec && length > static_cast<std::uintmax_t>(size)) {
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(size), ec);
    if (ec) {
      LOG_INFO("cannot cut the data file to %lld bytes: %s", static_cast<long long>(size),
               ec.message().c_str());
    }
  }
}

// A lock or address failure is posted, so started never runs inside start itself; otherwise the
// probe begins on the I/O context, tagged with this run's generation.
void multi_download::start(const std::string& url, const download_settings& settings,
                           start_handler started) {
  reset(settings);
  error_code ec = lock_state_file();
  if (!ec) {
    ec = set_sources(url);
  }
  if (ec) {
    asio::post(m_io, [ec, started = std::move(started)] { started(ec); });
    return;
  }
  asio::post(m_io,
             [this, generation = m_generation.load(), started = std::move(started)]() mutable {
               probe_from(0, {}, generation, std::move(started));
             });
}

// Raising the generation first makes queued probe and halt handlers of an earlier run drop out;
// m_abort stays set until launch_connections clears it.
void multi_download::reset(const download_settings& settings) {
  ++m_generation;
  if (m_probe) {
    close_stream(*m_probe);
    m_probe.reset();
  }
  {
    std::lock_guard lock(m_streams_mutex);
    m_streams.clear();
  }
  m_timer.cancel();
  close_files();
  m_abort = true;
  m_finished = false;
  m_in_place = false;
  m_requested.reset(0);
  m_downloaded.reset(0);
  m_file_size = -1;
  {
    std::lock_guard lock(m_name_mutex);
    m_settings = settings;
    m_file_name.clear();
  }
  {
    std::lock_guard lock(m_failure_mutex);
    m_failure.clear();
  }
  m_stat->bytes_this_second = 0;
  m_stat->byte_rate = 0;
  m_unsynced = false;
  m_written_total = 0;
  m_synced_total = 0;
  m_durable_rate = -1;
  m_parked.clear();
  m_last_record.clear();
  m_sync_timer.cancel();
  m_sync.reset();  // a sync of an earlier run ends on its own; its record is not wanted
  m_discard_state = false;
  if (m_settings.state_file.empty()) {
    // data_file_name here reads the new settings, since the name was cleared just above.
    m_settings.state_file = data_file_name() + L".cfg";
  }
}

// Skipped when locking is off. A lock held elsewhere (device or resource busy) becomes
// download_in_use; any other lock failure keeps its system code.
error_code multi_download::lock_state_file() {
  std::error_code lock_error;
  if (!m_settings.lock_state_file || m_lock.acquire(m_settings.state_file, lock_error)) {
    return {};
  }
  return lock_error == std::errc::device_or_resource_busy
             ? make_error_code(http_errc::download_in_use)
             : to_boost(lock_error);
}

// A stored address from an earlier run, when allowed and present, replaces the given one and is
// not escaped again. Source 0 is that address; mirrors that the source set marks unusable keep a
// default URL and are passed to log_source at once.
error_code multi_download::set_sources(const std::string& url) {
  error_code ec;
  std::string address = escape_url(url);
  if (m_settings.use_stored_url) {
    if (std::string stored = stored_address(); !stored.empty()) {
      address = std::move(stored);
    }
  }
  m_given_url = parsed_url::parse(address, ec);
  if (ec) {
    return ec;
  }
  std::vector<std::string> mirrors;
  for (const std::string& mirror : m_settings.mirrors) {
    mirrors.push_back(escape_url(mirror));
  }
  m_sources = source_set(m_given_url.to_string(), mirrors);
  m_source_urls.assign(m_sources.size(), parsed_url());
  m_source_urls[0] = m_given_url;
  for (std::size_t i = 1; i < m_sources.size(); ++i) {
    if (m_sources.usable(i)) {
      error_code ignored;  // a mirror that does not parse fails when it is tried
      m_source_urls[i] = parsed_url::parse(m_sources[i].address, ignored);
    } else {
      log_source(i);
    }
  }
  return {};
}

// The maps are reset only when the size is known and differs; since reset sets the size to -1, the
// first probe of a run with a known size always resets them to that size.
void multi_download::take_probe_answer(const probe_verdict& verdict) {
  m_ranges_supported = verdict.ranges;
  m_keep_alive = verdict.keep_alive;
  m_validator = verdict.validator;
  if (verdict.size >= 0 && verdict.size != m_file_size.load()) {
    m_requested.reset(verdict.size);
    m_downloaded.reset(verdict.size);
    m_file_size = verdict.size;
  }
}

// When nothing is in place and ranges are served, read_state must accept the state file or it is
// emptied and the run starts afresh. complete needs a size above zero, so an empty file is never
// complete here.
run_facts multi_download::run_facts_now() {
  run_facts facts;
  facts.size = m_file_size.load();
  facts.ranges = m_ranges_supported;
  facts.in_place = in_place_already();
  if (!facts.in_place && m_ranges_supported && !read_state(m_settings.state_file)) {
    LOG_INFO("the resume state does not fit this download; starting afresh");
    discard_state_file(m_settings.state_file);
  }
  facts.complete = facts.size > 0 && m_downloaded.is_complete();
  byte_range gap;
  facts.first_missing = m_requested.first_gap(0, gap) ? gap.left : -1;
  facts.connection_count = m_settings.connection_count;
  facts.piece_size = m_settings.piece_size;
  return facts;
}

// in_place marks every byte downloaded and finishes without opening storage; empty creates the
// empty data file and falls through to complete, which trims the data file to the known size;
// fetch opens storage, trims it, adopts the plan's connection count and piece size and starts the
// connections.
error_code multi_download::launch(const run_plan& plan, const connection& probe) {
  switch (plan.start) {
    case run_start::in_place:
      LOG_INFO("the complete file is in place already");
      m_downloaded.add({0, m_file_size.load()});
      m_in_place = true;
      m_finished = true;
      close_files();
      return {};
    case run_start::empty: {
      // Nothing to fetch, only the empty data file to make.
      default_storge empty;
      std::error_code open_error;
      empty.open(data_file_name(), open_error);
      if (open_error) {
        close_files();
        return to_boost(open_error);
      }
      empty.close();
      [[fallthrough]];
    }
    case run_start::complete:
      close_files();
      cut_data_file();
      m_finished = true;
      return {};
    case run_start::fetch:
      break;
  }

  m_storage = m_settings.storage_factory ? m_settings.storage_factory()
                                         : std::make_unique<default_storge>();
  std::error_code open_error;
  m_storage->open(data_file_name(), open_error);
  if (open_error) {
    close_files();
    return to_boost(open_error);
  }
  cut_data_file();
  m_settings.connection_count = plan.connection_count;
  m_settings.piece_size = plan.piece_size;
  launch_connections(plan, probe);
  return {};
}

// The probe becomes entry 0. Without range support its open answer is the whole body, read by that
// one connection. Otherwise the plan leaves it idle, reopens it with its allocated range, or goes
// on reading its bytes=0- answer, which read_space limits to the allocated range.
void multi_download::launch_connections(const run_plan& plan, const connection& probe) {
  const option_list base = base_options();
  m_abort = false;
  m_finished = false;
  m_last_byte_time = m_clock->now();
  {
    std::lock_guard lock(m_streams_mutex);
    m_streams.push_back(probe);
  }

  const auto now = m_clock->now();
  if (!m_ranges_supported) {
    begin_request(*probe, now);
    post_read(0, probe);
    arm_timer();
    return;
  }
  if (plan.probe == probe_use::idle || !allocate_range(probe->request_range)) {
    probe->done = true;
  } else if (plan.probe == probe_use::reopen) {
    begin_request(*probe, now);
    close_stream(*probe);
    probe->stream =
        make_stream(with_range(base, probe->request_range.left, probe->request_range.right), 0);
    probe->stream->async_open(m_source_urls[probe->source],
                              [this, probe](const error_code& e) { on_open(0, probe, e); });
  } else {
    begin_request(*probe, now);
    post_read(0, probe);
  }
  // Adds up to connection_count - 1 more connections; one for which no range is left is not
  // listed. choose_source is given the next index, so every listed connection counts in the load.
  for (int i = 1; i < plan.connection_count; ++i) {
    auto conn = std::make_shared<http_stream_object>();
    conn->window_start = m_clock->now();
    conn->source = choose_source(m_streams.size());
    if (!allocate_range(conn->request_range)) {
      continue;
    }
    conn->stream =
        make_stream(with_range(base, conn->request_range.left, conn->request_range.right), 0);
    std::size_t index;
    {
      std::lock_guard lock(m_streams_mutex);
      m_streams.push_back(conn);
      index = m_streams.size() - 1;
    }
    begin_request(*conn, now);
    conn->stream->async_open(m_source_urls[conn->source],
                             [this, index, conn](const error_code& e) { on_open(index, conn, e); });
  }
  arm_timer();
  arm_sync_timer();
}

// m_abort is set at once so reads ending before halt runs stop reading on; halt runs on the I/O
// context and drops out when a later start has begun.
void multi_download::stop() {
  m_abort = true;
  asio::post(m_io, [this, generation = m_generation.load()] { halt(generation); });
}

// Cancels both timers and the parked reads, then writes each connection's pending bytes before
// closing it, noting the first write failure.
void multi_download::halt(std::uint64_t generation) {
  if (generation != m_generation.load()) {
    return;  // a stop meant for an earlier run
  }
  m_abort = true;
  m_timer.cancel();
  m_sync_timer.cancel();
  m_parked.clear();
  if (m_probe) {
    close_stream(*m_probe);  // its handler ends the start
  }
  std::lock_guard lock(m_streams_mutex);
  for (const auto& conn : m_streams) {
    // What arrived is kept: written and entered before the connection closes.
    if (const error_code write_error = write_pending(*conn)) {
      note_failure(write_error);
    }
    close_stream(*conn);
  }
}

// Only the first failure is kept and logged; later ones are dropped.
void multi_download::note_failure(const error_code& ec) {
  {
    std::lock_guard lock(m_failure_mutex);
    if (m_failure) {
      return;
    }
    m_failure = ec;
  }
  LOG_INFO("download ends: %s", ec.message().c_str());
}

void multi_download::fail_run(const error_code& ec) {
  note_failure(ec);
  halt(m_generation.load());
}

// One tick per tick_interval; on_tick re-arms only when the run goes on.
void multi_download::arm_timer() {
  m_timer.expires_after(m_settings.tick_interval);
  m_timer.async_wait([this](const error_code& ec) { on_tick(ec); });
}

// Example: range 0..99 with 60 bytes received and a 65536-byte buffer gives 40 bytes of room; a
// range with no rest left gets the whole buffer.
boost::asio::mutable_buffer multi_download::read_space(const http_stream_object& conn) const {
  const asio::mutable_buffer space = conn.read_space();
  if (!m_ranges_supported) {
    return space;
  }
  // The probe's open-ended answer runs on past its range: what lies beyond belongs to
  // other connections.
  const std::int64_t rest =
      conn.request_range.right - conn.request_range.left + 1 - conn.range_received.load();
  if (rest > 0 && static_cast<std::uint64_t>(rest) < space.size()) {
    return {space.data(), static_cast<std::size_t>(rest)};
  }
  return space;
}

void multi_download::post_read(std::size_t index, const connection& conn) {
  conn->stream->async_read_some(read_space(*conn),
                                [this, index, conn](const error_code& ec, std::size_t bytes) {
                                  on_read(index, conn, ec, bytes);
                                });
}

void multi_download::read_on(std::size_t index, const connection& conn) {
  if (device_behind()) {
    m_parked.emplace_back(index, conn);  // the sync beat reads on once the device caught up
    return;
  }
  post_read(index, conn);
}

void multi_download::on_open(std::size_t index, const connection& conn, const error_code& ec) {
  on_request(index, conn, ec);
}

// With a successful answer on a ranged run, judge_range_answer checks it against the expected
// first byte, size and validator, and the source set decides: use reads on, as_before becomes a
// protocol error, file_changed ends the run and discards the resume state, drop_source moves the
// connection to another source.
void multi_download::on_request(std::size_t index, const connection& conn, const error_code& ec) {
  error_code result = ec;
  if (!result && !m_abort && m_ranges_supported) {
    // The answer must say that its bytes start where this request asked and belong to a file
    // of the known size; otherwise they would land at the wrong place or mix two files.
    // Every source is held to the probe's size and version, its first answer too.
    const std::int64_t from = conn->request_range.left + conn->range_received.load();
    const range_answer answer =
        judge_range_answer(conn->stream->head(), from, m_file_size.load(), m_validator);
    const source_fate before = m_sources[conn->source].fate;
    switch (const source_step step = m_sources.on_answer(conn->source, answer)) {
      case source_step::use:
        if (before == source_fate::untried) {
          log_source(conn->source);
        }
        break;
      case source_step::as_before:
        result = boost::system::errc::make_error_code(boost::system::errc::protocol_error);
        break;
      case source_step::file_changed:
        m_discard_state = true;
        fail_run(make_error_code(http_errc::source_changed));
        return;
      case source_step::drop_source:
        leave_source(index, conn, step, before);
        return;
    }
  } else if (result && !m_abort && m_ranges_supported && !(conn->reused && !is_status(result))) {
    // A source that cannot be reached or refuses is left for another, if one is left.
    const source_fate before = m_sources[conn->source].fate;
    // A reused connection's transport failure is not charged to its source. leave_source returns
    // false when the source stays usable, and the error is then kept below.
    if (leave_source(index, conn, m_sources.on_failure(conn->source, result, result.message()),
                     before)) {
      return;
    }
  }
  // Other errors on a ranged run wait for the tick's renewal; without ranges any error or stop
  // ends the single connection.
  conn->last_error = result;
  if (result || m_abort) {
    if (!m_ranges_supported) {
      end_single_connection(conn, result);
    } else if (result && conn->reused && !is_status(result)) {
      // A kept connection the server closed or spoilt meanwhile: a fresh one may well work.
      renew_now(index, conn, true);
    }
    return;
  }
  conn->last_request_time = m_clock->now();
  read_on(index, conn);
}

void multi_download::on_read(std::size_t index, const connection& conn, const error_code& ec,
                             std::size_t bytes) {
  // Bytes the stream holds already are taken at once; only an empty stream is waited for.
  error_code result = ec;
  for (;;) {
    if (!take_read(index, conn, result, bytes)) {
      return;
    }
    // read_buffered takes bytes already in memory without I/O; the loop ends at the first empty
    // take, and one asynchronous read then waits for more.
    bytes = conn->stream->read_buffered(read_space(*conn));
    if (bytes == 0) {
      break;
    }
    result.clear();
  }
  conn->last_request_time = m_clock->now();
  read_on(index, conn);
}

// Counts the bytes, queues those inside a known file size for writing, then flushes when the read
// stops or the write-behind buffer has less than min_read_size free. A flush that completes the
// file finishes the run; a stopped read is handed to judge_range_end, whose step picks the next
// request. Returns true only while the connection reads on.
bool multi_download::take_read(std::size_t index, const connection& conn, const error_code& ec,
                               std::size_t bytes) {
  m_stat->bytes_this_second.fetch_add(static_cast<std::int32_t>(bytes), std::memory_order_relaxed);
  if (bytes > 0) {
    m_last_byte_time = m_clock->now();
    if (conn->answer_start == download_clock::time_point{}) {
      conn->answer_start = m_last_byte_time;
    }
  }
  const bool data_ok = !ec || ec == asio::error::eof;
  const std::int64_t size = m_file_size.load();
  if (m_storage && bytes > 0 && data_ok) {
    // offset is where this read's first byte belongs. Example: size 1000, offset 990 and 20 bytes
    // give a count of 10; the bytes past the end are counted as received but never written.
    const std::int64_t offset = conn->request_range.left + conn->range_received.load();
    // Nothing lands past the end of a file of known size.
    const std::int64_t count =
        size >= 0 ? std::clamp<std::int64_t>(size - offset, 0, static_cast<std::int64_t>(bytes))
                  : static_cast<std::int64_t>(bytes);
    if (count > 0) {
      // The bytes are in the write-behind buffer already, right after the pending ones.
      if (conn->pending == 0) {
        conn->pending_offset = offset;
      }
      conn->pending += static_cast<std::size_t>(count);
    }
  }
  // Every received byte, written or not, counts toward the source's tally and both received
  // counters.
  m_sources.add_bytes(conn->source, static_cast<std::int64_t>(bytes));
  conn->range_received.fetch_add(static_cast<std::int64_t>(bytes), std::memory_order_relaxed);
  conn->total_received.fetch_add(static_cast<std::int64_t>(bytes), std::memory_order_relaxed);

  const byte_range& range = conn->request_range;
  // With ranges a read ends once the inclusive range is full; without them, once a known size is
  // reached.
  const bool range_done =
      m_ranges_supported && conn->range_received.load() >= range.right - range.left + 1;
  const bool body_done = !m_ranges_supported && size >= 0 && conn->total_received.load() >= size;
  const bool reads_on = !ec && !m_abort && !range_done && !body_done;
  if (!reads_on ||
      http_stream_object::write_behind_size - conn->pending < http_stream_object::min_read_size) {
    if (const error_code write_error = write_pending(*conn)) {
      fail_run(write_error);
      return false;
    }
    // Every byte is in place: end now rather than at the tick that would find every
    // connection out of work.
    if (size >= 0 && m_downloaded.is_complete()) {
      m_finished = true;
      halt(m_generation.load());
      return false;
    }
  }
  if (reads_on) {
    return true;
  }

  range_end_facts facts;
  facts.ranges = m_ranges_supported;
  facts.clean_end = ec == asio::error::eof;
  facts.failed = static_cast<bool>(ec);
  facts.stopped = m_abort;
  facts.range_done = range_done;
  facts.body_done = body_done;
  facts.range_received = conn->range_received.load();
  facts.reusable = can_reuse(*conn);
  facts.cut_short = conn->cut_short;
  // True for the connection at index 0 whose range starts at byte 0, the position of the probe's
  // bytes=0- answer.
  facts.open_ended = index == 0 && range.left == 0;
  switch (judge_range_end(facts)) {
    // The rest of the same range is asked again on this connection, counting received bytes from
    // zero against the new range start.
    case range_end_step::rest_on_same: {
      const byte_range rest{range.left + facts.range_received, range.right};
      conn->range_received = 0;
      request_on_same(index, conn, rest);
      return false;
    }
    case range_end_step::retry_fresh:
      renew_now(index, conn, true);
      return false;
    case range_end_step::end_single:
      end_single_connection(conn, ec);
      return false;
    case range_end_step::wait_for_tick:
      return false;
    // A single-connection body that reached the known size; the cancelled timer makes on_tick save
    // the state and close the files.
    case range_end_step::body_done:
      m_abort = true;
      m_finished = true;
      m_timer.cancel();
      return false;
    // The finished range records its pace, then a new or stolen range is asked on the same
    // connection; with none left, the connection is renewed, which finds its range full and marks
    // it out of work.
    case range_end_step::next_on_same: {
      note_finished_request(*conn);
      byte_range next;
      bool found;
      {
        std::lock_guard lock(m_streams_mutex);
        found = next_range_locked(index, next);
      }
      if (found) {
        conn->range_received = 0;
        request_on_same(index, conn, next);
        return false;
      }
      renew_now(index, conn);
      return false;
    }
    case range_end_step::renew:
      note_finished_request(*conn);
      renew_now(index, conn);
      return false;
  }
  return false;
}

bool multi_download::can_reuse(const http_stream_object& conn) const {
  // An answer that said it closes (or an HTTP/1.0 one without keep-alive) leaves nothing to
  // ask on.
  return m_keep_alive && conn.stream->is_open() && conn.stream->head().keep_alive &&
         m_sources.usable(conn.source);
}

// reused marks that this connection has answered before, so a later transport failure renews it at
// once without charging the source.
void multi_download::request_on_same(std::size_t index, const connection& conn,
                                     const byte_range& range) {
  conn->request_range = range;
  conn->reused = true;
  option_list options = m_settings.request_options;
  options.insert(opt::connection, "keep-alive");
  begin_request(*conn, m_clock->now());
  conn->stream->async_send_request(
      with_range(std::move(options), range.left, range.right),
      [this, index, conn](const error_code& e) { on_request(index, conn, e); });
}

// pending is cleared before writing, so bytes of a failed or short write are not written again.
// Only bytes actually written count toward the totals and the downloaded map; a short write
// without a system error becomes io_error.
error_code multi_download::write_pending(http_stream_object& conn) {
  const std::size_t count = conn.pending;
  conn.pending = 0;
  if (count == 0 || !m_storage) {
    return {};
  }
  std::error_code write_error;
  const std::int64_t written = m_storage->write_at(conn.write_behind.get(), conn.pending_offset,
                                                   static_cast<std::int32_t>(count), write_error);
  m_unsynced = true;
  m_written_total += std::max<std::int64_t>(written, 0);
  // Only bytes that are in the file are entered.
  if (m_file_size.load() >= 0 && written > 0) {
    m_downloaded.add({conn.pending_offset, conn.pending_offset + written});
  }
  if (written != static_cast<std::int64_t>(count)) {
    return write_error ? to_boost(write_error)
                       : boost::system::errc::make_error_code(boost::system::errc::io_error);
  }
  return {};
}

// Runs under the list lock and ignores a stale connection or a stopped run. A retry counts against
// max_fruitless and stops there, leaving the connection to the tick; a plain renewal is a
// reconnect.
void multi_download::renew_now(std::size_t index, const connection& conn, bool retry) {
  std::lock_guard lock(m_streams_mutex);
  if (m_abort || index >= m_streams.size() || m_streams[index] != conn) {
    return;
  }
  const tick_limits limits = tick_limits::from(m_settings);
  if (retry) {
    if (conn->fruitless_renewals >= limits.max_fruitless) {
      return;  // out of tries: the tick judges it with the run
    }
    conn->retry_now = true;
  } else {
    conn->reconnect_now = true;
  }
  renew_if_due(index, limits, m_clock->now());
}

// Example: a chunked body of 5000 bytes ending cleanly with no known size sets the size to 5000
// and marks 0..5000 requested and downloaded. Either way the run stops, and the cancelled timer
// makes on_tick save and close.
void multi_download::end_single_connection(const connection& conn, const error_code& ec) {
  if (ec == asio::error::eof && !m_abort && m_file_size.load() < 0) {
    // A body without a length that ended cleanly (chunked terminator or close after the
    // body) is the whole file.
    const std::int64_t size = conn->total_received.load();
    m_requested.reset(size);
    m_downloaded.reset(size);
    if (size > 0) {
      m_requested.add({0, size});
      m_downloaded.add({0, size});
    }
    m_file_size = size;
    cut_data_file();
    m_finished = true;
  }
  m_abort = true;
  m_timer.cancel();
}

// Order matters: a complete file is synced whatever else holds; without ranges there is no resume
// state; a discard wins over saving; a running download leaves saving to the sync beat; only a
// stopped one finishes the sync and writes the state.
void multi_download::save_state() {
  if (m_abort && m_file_size.load() >= 0 && m_downloaded.is_complete()) {
    sync_complete_file();
    return;
  }
  if (!m_ranges_supported) {
    return;
  }
  if (m_discard_state) {
    m_sync.reset();
    discard_state_file(m_settings.state_file);
    return;
  }
  if (!m_abort) {
    return;  // the sync beat saves it while the run goes on
  }
  finish_sync();
  write_state();
}

void multi_download::on_tick(const error_code& ec) {
  save_state();
  if (m_abort || ec) {
    m_sync_timer.cancel();
    close_files();
    return;
  }
  // The byte rate is an average with weight 1/8 on the newest count: an old rate of 800 and 1600
  // this tick give (800 * 7 + 1600) / 8 = 900.
  const std::int32_t this_second = m_stat->bytes_this_second.exchange(0);
  m_stat->byte_rate = static_cast<std::int32_t>(
      (static_cast<double>(m_stat->byte_rate.load()) * 7 + this_second) * 0.125);
  m_sources.tick(std::chrono::duration<double>(m_settings.tick_interval).count());

  const auto now = m_clock->now();
  const tick_limits limits = tick_limits::from(m_settings);
  std::vector<connection_after> after;
  std::vector<error_code> errors;
  {
    std::lock_guard lock(m_streams_mutex);
    // With ranges, pace marks and idle revivals come first, so the judgement below sees the
    // connections they set up.
    if (m_ranges_supported) {
      mark_behind_pace(now);
      revive_idle_locked(now);
    }
    after.resize(m_streams.size());
    errors.resize(m_streams.size());
    for (std::size_t i = 0; i < m_streams.size(); ++i) {
      errors[i] = m_streams[i]->last_error;
      after[i] = renew_if_due(i, limits, now);
    }
  }
  // A write failure saved while the list lock was held is acted on here, outside it, since
  // fail_run's halt takes the list lock again.
  if (m_write_failure) {
    m_sync_timer.cancel();
    fail_run(std::exchange(m_write_failure, {}));
    save_state();
    close_files();
    return;
  }
  if (m_abort) {  // the single connection timed out
    m_sync_timer.cancel();
    close_files();
    return;
  }
  const run_decision decision = judge_run(after, limits, m_last_byte_time, now);
  switch (decision.outcome) {
    case run_outcome::go_on:
      arm_timer();
      return;
    case run_outcome::finished:
      m_abort = true;
      m_finished = true;
      m_sync_timer.cancel();
      save_state();
      close_files();
      return;
    case run_outcome::failed:
      // The state stays for a resume.
      m_sync_timer.cancel();
      // decision.cause names the connection whose error is reported; without one the run is
      // reported as timed_out, and the source set shapes the final error.
      fail_run(m_sources.run_failure(decision.cause >= 0
                                         ? errors[static_cast<std::size_t>(decision.cause)]
                                         : error_code(asio::error::timed_out)));
      save_state();
      close_files();
      return;
  }
}

// The list lock is held: a failed write is kept for the tick to end the run with.
void multi_download::write_before_close(http_stream_object& conn) {
  if (const error_code write_error = write_pending(conn); write_error && !m_write_failure) {
    m_write_failure = write_error;
  }
}

// Called with the list lock held. The connection is copied first, because a renewal replaces its
// list entry. skip, keep, give_up and stop_run leave the entry, while renew writes pending bytes,
// closes the stream and lists a fresh object that keeps the progress counters.
connection_after multi_download::renew_if_due(std::size_t index, const tick_limits& limits,
                                              download_clock::time_point now) {
  const connection conn = m_streams[index];
  connection_facts facts;
  facts.done = conn->done;
  facts.reconnect_now = conn->reconnect_now;
  facts.retry_now = conn->retry_now;
  facts.final_status = is_final_status(conn->last_error);
  facts.behind_pace = conn->behind_pace;
  facts.last_request_time = conn->last_request_time;
  facts.window_start = conn->window_start;
  facts.window_bytes = conn->window_bytes;
  facts.total_received = conn->total_received.load();
  facts.renewal_bytes = conn->renewal_bytes;
  facts.fruitless_renewals = conn->fruitless_renewals;
  const connection_decision decision = judge_connection(facts, limits, m_ranges_supported, now);
  if (decision.restart_window) {
    conn->window_start = now;
    conn->window_bytes = facts.total_received;
  }
  switch (decision.action) {
    case connection_action::skip:
      return {true, conn->fruitless_renewals, false, false};
    case connection_action::keep:
      return {false, conn->fruitless_renewals, false, false};
    case connection_action::give_up:
      write_before_close(*conn);
      close_stream(*conn);
      conn->done = true;
      return {true, conn->fruitless_renewals, false, false};
    case connection_action::stop_run:
      write_before_close(*conn);
      close_stream(*conn);
      m_abort = true;
      conn->done = true;
      return {true, conn->fruitless_renewals, false, false};
    case connection_action::renew:
      break;
  }
  // A stall or a failure, not a finished range: the source is left when another is left.
  // A connection only slower than the others leaves no source; it may move to a faster one.
  const bool was_usable = m_sources.usable(conn->source);
  // Only a stall or failure charges the source; when that drops it, the fresh connection starts
  // with no fruitless renewals.
  const bool moved = !facts.reconnect_now && !facts.behind_pace &&
                     m_sources.on_failure(conn->source, conn->last_error, failure_words(*conn)) ==
                         source_step::drop_source;
  if (moved && was_usable) {
    log_source(conn->source);
  }
  write_before_close(*conn);
  close_stream(*conn);
  auto fresh = std::make_shared<http_stream_object>(static_cast<const connection_progress&>(*conn));
  fresh->renewed(now, moved ? 0 : decision.fruitless_renewals);
  m_streams[index] = fresh;
  // out_of_tries is reported only when the connection stays on its source, since a move gives
  // another source a first try.
  connection_after renewed{false, fresh->fruitless_renewals, decision.out_of_tries && !moved,
                           static_cast<bool>(conn->last_error)};
  // Example: range 100..199 with 40 bytes received reopens for 140..199; a full range takes the
  // next one or marks the connection out of work.
  std::int64_t from = fresh->request_range.left + fresh->range_received.load();
  std::int64_t to = fresh->request_range.right;
  if (from > to) {
    if (!next_range_locked(index, fresh->request_range)) {
      fresh->done = true;
      fresh->out_of_work = true;
      renewed.done = true;
      return renewed;
    }
    fresh->range_received = 0;
    from = fresh->request_range.left;
    to = fresh->request_range.right;
    fresh->source = choose_source(index);  // a new range may go to a faster source
  } else if (facts.behind_pace || !m_sources.usable(fresh->source)) {
    fresh->source = choose_source(index);
  }
  open_fresh(index, fresh, from, to, now);
  return renewed;
}

void multi_download::open_fresh(std::size_t index, const connection& fresh, std::int64_t from,
                                std::int64_t to, download_clock::time_point now) {
  fresh->stream = make_stream(with_range(base_options(), from, to), 0);
  begin_request(*fresh, now);
  fresh->stream->async_open(
      m_source_urls[fresh->source],
      [this, index, fresh](const error_code& e) { on_open(index, fresh, e); });
}

// Tries sources from index from on, skipping unusable ones; with none left, started gets the
// source set's failure built from the first failure seen.
void multi_download::probe_from(std::size_t from, error_code first_failure,
                                std::uint64_t generation, start_handler started) {
  if (generation != m_generation.load()) {
    started(asio::error::operation_aborted);  // a later start took over
    return;
  }
  std::size_t i = from;
  while (i < m_sources.size() && !m_sources.usable(i)) {
    ++i;
  }
  if (i == m_sources.size()) {
    started(m_sources.run_failure(first_failure));
    return;
  }
  // The probe: an open-ended range tells the size and whether ranges are served.
  option_list probe_options = m_settings.request_options;
  probe_options.insert(opt::range, "bytes=0-");
  probe_options.insert(opt::connection, "keep-alive");
  m_probe = std::make_shared<http_stream_object>();
  m_probe->source = i;
  m_probe->window_start = m_clock->now();
  m_probe->stream = make_stream(probe_options, kProbeRedirects);
  m_probe->stream->set_open_timeout(kProbeOpenTimeout);
  m_probe->stream->async_open(m_source_urls[i],
                              [this, probe = m_probe, first_failure, generation,
                               started = std::move(started)](const error_code& ec) mutable {
                                on_probe(probe, ec, first_failure, generation, std::move(started));
                              });
}

// A redirect target becomes the source's URL, so range connections open it directly with no
// redirects of their own. A refused probe or any failure drops this source and tries the next,
// keeping the first failure for the end.
void multi_download::on_probe(const connection& probe, error_code ec, error_code first_failure,
                              std::uint64_t generation, start_handler started) {
  if (generation != m_generation.load() || ec == asio::error::operation_aborted) {
    // Stopped, or a later start took over.
    close_stream(*probe);
    if (m_probe == probe) {
      m_probe.reset();
    }
    started(asio::error::operation_aborted);
    return;
  }
  m_probe.reset();
  const std::size_t i = probe->source;
  const probe_verdict verdict = judge_probe(probe->stream->head(), m_settings.single_connection);
  // A 416 that names the size 0: there is no first byte to send.
  if (!ec || (is_http_error(ec, 416) && verdict.size == 0)) {
    if (const std::string location = probe->stream->location(); !location.empty()) {
      error_code parse_error;
      parsed_url redirected = parsed_url::parse(location, parse_error);
      if (!parse_error) {
        m_source_urls[i] = std::move(redirected);
      }
    }
    if (!verdict.refused) {
      m_sources.on_answer(i, range_answer::usable);
      log_source(i);
      take_probe_answer(verdict);
      started(launch(plan_run(run_facts_now()), probe));
      return;
    }
    ec = boost::system::errc::make_error_code(boost::system::errc::protocol_error);
  }
  close_stream(*probe);
  if (!first_failure) {
    first_failure = ec;
  }
  m_sources.drop(i, ec, ec.message());
  log_source(i);
  probe_from(i + 1, first_failure, generation, std::move(started));
}

// Counts connections per source, leaving out the one at index and those that are done; the source
// set picks from that load.
std::size_t multi_download::choose_source(std::size_t index) const {
  std::vector<int> load(m_sources.size(), 0);
  for (std::size_t i = 0; i < m_streams.size(); ++i) {
    const http_stream_object& conn = *m_streams[i];
    if (i != index && !conn.done && conn.source < load.size()) {
      ++load[conn.source];
    }
  }
  return m_sources.choose(load);
}

// Returns true whenever the source was dropped, even when the connection is stale or the run
// stopped and nothing is renewed.
bool multi_download::leave_source(std::size_t index, const connection& conn, source_step step,
                                  source_fate before) {
  if (step != source_step::drop_source) {
    return false;
  }
  if (before != source_fate::dropped) {
    log_source(conn->source);
  }
  std::lock_guard lock(m_streams_mutex);
  if (m_abort || index >= m_streams.size() || m_streams[index] != conn) {
    return true;
  }
  // Another source's first try is no fruitless renewal, and its failure no final status.
  conn->last_error.clear();
  conn->reconnect_now = true;
  renew_if_due(index, tick_limits::from(m_settings), m_clock->now());
  return true;
}

// Logs only dropped and used sources; other fates stay silent.
void multi_download::log_source(std::size_t source) const {
  const source_entry& entry = m_sources[source];
  if (entry.fate == source_fate::dropped) {
    LOG_INFO("download source %s dropped: %s", entry.name.c_str(), entry.why.c_str());
  } else if (entry.fate == source_fate::used) {
    LOG_INFO("download source %s used", entry.name.c_str());
  }
}

}  // namespace dl

// Downloads one file over HTTP or HTTPS with several connections at once.
//
// A probe request ("Range: bytes=0-") learns the size and whether the server answers ranges.
// With ranges the file is cut into pieces; each connection repeatedly takes the next free
// run of pieces (at most piece_size * pieces_per_request bytes) and asks for it; a tick
// renews stalled connections, and a sync beat saves the state record so that a later start
// resumes.
// Without ranges one connection reads the whole body. A connection gathers what it receives
// and writes it at its offset in the data file in large pieces; a range enters the downloaded
// map only after its write returned. A connection whose range is done and that cannot ask
// for the next one on the same connection (no keep-alive, or the probe's open-ended answer)
// is renewed at once, not at the next tick; so is one whose answer said it would close. An
// answer that ended cleanly short of its range is followed at once by a request for the
// rest, and a request that fails on a kept connection is retried at once on a fresh one;
// these renewals count toward the fruitless ones below. The probe's answer and every range
// answer are judged by answer_policy.
//
// Give-up: a connection slower than `min_bytes_per_second` over `timeout_seconds` is
// renewed like an idle one. When every connection still at work has been renewed
// `max_fruitless_renewals` times in a row without gaining that much, or no byte at all has
// arrived for `give_up_seconds`, the run ends with a failure and keeps its state file. A range
// answer that names another total size, or another validator (strong ETag, else
// Last-Modified), than the probe's means the file changed on the server: the run ends with
// http_errc::source_changed and empties its state file, so the next start begins afresh.
// A record of another address or validator is never resumed. The tick's renew, give-up and
// end decisions are made by tick_policy (no I/O) from facts the tick gathers; the tick
// carries them out. How a run starts is planned by run_plan, and what a connection does when
// its answer stops reading is decided by range_end_policy; neither does I/O. Every time the
// engine judges by comes from the injected download_clock.
//
// The tail (tail_policy): a connection that finds no free bytes takes over the second half
// of the slowest connection's rest, whose range then ends where the taker's begins; a
// connection far below the others' pace, or its own, is renewed.
//
// Crashes (sync_policy): a sync beat of its own syncs the data file on a thread of its own
// and writes the record each sync allows, and connections park while the device lags more
// than about a second of its durable rate behind the writes.
//
// Sources: the address given to `start` is the primary; `download_settings::mirrors` are
// further addresses of the same file. The probe goes to them in order until one answers;
// connections then spread over the sources that serve the same file, and a source that
// disagrees, fails or stalls is dropped for the run while another is left (source_set
// decides; its connections go on from another source for the rest of their ranges). When
// the run fails, it names the primary's failure if the primary failed.
//
// The run locks its state file (state_lock) from before the probe to its end, unless the
// caller holds that lock (`lock_state_file` off); a second run on the same files is refused.
//
// The state file records the address as given to `start` (escaped), before redirects, so
// that the caller, and the engine before it resumes, can match leftovers with the address
// asked for.
//
// Threads: everything runs on the I/O context given at construction, which only its owner
// runs (the downloader never does). `start` is called on the thread that then runs the
// context until it has no work left (the start failed, or the download finished, was stopped
// or failed). `stop`, `downloaded_bytes`, `total_size`, `data_file_name`, `stat`,
// `finished` and `failure` may be called from any thread. Handlers refer to the downloader,
// so it must outlive every run of the context that carries its work.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include "download/download_clock.h"
#include "download/download_settings.h"
#include "download/http_stream.h"
#include "download/parsed_url.h"
#include "download/range_map.h"
#include "download/run_plan.h"
#include "download/source_set.h"
#include "download/state_lock.h"
#include "download/state_record.h"
#include "download/storage.h"
#include "download/sync_policy.h"
#include "download/tail_policy.h"
#include "download/tick_policy.h"

namespace dl {

// An atomic that copies its value: progress read from other threads, carried over a renewal.
template <typename T>
struct copyable_atomic : std::atomic<T> {
  using std::atomic<T>::operator=;
  copyable_atomic() = default;
  copyable_atomic(const copyable_atomic& other) : std::atomic<T>(other.load()) {}
  copyable_atomic& operator=(const copyable_atomic& other) {
    this->store(other.load());
    return *this;
  }
};

// A connection's range and what it achieved: carried over when the connection is renewed.
struct connection_progress {
  byte_range request_range;  // inclusive [left, right]: the range of the current request
  std::size_t source = 0;    // the run's source (source_set) its requests go to
  // Bytes received for request_range; atomic because progress is read from other threads.
  copyable_atomic<std::int64_t> range_received;
  copyable_atomic<std::int64_t> total_received;  // by this connection, in all
  std::chrono::steady_clock::time_point last_request_time;
  boost::system::error_code last_error;  // of the last open or request
  bool done = false;                     // given up, or out of work
  bool out_of_work = false;              // done: no free range and nothing to take over
  // The speed check: total_received at the start of the current window of timeout_seconds.
  std::chrono::steady_clock::time_point window_start;
  std::int64_t window_bytes = 0;
  std::int64_t renewal_bytes = 0;  // total_received at the last renewal
  int fruitless_renewals = 0;      // renewals in a row without the floor's worth of bytes
  // The pace of the current request: it began at pace_start, when the connection had
  // pace_bytes in all.
  std::chrono::steady_clock::time_point pace_start;
  std::int64_t pace_bytes = 0;
  // When the current request's answer brought its first byte; unset (the epoch) before.
  std::chrono::steady_clock::time_point answer_start;
  // Another connection took over the end of its range: its answer runs on past the range,
  // so the connection cannot carry another request.
  bool cut_short = false;
  double own_pace = -1;  // tail_policy's range_progress::own_pace
  // request_range.left when it was last renewed for its pace: once per range.
  std::int64_t pace_renewed_from = -1;
  // How long the finished request of own_pace took; zero when own_pace is not one's.
  std::chrono::steady_clock::duration own_pace_took{};

  // A renewal at `now`, the `fruitless` renewals in a row counted: the speed window restarts.
  void renewed(std::chrono::steady_clock::time_point now, int fruitless) {
    fruitless_renewals = fruitless;
    renewal_bytes = total_received.load();
    window_start = now;
    window_bytes = renewal_bytes;
  }
};

// The connection itself: its stream, the bytes it gathered and not yet wrote, and why it is
// to be renewed. A renewal starts a fresh one.
struct connection_stream {
  // Received bytes gather here and go to the data file in one write once it is nearly full,
  // when the range ends, or when the connection stops reading. Each read asks for the free
  // rest of it, so the socket's bytes land here directly, in large pieces. Fewer, larger
  // writes cost less: 128 KiB ones took about a fifth less CPU over a loopback HTTPS run
  // than 32 KiB ones, for 96 KiB more per connection.
  static constexpr std::size_t write_behind_size = 128 * 1024;
  // Written out once less than this is free.
  static constexpr std::size_t min_read_size = 2048;

  std::shared_ptr<http_stream> stream;
  // Reads land in the free rest of the write-behind buffer; [0, pending) belongs at
  // pending_offset onward in the file and is not written yet.
  std::unique_ptr<char[]> write_behind = std::make_unique_for_overwrite<char[]>(write_behind_size);
  std::size_t pending = 0;
  std::int64_t pending_offset = 0;
  bool reconnect_now = false;  // the next tick renews it whatever its age
  bool retry_now = false;      // renewed at once, counted like a renewal after a stall
  bool reused = false;         // the current request went on a connection that carried another
  bool behind_pace = false;    // the tick renews it: far below the others' pace

  boost::asio::mutable_buffer read_space() const {
    return {write_behind.get() + pending, write_behind_size - pending};
  }
};

// One connection. Late completions of a renewed connection reach the old object only.
struct http_stream_object : connection_progress, connection_stream {
  http_stream_object() = default;
  // A renewal: the progress goes on, on a fresh connection.
  explicit http_stream_object(const connection_progress& progress)
      : connection_progress(progress) {}
};

class multi_download {
 public:
  // `clock`: the time the tick judges by; null is the machine's steady clock.
  explicit multi_download(boost::asio::io_context& io,
                          std::shared_ptr<const download_clock> clock = nullptr);
  ~multi_download();
  multi_download(const multi_download&) = delete;
  multi_download& operator=(const multi_download&) = delete;

  // What became of a start: the failure that kept the run from starting, or success.
  using start_handler = std::function<void(const boost::system::error_code&)>;

  // Starts a run. The steps that need no network are taken at once (the run's state cleared,
  // the state file's lock, the sources); the probe, the plan and the launch of the first
  // operations follow on the I/O context. `started` is called there exactly once: with
  // http_errc::download_in_use when another run holds the state file's lock (nothing is
  // touched then), the address's parse error, the probe's failure (transport, TLS, a status
  // other than 200 or 206, or 416 for an empty file; the primary's when every source
  // failed), the data file's open error, operation_aborted when `stop` came first, or
  // success once the run is launched. When the state file says every byte is present
  // nothing is launched. The caller closes the files after a failed start.
  void start(const std::string& url, const download_settings& settings, start_handler started);

  // Ends the run: the work is done on the I/O thread (posted), leaving no operation pending
  // and the timer disarmed. The state is saved on the way.
  void stop();

  // Bytes in place: the downloaded map when the size is known, else the bytes received.
  std::int64_t downloaded_bytes() const;
  // -1 until the probe or the state file gives it.
  std::int64_t total_size() const { return m_file_size.load(); }
  std::wstring data_file_name();
  std::shared_ptr<download_stat> stat() const { return m_stat; }
  // The run ended because no work was left (not by stop or failure).
  bool finished() const { return m_finished.load(); }
  // The run found the file in place at `finished_file` already (in_place_already) and
  // downloaded nothing; there is no data file to move.
  bool in_place() const { return m_in_place.load(); }
  // The error that ended the run (a failed or short write of the data file, no progress
  // within the bounds above, a changed file); success otherwise. A download that ended with it is
  // not complete, whatever the byte counts say.
  boost::system::error_code failure() const;

  // Closes the state file, drops the storage and lets go of the run's lock.
  void close_files();

  // The state record of the running download, written at offset 0 of the state file after
  // the data file was synced (also when it is closed already), so that it claims only bytes
  // on the device. No record is written when the data file is gone.
  void write_state();
  // Loads a state record; false when the file cannot be opened or holds no usable record
  // for this download. An empty file loads nothing and succeeds.
  bool read_state(const std::wstring& path);

 private:
  using connection = std::shared_ptr<http_stream_object>;

  // A stream without an open timeout of its own: the tick renews a connection that stalls.
  std::shared_ptr<http_stream> make_stream(const option_list& options, int max_redirects);
  option_list base_options() const;
  option_list with_range(option_list options, std::int64_t from, std::int64_t to) const;
  bool allocate_range(byte_range& out);
  // The tail (tail_policy): the next range for connection `index` once its own is done, a
  // free one or the second half of the slowest connection's rest; the list lock is held.
  bool next_range_locked(std::size_t index, byte_range& out);
  // With `only_far_below`, only from a connection far below the thief's own pace.
  bool steal_range_locked(std::size_t index, byte_range& out, bool only_far_below = false);
  // At the tick, a connection out of work takes over the rest of one far below its pace: an
  // answer that began only after the others ran out of work would hold the end alone.
  void revive_idle_locked(download_clock::time_point now);
  // Opens the fresh connection `index` for [from, to]; the list lock is held.
  void open_fresh(std::size_t index, const connection& fresh, std::int64_t from, std::int64_t to,
                  download_clock::time_point now);
  // Every connection's progress as tail_policy sees it; the list lock is held.
  std::vector<range_progress> progress_locked(download_clock::time_point now) const;
  // Marks the connections far below the others' pace for renewal at this tick.
  void mark_behind_pace(download_clock::time_point now);
  // A request ended with its range complete: its rate becomes the connection's own pace.
  void note_finished_request(http_stream_object& conn) const;
  // A request starts on the connection: its idle and pace clocks restart.
  void begin_request(http_stream_object& conn, download_clock::time_point now) const;
  void discard_state_file(const std::wstring& path);
  // The tick's and the stop's state file work: the record, or its deletion after a change.
  // While the run goes on the sync beat does it (save_state_in_background). At the end of a
  // run the record is written at once, except for a complete file, which needs none.
  void save_state();
  // The sync beat: the record of a sync that ended, the next sync, and the connections that
  // waited for the device.
  void arm_sync_timer();
  void on_sync_beat(const boost::system::error_code& ec);
  void save_state_in_background();
  // Bytes written and not yet on the device exceed what sync_policy allows.
  bool device_behind() const;
  // Posts the connection's next read, or parks it while the device is behind.
  void read_on(std::size_t index, const connection& conn);
  void resume_parked();
  // Waits for the sync in flight, if any, and writes the record it allows.
  void finish_sync();
  // The end of a run with every byte in place: the caller renames the data file next, so
  // its bytes go to the device first (a failed sync fails the run). A complete file needs
  // no record; the caller writes one (write_state) only when it cannot put the file in
  // place.
  void sync_complete_file();
  // The record of the bytes written so far; empty while the size or piece size is unknown.
  std::optional<state_record> current_record() const;
  void write_record(const state_record& record);
  bool open_state_file();
  // The address stored in the state file, empty when there is none.
  std::string stored_address() const;
  // An earlier run put the complete file in place and was cut off before it deleted its
  // state file: no data file, and a record of this address, size and version beside a
  // finished file of that size.
  bool in_place_already();
  void cut_data_file();

  // Where the connection's next read goes: the free rest of its write-behind buffer, never
  // past the end of its range.
  boost::asio::mutable_buffer read_space(const http_stream_object& conn) const;
  void post_read(std::size_t index, const connection& conn);
  void on_open(std::size_t index, const connection& conn, const boost::system::error_code& ec);
  void on_request(std::size_t index, const connection& conn, const boost::system::error_code& ec);
  void on_read(std::size_t index, const connection& conn, const boost::system::error_code& ec,
               std::size_t bytes);
  // Takes one read's bytes; true when the connection reads on.
  bool take_read(std::size_t index, const connection& conn, const boost::system::error_code& ec,
                 std::size_t bytes);
  // Writes the connection's pending bytes and enters them in the downloaded map; the
  // write's failure, if any.
  boost::system::error_code write_pending(http_stream_object& conn);
  // The connection gets a fresh one now: for the next range once its range is finished,
  // or, with `retry`, for the rest of its range when it cannot go on (counted toward the
  // fruitless renewals; one that ran out of them waits for the tick).
  void renew_now(std::size_t index, const connection& conn, bool retry = false);
  // Asks for `range` on the connection's open connection.
  void request_on_same(std::size_t index, const connection& conn, const byte_range& range);
  // The connection's last answer lets it carry another request.
  bool can_reuse(const http_stream_object& conn) const;
  void on_tick(const boost::system::error_code& ec);
  // Carries out the tick's decision for connection `index`; the list lock is held.
  connection_after renew_if_due(std::size_t index, const tick_limits& limits,
                                download_clock::time_point now);
  void arm_timer();
  void end_single_connection(const connection& conn, const boost::system::error_code& ec);
  // Records the error that ends the run (the first one only) without halting.
  void note_failure(const boost::system::error_code& ec);
  void fail_run(const boost::system::error_code& ec);
  void write_before_close(http_stream_object& conn);
  void halt(std::uint64_t generation);

  // The steps of `start`: the run's state cleared, the state file's lock, the sources, the
  // probe, the plan (run_plan) from the facts then known, and the first operations.
  void reset(const download_settings& settings);
  boost::system::error_code lock_state_file();
  boost::system::error_code set_sources(const std::string& url);
  // Sources (source_set): the primary and the mirrors of settings.mirrors. The probe goes to
  // them in order from `from` on until one answers, whose answer the run takes
  // (take_probe_answer) before the run is planned and launched; `started` gets the outcome,
  // the primary's failure when no source answers. `first_failure`: the first source's
  // failure so far.
  void probe_from(std::size_t from, boost::system::error_code first_failure,
                  std::uint64_t generation, start_handler started);
  void on_probe(const connection& probe, boost::system::error_code ec,
                boost::system::error_code first_failure, std::uint64_t generation,
                start_handler started);
  void take_probe_answer(const probe_verdict& verdict);
  // Reads the state record on the way (a record that does not fit is discarded).
  run_facts run_facts_now();
  // The plan carried out: nothing to fetch, or the data file opened and the connections
  // launched (the probe's first, as the plan says), the tick and the sync beat armed.
  boost::system::error_code launch(const run_plan& plan, const connection& probe);
  void launch_connections(const run_plan& plan, const connection& probe);
  // The source for a connection that needs one, the connection at `index` left out of the
  // count; the list lock is held or the run has not begun.
  std::size_t choose_source(std::size_t index) const;
  // The connection's open or request failed, or its answer was judged: its source is
  // dropped when another is left, and the connection goes on from another source (true).
  // `before`: the source's fate before the step (its drop is logged once).
  bool leave_source(std::size_t index, const connection& conn, source_step step,
                    source_fate before);
  void log_source(std::size_t source) const;

  boost::asio::io_context& m_io;
  std::shared_ptr<const download_clock> m_clock;
  mutable std::mutex m_streams_mutex;
  std::vector<connection> m_streams;  // index 0 is the probe connection
  connection m_probe;                 // the probe while it opens; I/O thread only
  parsed_url m_given_url;             // as given to start (escaped), recorded in the state file
  source_set m_sources;               // I/O thread only
  // Per source: its address, after the probe's redirects for the source the probe reached.
  std::vector<parsed_url> m_source_urls;
  bool m_ranges_supported = false;
  bool m_keep_alive = false;
  std::string m_validator;  // the probe's: strong ETag, else Last-Modified; empty: none
  std::atomic<std::int64_t> m_file_size{-1};
  mutable std::mutex m_name_mutex;  // guards m_file_name and m_settings.data_file
  std::wstring m_file_name;
  download_settings m_settings;
  boost::asio::steady_timer m_timer;
  boost::asio::steady_timer m_sync_timer;
  std::shared_ptr<download_stat> m_stat;
  // Shared with a sync of the data file that runs on a thread of its own (sync_in_flight).
  std::shared_ptr<storage_interface> m_storage;
  std::unique_ptr<default_storge> m_state_file;
  state_lock m_lock;       // held from start to the end of the run when the run takes it
  range_map m_requested;   // handed to connections, and after a resume the pieces present
  range_map m_downloaded;  // written to the data file
  std::mutex m_allocation_mutex;
  std::atomic<bool> m_abort{true};
  std::atomic<bool> m_finished{false};
  std::atomic<bool> m_in_place{false};
  std::atomic<std::uint64_t> m_generation{0};              // one per start; a stale stop is ignored
  std::chrono::steady_clock::time_point m_last_byte_time;  // I/O thread only
  bool m_unsynced = false;  // data written since the last sync; I/O thread only
  // The device's lag, I/O thread only: bytes written in all, bytes the last finished sync put
  // on the device, the durable rate seen so far (negative: none yet), and the connections
  // that wait for the device to catch up.
  std::int64_t m_written_total = 0;
  std::int64_t m_synced_total = 0;
  double m_durable_rate = -1;
  std::vector<std::pair<std::size_t, connection>> m_parked;
  std::string m_last_record;                  // the bytes last written to the state file
  bool m_discard_state = false;               // the file changed on the server; I/O thread only
  boost::system::error_code m_write_failure;  // met while the list lock was held; I/O thread
  struct sync_in_flight;
  std::shared_ptr<sync_in_flight> m_sync;  // I/O thread only
  mutable std::mutex m_failure_mutex;
  boost::system::error_code m_failure;
};

// The address as sent: every byte 0x80 and above, blank, "`", "^", "{", "|" and "}"
// becomes "%" and two lowercase hexadecimal digits.
std::string escape_url(std::string_view url);

}  // namespace dl

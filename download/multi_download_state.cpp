// The resume state of a multi_download: the record written beside the data file at every
// tick of a range download, and read back when the same download starts again.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <utility>

#include "download/answer_policy.h"
#include "download/multi_download.h"
#include "download/state_file.h"
#include "download/state_record.h"
#include "log/Log.h"
#include "platform/TextConvert.h"

namespace dl {

namespace {

std::filesystem::path to_path(const std::wstring& name) {
  return std::filesystem::path(platform::WideToUtf8(name));
}

}  // namespace

// A sync of the data file on a thread of its own and the record it allows once it is done.
struct multi_download::sync_in_flight {
  state_record record;
  std::int64_t written = 0;                    // m_written_total when it started
  std::int64_t bytes = 0;                      // written since the sync before it
  std::chrono::steady_clock::duration took{};  // set by the sync's thread before its result
  std::future<std::error_code> result;
};

void multi_download::arm_sync_timer() {
  m_sync_timer.expires_after(m_settings.sync_interval);
  m_sync_timer.async_wait([this](const boost::system::error_code& ec) { on_sync_beat(ec); });
}

void multi_download::on_sync_beat(const boost::system::error_code& ec) {
  if (ec || m_abort) {
    return;
  }
  save_state_in_background();
  resume_parked();
  if (!m_abort) {
    arm_sync_timer();
  }
}

bool multi_download::device_behind() const {
  return m_ranges_supported && m_storage &&
         must_wait_for_device(m_written_total - m_synced_total, m_durable_rate,
                              sync_limits::from(m_settings));
}

void multi_download::resume_parked() {
  if (m_parked.empty() || device_behind()) {
    return;
  }
  const auto parked = std::exchange(m_parked, {});
  for (const auto& [index, conn] : parked) {
    bool current;
    {
      std::lock_guard lock(m_streams_mutex);
      current = index < m_streams.size() && m_streams[index] == conn && !conn->done;
    }
    // A connection renewed or closed meanwhile has nothing to read on.
    if (current && !m_abort && conn->stream && conn->stream->is_open()) {
      post_read(index, conn);
    }
  }
}

std::optional<state_record> multi_download::current_record() const {
  const std::int64_t size = m_file_size.load();
  if (size < 0 || m_settings.piece_size <= 0) {
    return std::nullopt;
  }
  state_record record;
  record.final_url = m_given_url.to_string(parsed_url::full_mask);
  record.file_size = size;
  record.piece_size = m_settings.piece_size;
  record.piece_num = size / record.piece_size + (size % record.piece_size != 0 ? 1 : 0);
  record.bitfield = m_downloaded.to_bitfield(record.piece_size);
  record.validator = m_validator;
  return record;
}

bool multi_download::open_state_file() {
  if (m_state_file) {
    return true;
  }
  if (m_settings.state_file.empty()) {
    return false;
  }
  auto file = std::make_unique<default_storge>();
  std::error_code ec;
  file->open(m_settings.state_file, ec);
  if (ec) {
    return false;
  }
  m_state_file = std::move(file);
  return true;
}

void multi_download::write_record(const state_record& record) {
  if (!open_state_file()) {
    return;
  }
  std::string bytes = encode_state_record(record);
  if (bytes == m_last_record) {
    return;
  }
  std::error_code ec;  // a failed write keeps the previous record; the next beat retries
  if (m_state_file->write_at(bytes.data(), 0, static_cast<std::int32_t>(bytes.size()), ec) ==
      static_cast<std::int64_t>(bytes.size())) {
    m_last_record = std::move(bytes);
  }
}

void multi_download::write_state() {
  const std::optional<state_record> record = current_record();
  std::error_code ignored;
  if (!record || !std::filesystem::exists(to_path(data_file_name()), ignored) ||
      !open_state_file()) {
    return;
  }
  // The record must not claim bytes that a power cut could still take back.
  if (m_unsynced) {
    std::error_code sync_error;
    if (m_storage) {
      m_storage->sync(sync_error);
    } else {
      default_storge data;
      data.open(data_file_name(), sync_error);
      if (!sync_error) {
        data.sync(sync_error);
      }
    }
    if (sync_error) {
      LOG_INFO("cannot sync the data file: %s", sync_error.message().c_str());
      return;
    }
    m_unsynced = false;
  }
  write_record(*record);
}

void multi_download::save_state_in_background() {
  if (m_sync) {
    if (m_sync->result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      return;  // the device is still busy with the last sync: no new record this beat
    }
    finish_sync();
    if (m_abort) {
      return;  // the sync failed and ended the run
    }
  }
  std::optional<state_record> record = current_record();
  if (!record) {
    return;
  }
  if (!m_unsynced || !m_storage) {
    write_record(*record);
    return;
  }
  // The file exists from the first tick on, as a record of nothing until the sync is done.
  open_state_file();
  // The record claims bytes whose writes have returned; the sync that starts now puts them
  // on the device before the record is written.
  m_unsynced = false;
  auto job = std::make_shared<sync_in_flight>();
  job->record = std::move(*record);
  job->written = m_written_total;
  job->bytes = m_written_total - m_synced_total;
  std::promise<std::error_code> done;
  job->result = done.get_future();
  std::thread([storage = m_storage, job, done = std::move(done)]() mutable {
    // The device's work runs in this thread; at the lowest priority it takes the processor
    // only when the connections do not need it.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
    const auto began = std::chrono::steady_clock::now();
    std::error_code ec;
    storage->sync(ec);
    job->took = std::chrono::steady_clock::now() - began;
    done.set_value(ec);
  }).detach();
  m_sync = std::move(job);
}

void multi_download::finish_sync() {
  if (!m_sync) {
    return;
  }
  const std::shared_ptr<sync_in_flight> job = std::exchange(m_sync, nullptr);
  if (const std::error_code ec = job->result.get(); ec) {
    // The bytes cannot be made durable: going on would only pile up more of them.
    LOG_INFO("cannot sync the data file: %s", ec.message().c_str());
    m_unsynced = true;
    note_failure(boost::system::error_code(ec.value(), boost::system::system_category()));
    if (!m_abort) {
      halt(m_generation.load());
    }
    return;
  }
  m_synced_total = job->written;
  m_durable_rate = next_durable_rate(m_durable_rate, job->bytes, job->took);
  write_record(job->record);
}

void multi_download::sync_complete_file() {
  finish_sync();
  if (!m_unsynced || !m_storage) {
    return;
  }
  std::error_code ec;
  m_storage->sync(ec);
  if (ec) {
    note_failure(boost::system::error_code(ec.value(), boost::system::system_category()));
    return;
  }
  m_unsynced = false;
}

std::string multi_download::stored_address() const {
  std::string bytes;
  std::string url;
  std::int64_t size = 0;
  if (!read_state_file(m_settings.state_file, bytes) || !decode_state_identity(bytes, url, size)) {
    return {};
  }
  return url;
}

bool multi_download::in_place_already() {
  const std::int64_t size = m_file_size.load();
  std::error_code ec;
  if (m_settings.finished_file.empty() || m_validator.empty() || size < 0 ||
      std::filesystem::exists(to_path(data_file_name()), ec)) {
    return false;
  }
  const std::uintmax_t length = std::filesystem::file_size(to_path(m_settings.finished_file), ec);
  std::string bytes;
  if (ec || length != static_cast<std::uintmax_t>(size) ||
      !read_state_file(m_settings.state_file, bytes)) {
    return false;
  }
  const auto record = decode_state_record(bytes);
  return record && record->final_url == m_given_url.to_string(parsed_url::full_mask) &&
         record->file_size == size && record->validator == m_validator;
}

bool multi_download::read_state(const std::wstring& path) {
  if (m_state_file) {
    m_state_file->close();
    m_state_file.reset();
  }
  auto file = std::make_unique<default_storge>();
  std::error_code ec;
  file->open(path, ec);
  if (ec) {
    return false;
  }
  m_state_file = std::move(file);
  std::string bytes;
  if (!read_state_file(path, bytes)) {
    return false;
  }
  if (bytes.empty()) {
    return true;
  }
  const auto record = decode_state_record(bytes);
  if (!record) {
    return false;
  }
  std::error_code data_error;
  const auto data_length = std::filesystem::file_size(to_path(data_file_name()), data_error);
  const probed_file probed{m_given_url.to_string(parsed_url::full_mask), m_file_size.load(),
                           m_validator};
  if (!judge_resume(*record, probed, data_error ? -1 : static_cast<std::int64_t>(data_length))) {
    return false;
  }
  m_requested.reset(record->file_size);
  m_downloaded.reset(record->file_size);
  m_settings.piece_size = static_cast<std::int32_t>(record->piece_size);
  m_requested.from_bitfield(record->bitfield, record->piece_num, record->piece_size);
  m_downloaded.from_bitfield(record->bitfield, record->piece_num, record->piece_size);
  m_file_size = record->file_size;
  return true;
}

}  // namespace dl

#include "download/HttpDownload.h"

#include <openssl/crypto.h>
#include <boost/crc.hpp>
#include <boost/system/system_error.hpp>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

#include "download/http_error.h"
#include "download/parsed_url.h"
#include "download/refetch_policy.h"
#include "download/state_file.h"
#include "download/state_lock.h"
#include "download/state_record.h"
#include "log/Log.h"
#include "platform/TextConvert.h"
#include "platform/http/HttpEnvironment.h"
#include "platform/http/ProxyResolver.h"
#include "tool/BaseRequest.h"

namespace {

constexpr auto kPollPeriod = std::chrono::milliseconds(800);
constexpr auto kStopGrace = std::chrono::milliseconds(500);
constexpr std::int32_t kTaskTimeoutSeconds = 20;
constexpr std::int32_t kPiecesPerRequest = 8;

std::filesystem::path PathOf(const std::wstring& path) {
  return std::filesystem::path(platform::WideToUtf8(path));
}

// The driver object of the latest HttpDownloadFile call. Each call holds its own object
// too, so a call that is still polling or waiting on its stop path keeps it alive when the
// next call takes the slot.
std::mutex g_currentLock;
std::shared_ptr<CVXDownload> g_current;

// The address as a state record holds it: escaped as the downloader sends it, in the
// parser's full text, which is also what ReadHistoryState gives back.
std::wstring RecordedAddress(const std::wstring& url) {
  boost::system::error_code ec;
  const dl::parsed_url parsed =
      dl::parsed_url::parse(dl::escape_url(platform::WideToUtf8(url)), ec);
  return ec ? url : platform::Utf8ToWide(parsed.to_string());
}

}  // namespace

std::string DownloadUrlKey(const std::string& url) {
  boost::crc_32_type crc;
  crc.process_bytes(url.data(), url.size());
  char text[16];
  std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(crc.checksum()));
  return text;
}

// ---- DownloadObj ----------------------------------------------------------------------

DownloadObj::DownloadObj(DownloadHandle handle, std::string url, std::string key,
                         std::wstring savePath, dl::download_settings settings)
    : m_downloader(std::make_shared<dl::multi_download>(m_io)),
      m_hTask(handle),
      m_strUrl(std::move(url)),
      m_strKey(std::move(key)),
      m_strSavePath(std::move(savePath)),
      m_settings(std::move(settings)) {}

void DownloadObj::Run() {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (;;) {
    const std::int32_t status = RunOnce();
    std::lock_guard<std::mutex> guard(m_statusLock);
    // A start asked for while this run was being stopped runs the task again at once; a
    // run that put the file in place stays finished.
    if (m_bRestart && status != kTaskStatus_Complete) {
      m_bRestart = false;
      m_nStatus = kTaskStatus_Starting;
      m_statusChanged.notify_all();
      continue;
    }
    m_bRestart = false;
    m_nStatus = status;
    m_bRunning = false;
    m_statusChanged.notify_all();
    return;
  }
}

std::int32_t DownloadObj::RunOnce() {
  // Held from before the probe to the end of the final move: another run on the same files,
  // in this process or another, is refused before it touches anything.
  dl::state_lock lock;
  std::error_code lockError;
  {
    std::lock_guard<std::mutex> guard(m_statusLock);
    m_failure = {};
  }
  if (!lock.acquire(m_settings.state_file, lockError)) {
    LOG_INFO("cannot take the download's lock: %s", lockError.message().c_str());
    // Busy: another run downloads to these files. Otherwise the folder is the fault.
    NoteFailure(
        lockError == std::errc::device_or_resource_busy
            ? dl::make_error_code(dl::http_errc::download_in_use)
            : boost::system::error_code(lockError.value(), boost::system::system_category()),
        false, m_settings.data_file);
    return kTaskStatus_Error;
  }
  try {
    return FetchAndPlace();
  } catch (const boost::system::system_error& failure) {
    return Fail(failure.code(), "run");
  } catch (...) {
    return Fail(boost::system::errc::make_error_code(boost::system::errc::io_error), "run");
  }
}

std::int32_t DownloadObj::FetchAndPlace() {
  // Handlers left over from an earlier run are run out before the context restarts.
  for (std::int32_t i = 0; i < m_settings.connection_count; ++i) {
    if (m_io.poll_one() == 0) {
      break;
    }
  }
  m_io.restart();
  ApplyProxyDecision();
  for (int attempt = 0;; ++attempt) {
    // The start ends on this thread, in the run of the context: its probe is I/O.
    boost::system::error_code startFailure;
    m_downloader->start(m_strUrl, m_settings, [&](const boost::system::error_code& ec) {
      startFailure = ec;
      if (!ec) {
        SetStatusUnlessStopping(kTaskStatus_Downloading);
      }
    });
    m_io.run();
    if (startFailure) {
      return Fail(startFailure, "start");
    }
    if (!dl::fetch_again(attempt, m_downloader->failure())) {
      break;
    }
    LOG_INFO("the file changed on the server; downloading it afresh");
    m_downloader->close_files();
    m_io.restart();
    SetStatusUnlessStopping(kTaskStatus_Starting);
  }
  const std::int64_t total = m_downloader->total_size();
  LogProxyRefusal(m_downloader->failure());
  if (m_downloader->failure()) {
    NoteFailure(m_downloader->failure(), true, m_settings.data_file);
    m_downloader->close_files();
    return kTaskStatus_Error;
  }
  if (total < 0 || total != m_downloader->downloaded_bytes()) {
    return kTaskStatus_Stopped;
  }
  // The data (synced by the downloader) and the state stay when the file cannot be put
  // in place, so that a later run finds the download complete and tries the move again.
  // A complete run leaves the record to this step, which needs it only then.
  std::error_code ec;
  if (!m_downloader->in_place()) {
    std::filesystem::rename(PathOf(m_settings.data_file), PathOf(m_strSavePath), ec);
  }
  if (ec) {
    LOG_INFO("cannot move the download into place: %s", ec.message().c_str());
    NoteFailure({ec.value(), boost::system::system_category()}, true, m_strSavePath);
    m_downloader->write_state();
    m_downloader->close_files();
    return kTaskStatus_Error;
  }
  m_downloader->close_files();
  // The rename reaches the device before the state that could repair it goes.
  dl::sync_folder_of(m_strSavePath, ec);
  if (ec) {
    LOG_INFO("cannot sync the download's folder: %s", ec.message().c_str());
  }
  std::filesystem::remove(PathOf(m_settings.state_file), ec);
  return kTaskStatus_Complete;
}

std::int32_t DownloadObj::Fail(const boost::system::error_code& failure, const char* step) {
  LOG_INFO("the download's %s failed: %s", step, failure.message().c_str());
  // A refused tunnel among them.
  LogProxyRefusal(failure);
  NoteFailure(failure, false, m_settings.data_file);
  m_io.stop();
  m_io.restart();
  m_downloader->stop();
  m_downloader->close_files();
  return kTaskStatus_Error;
}

void DownloadObj::LogProxyRefusal(const boost::system::error_code& failure) const {
  if (dl::is_http_error(failure, 407)) {
    LOG_INFO("the proxy refused the download: it requires authentication (407), and %s",
             m_settings.proxy.user.empty() ? "no credentials are configured"
                                           : "it did not accept the configured credentials");
  }
}

void DownloadObj::NoteFailure(const boost::system::error_code& failure, bool transferring,
                              const std::wstring& file) {
  dl::failure_context where;
  boost::system::error_code ec;
  const dl::parsed_url url = dl::parsed_url::parse(dl::escape_url(m_strUrl), ec);
  where.host = url.host();
  where.port = url.port_number();
  if (m_settings.proxy.kind == dl::proxy_kind_http) {
    where.proxy_host = m_settings.proxy.host;
    where.proxy_port = static_cast<std::uint16_t>(m_settings.proxy.port);
  }
  where.file = platform::WideToUtf8(file);
  where.transferring = transferring;
  dl::failure_reason reason = dl::classify_download_error(failure, where);
  LOG_INFO("download failed: %s (%s)", dl::describe(reason).c_str(), reason.cause.c_str());
  std::lock_guard<std::mutex> guard(m_statusLock);
  m_failure = std::move(reason);
}

dl::failure_reason DownloadObj::Failure() const {
  std::lock_guard<std::mutex> guard(m_statusLock);
  return m_failure;
}

// Decided per run, so that a changed desktop setting counts at the next start. The log
// names the proxy's host and port, never its user information.
void DownloadObj::ApplyProxyDecision() {
  const platform::http::ProxyDecision decision = platform::http::ResolveProxy(m_strUrl);
  dl::proxy_settings& proxy = m_settings.proxy;
  proxy = dl::proxy_settings{};
  if (decision.proxy) {
    proxy.kind = dl::proxy_kind_http;
    proxy.host = decision.proxy->host;
    proxy.port = decision.proxy->port;
    proxy.user = decision.proxy->user;
    proxy.password = decision.proxy->password;
  }
  LOG_INFO("download connection: %s", decision.Describe().c_str());
}

void DownloadObj::SetStatusUnlessStopping(std::int32_t status) {
  std::lock_guard<std::mutex> guard(m_statusLock);
  if (m_nStatus != kTaskStatus_Stopping && m_nStatus != kTaskStatus_Stopped) {
    m_nStatus = status;
    m_statusChanged.notify_all();
  }
}

bool DownloadObj::WaitWhileStatus(std::int32_t seen, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(m_statusLock);
  return m_statusChanged.wait_for(lock, timeout, [&] { return m_nStatus.load() != seen; });
}

bool DownloadObj::Start(bool& needsThread) {
  std::lock_guard<std::mutex> guard(m_statusLock);
  needsThread = !m_bRunning;
  if (m_bRunning) {
    // A run that is being stopped cannot be joined; it runs again once it has ended.
    if (m_nStatus != kTaskStatus_Stopping && m_nStatus != kTaskStatus_Stopped) {
      return false;
    }
    m_bRestart = true;
  }
  m_bRunning = true;
  m_nStatus = kTaskStatus_Starting;
  m_statusChanged.notify_all();
  return true;
}

bool DownloadObj::BeginStop() {
  std::lock_guard<std::mutex> guard(m_statusLock);
  if (m_nStatus != kTaskStatus_Downloading) {
    return false;
  }
  m_nStatus = kTaskStatus_Stopping;
  m_statusChanged.notify_all();
  return true;
}

void DownloadObj::EndStop() {
  std::lock_guard<std::mutex> guard(m_statusLock);
  // The run may have ended meanwhile (complete, failed) or have been started again.
  if (m_nStatus == kTaskStatus_Stopping) {
    m_nStatus = kTaskStatus_Stopped;
    m_statusChanged.notify_all();
  }
}

// ---- DownloadManager ------------------------------------------------------------------

DownloadManager& DownloadManager::Instance() {
  static DownloadManager* const instance = new DownloadManager();
  return *instance;
}

std::shared_ptr<DownloadObj> DownloadManager::Find(DownloadHandle handle) {
  std::lock_guard<std::mutex> guard(m_taskLock);
  const auto it = m_tasks.find(handle);
  return it == m_tasks.end() ? nullptr : it->second;
}

DownloadHandle DownloadManager::CreateTask(const std::string& url, const std::wstring& savePath,
                                           std::int32_t connections, std::int32_t timeoutSeconds,
                                           const std::vector<std::string>& mirrors) {
  const std::string key = DownloadUrlKey(url);
  DownloadHandle handle = nullptr;
  {
    std::lock_guard<std::mutex> guard(m_keyLock);
    const auto it = m_keys.find(key);
    if (it != m_keys.end() && it->second != nullptr) {
      return it->second;
    }
    handle = new std::uint32_t(0);  // identity only; tasks live as long as the process
    m_keys[key] = handle;
  }
  dl::download_settings settings;
  settings.connection_count = connections;
  settings.timeout_seconds = timeoutSeconds;
  settings.mirrors = mirrors;
  settings.pieces_per_request = kPiecesPerRequest;
  settings.rate_limit = m_nRateLimit;
  settings.state_file = savePath + L".cfg";
  settings.data_file = savePath + L".tmp";
  settings.finished_file = savePath;
  settings.lock_state_file = false;  // the task holds the lock across the final move
  settings.use_stored_url = false;
  settings.verify_certificate = true;
  settings.ca_file = platform::http::DefaultExtraCaFile();
  auto task = std::make_shared<DownloadObj>(handle, url, key, savePath, std::move(settings));
  {
    std::lock_guard<std::mutex> guard(m_taskLock);
    m_tasks[handle] = std::move(task);
  }
  {
    std::lock_guard<std::mutex> guard(m_keyLock);
    m_keys[key] = handle;
  }
  return handle;
}

bool DownloadManager::StartTask(DownloadHandle handle) {
  const std::shared_ptr<DownloadObj> task = Find(handle);
  if (task == nullptr) {
    return false;
  }
  bool needsThread = false;
  if (!task->Start(needsThread)) {
    return false;
  }
  if (needsThread) {
    {
      std::lock_guard<std::mutex> guard(m_threadsLock);
      ++m_threads;
    }
    std::thread([this, task] {
      task->Run();
      // The thread's OpenSSL state is freed now, not at some point of the process's end.
      OPENSSL_thread_stop();
      {
        std::lock_guard<std::mutex> guard(m_threadsLock);
        --m_threads;
      }
      m_threadsDone.notify_all();
    }).detach();
  }
  return true;
}

bool DownloadManager::QueryTask(DownloadHandle handle, DownloadStatus& status) {
  const std::shared_ptr<DownloadObj> task = Find(handle);
  if (task == nullptr) {
    return false;
  }
  dl::multi_download& downloader = task->Downloader();
  status.nStatus = task->Status();
  status.nTotalBytes = downloader.total_size();
  status.nDownloadedBytes = downloader.downloaded_bytes();
  // While the size is unknown (-1) the ratio would be negative: report 0 instead.
  status.fProgress = status.nTotalBytes > 0 ? static_cast<float>(status.nDownloadedBytes) /
                                                  static_cast<float>(status.nTotalBytes)
                                            : 0.0f;
  status.nByteRate = downloader.stat()->byte_rate.load();
  status.failure = task->Failure();
  status.strFileName =
      status.nStatus == kTaskStatus_Complete ? task->SavePath() : downloader.data_file_name();
  return true;
}

bool DownloadManager::WaitTask(DownloadHandle handle, std::int32_t seen,
                               std::chrono::milliseconds timeout) {
  const std::shared_ptr<DownloadObj> task = Find(handle);
  return task != nullptr && task->WaitWhileStatus(seen, timeout);
}

void DownloadManager::StopTask(DownloadHandle handle) {
  const std::shared_ptr<DownloadObj> task = Find(handle);
  if (task == nullptr || !task->BeginStop()) {
    return;
  }
  task->Downloader().stop();
  task->EndStop();
}

void DownloadManager::StopAllAndWait() {
  std::vector<std::shared_ptr<DownloadObj>> tasks;
  {
    std::lock_guard<std::mutex> guard(m_taskLock);
    for (const auto& [handle, task] : m_tasks) {
      tasks.push_back(task);
    }
  }
  for (;;) {
    bool running = false;
    for (const auto& task : tasks) {
      if (task->Running()) {
        running = true;
        StopTask(task->Handle());
      }
    }
    if (!running) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::unique_lock<std::mutex> lock(m_threadsLock);
  m_threadsDone.wait(lock, [this] { return m_threads == 0; });
}

// ---- CVXDownload ----------------------------------------------------------------------

CVXDownload::CVXDownload(DownloadParam* param, DownloadCallback callback, void* context)
    : m_pParam(param), m_pfnCallback(callback), m_pContext(context) {}

void CVXDownload::Notify(std::int32_t code, std::int32_t value, std::int32_t extra) const {
  if (m_pfnCallback != nullptr && m_pParam != nullptr) {
    m_pfnCallback(code, value, extra, m_pParam->pOwner);
  }
}

void CVXDownload::Stop() {
  // The handle is let go first: the poll loop wakes at the status change the stop makes and
  // must then know that the stop was asked for.
  const DownloadHandle handle = m_hTask.load();
  m_hStoppedTask = handle;
  m_hTask = nullptr;
  DownloadManager::Instance().StopTask(handle);
}

std::int32_t CVXDownload::Download() {
  LOG_INFO("Download....");
  const std::time_t start = std::time(nullptr);
  Notify(kDownloadCb_Start, 0, 0);
  DownloadManager& manager = DownloadManager::Instance();
  std::int32_t result = kDownload_Cancelled;
  bool stopped = true;
  if (m_pParam != nullptr) {
    const std::string url = platform::WideToUtf8(m_pParam->strUrl);
    std::vector<std::string> mirrors;
    for (const std::wstring& mirror : m_pParam->mirrors) {
      mirrors.push_back(platform::WideToUtf8(mirror));
    }
    m_hStoppedTask = nullptr;
    m_hTask = manager.CreateTask(url, m_pParam->strSavePath, m_pParam->nConnections,
                                 kTaskTimeoutSeconds, mirrors);
    manager.StartTask(m_hTask.load());
  }
  while (m_hTask.load() != nullptr) {
    const DownloadHandle handle = m_hTask.load();
    DownloadStatus status;
    manager.QueryTask(handle, status);
    // One poll period, cut short when the status changes: the end of a run is seen at once.
    const bool ended = status.nStatus == kTaskStatus_Complete ||
                       status.nStatus == kTaskStatus_Error || status.nStatus == kTaskStatus_Stopped;
    if (!ended && manager.WaitTask(handle, status.nStatus, kPollPeriod)) {
      manager.QueryTask(handle, status);
    }
    bool leave = true;
    switch (status.nStatus) {
      case kTaskStatus_Complete:
        result = kDownload_Ok;
        break;
      case kTaskStatus_Downloading:
        Notify(kDownloadCb_Progress, static_cast<std::int32_t>(status.fProgress * 100.0f), 0);
        leave = false;
        break;
      case kTaskStatus_Error:
        result = kDownload_Failed;
        if (m_pParam != nullptr) {
          m_pParam->failure = status.failure;
        }
        break;
      case kTaskStatus_Stopped:
        result = kDownload_Incomplete;
        break;
      default:
        leave = false;
        break;
    }
    if (leave) {
      stopped = m_hTask.load() == nullptr;
      break;
    }
  }
  if (stopped) {
    LOG_INFO("HttpDownload engine user maybe cancel.");
    std::this_thread::sleep_for(kStopGrace);
    result = kDownload_Cancelled;
    DownloadStatus status;
    const DownloadHandle stoppedTask = m_hStoppedTask.load();
    if (stoppedTask != nullptr && manager.QueryTask(stoppedTask, status) &&
        status.nStatus == kTaskStatus_Complete) {
      LOG_INFO("HttpDownload engine cancel but almost complete.");
      result = kDownload_Ok;
    }
  }
  const auto elapsed = static_cast<std::int32_t>(std::time(nullptr) - start);
  LOG_INFO("HttpDownload,ret = %d (time = %d 秒)", result, elapsed);
  Notify(kDownloadCb_End, result, elapsed);
  return result;
}

bool HttpDownloadFile(DownloadParam* param, DownloadCallback callback, void* context) {
  const auto driver = std::make_shared<CVXDownload>(param, callback, context);
  {
    std::lock_guard<std::mutex> guard(g_currentLock);
    g_current = driver;
  }
  return driver->Download() == kDownload_Ok;
}

void StopHttpDownload() {
  std::shared_ptr<CVXDownload> driver;
  {
    std::lock_guard<std::mutex> guard(g_currentLock);
    driver = g_current;
  }
  if (driver != nullptr) {
    driver->Stop();
  }
}

// ---- Size query and leftovers ---------------------------------------------------------

std::uint64_t GetHttpFileSize(const std::wstring& url) {
  CWinHttpRequest request;
  request.SetMethod(L"HEAD");
  request.SetTotalTimeout(platform::http::ShortRequestDeadlineMs());
  std::uint64_t size = 0;
  // Only a successful answer describes the file; an error page's length is not its size.
  if (!request.OpenUrl(url) || request.GetStatusCode() < 200 || request.GetStatusCode() > 299 ||
      !request.GetUrlFileSize(size)) {
    return 0;
  }
  return size;
}

bool ReadHistoryState(const std::wstring& stateFile, std::wstring& url, std::int64_t& size) {
  std::string bytes;
  if (!dl::read_state_file(stateFile, bytes)) {
    return false;
  }
  if (bytes.empty()) {
    return true;
  }
  std::string storedUrl;
  std::int64_t storedSize = 0;
  if (!dl::decode_state_identity(bytes, storedUrl, storedSize)) {
    return false;
  }
  boost::system::error_code parseError;
  const dl::parsed_url parsed = dl::parsed_url::parse(storedUrl, parseError);
  if (parseError) {
    return false;
  }
  url = platform::Utf8ToWide(parsed.to_string());
  size = storedSize;
  return true;
}

bool DownloadInUse(const std::wstring& savePath) {
  return dl::state_file_in_use(savePath + L".cfg");
}

bool RemoveTemporaryFileWrap(const std::wstring& savePath) {
  std::error_code ec;
  const auto data = PathOf(savePath + L".tmp");
  if (std::filesystem::exists(data, ec)) {
    std::filesystem::remove(data, ec);
    if (ec) {
      return false;
    }
  }
  const auto state = PathOf(savePath + L".cfg");
  if (!std::filesystem::exists(state, ec)) {
    return true;
  }
  return std::filesystem::remove(state, ec) && !ec;
}

bool JudgeDeleteHistoryFile(const std::wstring& url, std::int64_t totalBytes,
                            const std::wstring& savePath) {
  LOG_INFO_W(L"JudgeDeleteHistoryFile strDownloadUrl=%ls, totalBytes=%lld, strFileName=%ls",
             url.c_str(), static_cast<long long>(totalBytes), savePath.c_str());
  std::wstring storedUrl;
  std::int64_t storedSize = 0;
  if (!ReadHistoryState(savePath + L".cfg", storedUrl, storedSize)) {
    return false;
  }
  if (storedUrl != RecordedAddress(url) || storedSize != totalBytes) {
    const bool removed = RemoveTemporaryFileWrap(savePath);
    LOG_INFO("RemoveTemporaryFileWrap result=%d", removed ? 1 : 0);
    return removed;
  }
  return false;
}

// The download driver: the narrow door through which the setup downloads the installer.
//
// HttpDownloadFile runs one segmented, resumable download of DownloadParam::strUrl to
// strSavePath on a task thread of its own and polls it every 800 ms from the calling
// thread, reporting start, progress and end through the callback. Data goes to
// "<save path>.tmp", the resume state to "<save path>.cfg"; on completion the data file
// becomes the save path. StopHttpDownload (any thread) stops the followed download; a later
// call for the same address resumes it.
//
// Tasks live in one process-wide DownloadManager for the life of the process, one per
// address (keyed by the CRC-32 of the address).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "download/download_settings.h"
#include "download/failure_reason.h"
#include "download/multi_download.h"

struct DownloadParam {
  std::int32_t nConnections = 8;
  void* pOwner = nullptr;  // handed back as the last argument of every callback
  std::wstring strUrl;
  // Further addresses of the same file, tried and used beside strUrl (the primary).
  std::vector<std::wstring> mirrors;
  std::wstring strSavePath;
  // Out: why the download failed, set before the end callback reports kDownload_Failed.
  dl::failure_reason failure;
};

// (code, value, extra, owner); the result is ignored.
using DownloadCallback = std::int32_t (*)(std::int32_t code, std::int32_t value, std::int32_t extra,
                                          void* owner);

enum DownloadCallbackCode : std::int32_t {
  kDownloadCb_Start = 0,     // once, before the task is created
  kDownloadCb_Progress = 3,  // value: whole percent, after every poll that finds it running
  kDownloadCb_End = 4,       // value: result code, extra: elapsed whole seconds; last
};

// The end of a HttpDownloadFile call, as the end callback reports it.
enum DownloadResult : std::int32_t {
  kDownload_Ok = 0,           // the file is at the save path
  kDownload_Incomplete = -2,  // the run ended short of the file, not by StopHttpDownload
  kDownload_Failed = -4,      // the run failed; DownloadParam::failure says why
  kDownload_Cancelled = -5,   // StopHttpDownload stopped it before it was complete
};

enum TaskStatus : std::int32_t {
  kTaskStatus_None = 0,         // only in a reset DownloadStatus
  kTaskStatus_Error = 1,        // the run failed
  kTaskStatus_Stopped = 2,      // the run ended incomplete, or StopTask stopped it
  kTaskStatus_Downloading = 3,  // the downloader runs
  kTaskStatus_Complete = 4,     // the file is at the save path
  kTaskStatus_Starting = 5,     // created, or (re)started and not yet downloading
  kTaskStatus_Stopping = 6,     // StopTask is stopping it
};

// The identity of a task; never null for a task, never freed.
using DownloadHandle = void*;

struct DownloadStatus {
  std::int32_t nStatus = kTaskStatus_None;
  std::wstring strFileName;  // the save path when complete, else the data file name
  std::int64_t nTotalBytes = 0;
  std::int64_t nDownloadedBytes = 0;
  float fProgress = 0;  // downloaded / total; 0 while the total is unknown
  std::int32_t nByteRate = 0;
  dl::failure_reason failure;  // why the run failed (kTaskStatus_Error)
};

// One download task. Held by shared ownership: the manager's table and each running thread.
class DownloadObj {
 public:
  DownloadObj(DownloadHandle handle, std::string url, std::string key, std::wstring savePath,
              dl::download_settings settings);
  DownloadObj(const DownloadObj&) = delete;
  DownloadObj& operator=(const DownloadObj&) = delete;

  // The body of the task thread: one run of the downloader, then the file moved into place;
  // again when a start arrived while the run was being stopped.
  void Run();
  // Makes the task run: false while a run goes on. Otherwise true, with `needsThread` set
  // when no run is going (the caller starts a thread for Run); a run that is being stopped
  // runs again once it has ended.
  bool Start(bool& needsThread);
  // A stop of a downloading run: BeginStop is false for any other status; EndStop marks the
  // run stopped unless it ended or was started again meanwhile.
  bool BeginStop();
  void EndStop();

  // Waits up to `timeout` while the status is still `seen`; true when it changed.
  bool WaitWhileStatus(std::int32_t seen, std::chrono::milliseconds timeout);

  DownloadHandle Handle() const { return m_hTask; }
  std::int32_t Status() const { return m_nStatus.load(); }
  bool Running() const { return m_bRunning.load(); }
  const std::wstring& SavePath() const { return m_strSavePath; }
  // Why the last run failed; kind none while it has not.
  dl::failure_reason Failure() const;
  dl::multi_download& Downloader() { return *m_downloader; }

 private:
  boost::asio::io_context m_io;  // before m_downloader, which is built on it
  std::shared_ptr<dl::multi_download> m_downloader;
  DownloadHandle m_hTask;
  std::int32_t RunOnce();
  // The steps of a run once its lock is held: start (fetched once more after a change on the
  // server, fetch_again), run the context, judge the end, move the file into place.
  std::int32_t FetchAndPlace();
  // A run that could not start or broke off: the failure noted, the downloader stopped.
  std::int32_t Fail(const boost::system::error_code& failure, const char* step);
  void ApplyProxyDecision();
  void LogProxyRefusal(const boost::system::error_code& failure) const;
  // Classifies and logs the error that ends the run; `file` is the local file concerned.
  void NoteFailure(const boost::system::error_code& failure, bool transferring,
                   const std::wstring& file);
  void SetStatusUnlessStopping(std::int32_t status);

  std::mutex m_mutex;  // held for the whole of each run
  // Guards the changes of m_nStatus, m_bRunning and m_bRestart, which are read without it,
  // and m_failure.
  mutable std::mutex m_statusLock;
  std::condition_variable m_statusChanged;  // notified under m_statusLock at every change
  std::atomic<bool> m_bRunning{false};
  bool m_bRestart = false;
  std::string m_strUrl;
  std::string m_strKey;
  std::wstring m_strSavePath;
  dl::download_settings m_settings;
  std::atomic<std::int32_t> m_nStatus{kTaskStatus_Starting};
  dl::failure_reason m_failure;
};

class DownloadManager {
 public:
  // The process-wide instance, made on first use and never destroyed.
  static DownloadManager& Instance();

  // The task of this address: the existing one (which keeps its save path and settings),
  // or a new one in status 5. `mirrors`: further addresses of the file (UTF-8).
  DownloadHandle CreateTask(const std::string& url, const std::wstring& savePath,
                            std::int32_t connections, std::int32_t timeoutSeconds,
                            const std::vector<std::string>& mirrors = {});
  // Runs the task on a new detached thread; false when unknown or already running. A task
  // whose run is being stopped runs again as soon as that run has ended.
  bool StartTask(DownloadHandle handle);
  // False for an unknown handle (the record is left untouched).
  bool QueryTask(DownloadHandle handle, DownloadStatus& status);
  // Waits up to `timeout` while the task's status is still `seen`; true when it changed
  // (false also for an unknown handle, at once).
  bool WaitTask(DownloadHandle handle, std::int32_t seen, std::chrono::milliseconds timeout);
  // Stops a downloading task (status 3); any other status, or an unknown handle, is left.
  void StopTask(DownloadHandle handle);
  // For the end of a process: stops every task that runs (a task still probing is stopped
  // once it downloads) and waits until their threads are done, so that no run is cut off
  // while it saves its state.
  void StopAllAndWait();

 private:
  DownloadManager() = default;
  std::shared_ptr<DownloadObj> Find(DownloadHandle handle);

  // Task threads not yet done with their run and their OpenSSL state.
  std::mutex m_threadsLock;
  std::condition_variable m_threadsDone;
  int m_threads = 0;

  std::int32_t m_nRateLimit = -1;
  std::mutex m_taskLock;
  std::map<DownloadHandle, std::shared_ptr<DownloadObj>> m_tasks;
  std::mutex m_keyLock;
  std::map<std::string, DownloadHandle> m_keys;
};

// The key of an address: its CRC-32 in lowercase hexadecimal without leading zeros.
std::string DownloadUrlKey(const std::string& url);

// Follows one HttpDownloadFile call.
class CVXDownload {
 public:
  CVXDownload(DownloadParam* param, DownloadCallback callback, void* context);
  std::int32_t Download();
  // Stops the followed task and remembers it for the stop path of Download.
  void Stop();

 private:
  void Notify(std::int32_t code, std::int32_t value, std::int32_t extra) const;

  DownloadParam* m_pParam;
  DownloadCallback m_pfnCallback;
  void* m_pContext;
  std::atomic<DownloadHandle> m_hTask{nullptr};
  std::atomic<DownloadHandle> m_hStoppedTask{nullptr};
};

// Blocks for the whole download; true exactly when the result is kDownload_Ok. `param` must
// outlive the call.
bool HttpDownloadFile(DownloadParam* param, DownloadCallback callback, void* context);
// Stops the download that the latest HttpDownloadFile call follows; nothing without one.
void StopHttpDownload();

// The Content-Length of a HEAD request for the address, 0 when it cannot be learned.
std::uint64_t GetHttpFileSize(const std::wstring& url);

// Deletes the leftovers of an earlier download when its state file belongs to another
// address or size (or is empty); true when they were deleted. No or an unreadable state
// file leaves everything in place (false).
bool JudgeDeleteHistoryFile(const std::wstring& url, std::int64_t totalBytes,
                            const std::wstring& savePath);
// True when a run (of this process or another) is downloading to this save path now: it
// holds the lock of "<save path>.cfg". Nothing is made or changed.
bool DownloadInUse(const std::wstring& savePath);
// Deletes "<save path>.tmp" and then "<save path>.cfg"; false when either deletion fails.
bool RemoveTemporaryFileWrap(const std::wstring& savePath);
// Reads the address and size of a state file. An empty file succeeds and fills nothing; a
// file larger than any record (dl::max_state_file_size) fails without being read.
bool ReadHistoryState(const std::wstring& stateFile, std::wstring& url, std::int64_t& size);

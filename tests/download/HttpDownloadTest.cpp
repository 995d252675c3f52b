// The download driver against the scripted test server on 127.0.0.1: callbacks, results,
// the stop paths, task reuse and resume, the size query and the leftover check.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "download/HttpDownload.h"
#include "download/state_record.h"
#include "log/Log.h"
#include "platform/TextConvert.h"
#include "platform/http/HttpEnvironment.h"
#include "tests/server/TestServer.h"
#include "tests/support/TempDir.h"

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;
using testserver::Generated;
using testserver::TestServer;

namespace {

// Both overloads hand the download API wide strings; a path goes through its narrow string() form
// first, so it is read as UTF-8 text like any other argument.
std::wstring W(const std::filesystem::path& path) {
  return platform::Utf8ToWide(path.string());
}
std::wstring W(const std::string& text) {
  return platform::Utf8ToWide(text);
}

// The three arguments of one callback, kept in the order the driver passed them.
struct Event {
  std::int32_t code;
  std::int32_t value;
  std::int32_t extra;
};

// Collects the callbacks; optionally stops the download once progress reaches a value.
struct Recorder {
  std::mutex lock;
  std::vector<Event> events;
  // A negative value turns the automatic stop off; otherwise the first progress value at or above
  // it triggers one stop.
  std::int32_t stopAtPercent = -1;
  // exchange returns the old value, so only the first progress event past the threshold sends a
  // stop, however many follow it.
  std::atomic<bool> stopSent{false};

  // The owner pointer is the Recorder that Param put in pOwner. Events are appended under the lock
  // because the test thread may call Events() while another thread is still calling back, as
  // OverlappingCalls does.
  static std::int32_t Callback(std::int32_t code, std::int32_t value, std::int32_t extra,
                               void* owner) {
    auto& self = *static_cast<Recorder*>(owner);
    {
      std::lock_guard<std::mutex> guard(self.lock);
      self.events.push_back({code, value, extra});
    }
    if (code == kDownloadCb_Progress && self.stopAtPercent >= 0 && value >= self.stopAtPercent &&
        !self.stopSent.exchange(true)) {
      // The stop runs on a detached thread, so the callback returns without waiting on the
      // driver's stop path.
      std::thread(StopHttpDownload).detach();
    }
    return 0;
  }
  // Returns a copy taken under the lock, so callers can walk the events without holding the mutex.
  std::vector<Event> Events() {
    std::lock_guard<std::mutex> guard(lock);
    return events;
  }
};

// The log of this test process.
class LogCapture {
 public:
  // The log is shared by the whole process, so the constructor records its current length and
  // Since() returns only the bytes appended after it. Each test therefore sees just its own lines.
  LogCapture() : m_start(Text().size()) {}
  std::string Since() const { return Text().substr(m_start); }

 private:
  // The function-local statics open the log once per process in a directory that lives until exit.
  // The comma expression runs InitLog as the initializer of a bool. Every call then rereads the
  // whole file.
  static std::string Text() {
    static TempDir dir;
    static const bool ready = (InitLog(L"driver.log", W(dir.path())), true);
    (void)ready;
    return ReadFileBytes(dir / "driver.log");
  }
  std::size_t m_start;
};

// Polls every 10 ms and returns true as soon as the condition holds, or false once the limit has
// passed. The condition is always checked at least once, so one that is already true returns at
// once.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The body is always generated from seed 7, and rateLimit caps it in bytes per second. For
// example, 3 MiB at 160 KiB/s takes about 19 s, which leaves room for many progress callbacks and
// for stops mid-transfer.
testserver::Reply Slow(std::int64_t size, std::int64_t bytesPerSecond) {
  auto reply = Generated(size, 7, true);
  reply.rateLimit = bytesPerSecond;
  return reply;
}

// Every driver call in these tests asks for 8 connections and routes its callbacks to the given
// recorder.
DownloadParam Param(Recorder& recorder, const std::string& url, const std::filesystem::path& to) {
  DownloadParam param;
  param.nConnections = 8;
  param.pOwner = &recorder;
  param.strUrl = W(url);
  param.strSavePath = W(to);
  return param;
}

TEST(HttpDownload, ReportsStartProgressAndEnd) {
  TestServer server;
  const std::int64_t size = 3 * 1024 * 1024;
  server.Route("/setup.bin", Slow(size, 160 * 1024));
  TempDir dir;
  Recorder recorder;
  DownloadParam param = Param(recorder, server.Url("/setup.bin"), dir / "setup.bin");
  LogCapture log;
  EXPECT_TRUE(HttpDownloadFile(&param, &Recorder::Callback, nullptr));

  const auto events = recorder.Events();
  // At least a start event, one progress event and an end event.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().code, kDownloadCb_Start);
  EXPECT_EQ(events.back().code, kDownloadCb_End);
  EXPECT_EQ(events.back().value, kDownload_Ok);
  // The end event's extra is the value the driver logs as the run's time, checked against the log
  // below; the slowed transfer makes it at least 1.
  EXPECT_GE(events.back().extra, 1);
  std::int32_t last = 0;
  bool between = false;
  // Only the events between the first and the last are checked, and each must be progress,
  // non-decreasing and at most 100.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].code, kDownloadCb_Progress);
    EXPECT_GE(events[i].value, last);
    EXPECT_LE(events[i].value, 100);
    between = between || (events[i].value > 0 && events[i].value < 100);
    last = events[i].value;
  }
  EXPECT_TRUE(between);
  EXPECT_TRUE(ReadFileBytes(dir / "setup.bin") == testserver::GeneratedBytes(7, 0, size));
  // The .tmp partial file and the .cfg state record must both be gone after a successful run.
  EXPECT_FALSE(std::filesystem::exists(dir / "setup.bin.tmp"));
  EXPECT_FALSE(std::filesystem::exists(dir / "setup.bin.cfg"));
  const std::string lines = log.Since();
  EXPECT_NE(lines.find("Download...."), std::string::npos) << lines;
  EXPECT_NE(
      lines.find("HttpDownload,ret = 0 (time = " + std::to_string(events.back().extra) + " 秒)"),
      std::string::npos)
      << lines;
}

TEST(HttpDownload, FailureAndUnknownTask) {
  TestServer server;
  server.Route("/gone", testserver::Text("no", 404));
  TempDir dir;
  Recorder recorder;
  DownloadParam param = Param(recorder, server.Url("/gone"), dir / "x.bin");
  EXPECT_FALSE(HttpDownloadFile(&param, &Recorder::Callback, nullptr));
  // A 404 ends the run with Failed and leaves no file at the save path.
  EXPECT_EQ(recorder.Events().back().value, kDownload_Failed);
  EXPECT_FALSE(std::filesystem::exists(dir / "x.bin"));

  DownloadStatus status;
  // 99 is a sentinel: it shows that a failed query leaves the status untouched.
  status.nStatus = 99;
  int other = 0;
  // The address of a local int is not a task handle, so the query fails. StopTask on null or on
  // such a pointer must simply return.
  EXPECT_FALSE(DownloadManager::Instance().QueryTask(&other, status));
  EXPECT_EQ(status.nStatus, 99);
  DownloadManager::Instance().StopTask(nullptr);
  DownloadManager::Instance().StopTask(&other);
}

// A stop while the task still probes does not stop it: the driver gives up after 500 ms and
// the task goes on to put the file in place.
TEST(HttpDownload, StopWhileStarting) {
  TestServer server;
  auto delayed = Generated(200000, 7, true);
  // The replies in the vector go to successive requests. The first one holds its headers for 2 s,
  // so the stop at 300 ms arrives while the task is still probing.
  delayed.headerDelay = std::chrono::milliseconds(2000);
  server.Route("/late.bin", std::vector<testserver::Reply>{delayed, Generated(200000, 7, true)});
  TempDir dir;
  Recorder recorder;
  DownloadParam param = Param(recorder, server.Url("/late.bin"), dir / "late.bin");
  LogCapture log;
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    StopHttpDownload();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(HttpDownloadFile(&param, &Recorder::Callback, nullptr));
  const auto took = std::chrono::steady_clock::now() - start;
  stopper.join();
  EXPECT_EQ(recorder.Events().back().value, kDownload_Cancelled);
  // The call returns no sooner than 1.3 s after it started, long after the 300 ms stop.
  EXPECT_GE(took, std::chrono::milliseconds(800 + 500));
  // Right after the call returns there is no file yet. The task keeps running, and the file
  // appears within 15 s with the full seed 7 body.
  EXPECT_FALSE(std::filesystem::exists(dir / "late.bin"));
  EXPECT_NE(log.Since().find("HttpDownload engine user maybe cancel."), std::string::npos);
  EXPECT_NE(log.Since().find("HttpDownload,ret = -5 "), std::string::npos);
  EXPECT_TRUE(
      WaitFor([&] { return std::filesystem::exists(dir / "late.bin"); }, std::chrono::seconds(15)));
  EXPECT_TRUE(ReadFileBytes(dir / "late.bin") == testserver::GeneratedBytes(7, 0, 200000));
  // Once the task finishes, it removes its state record too.
  EXPECT_TRUE(WaitFor([&] { return !std::filesystem::exists(dir / "late.bin.cfg"); },
                      std::chrono::seconds(5)));
}

// A stop that arrives as the task completes, before or after the poll saw the end, never
// turns the finished download into a failure; a stop that the driver took says so.
TEST(HttpDownload, StopAfterCompletion) {
  TestServer server;
  auto reply = Generated(5000, 7, true);
  // The 100 ms header delay leaves time for the stopper thread to start waiting before the file
  // can appear.
  reply.headerDelay = std::chrono::milliseconds(100);
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    // A task per address: each round has its own.
    const std::string path = "/quick" + std::to_string(round) + ".bin";
    server.Route(path, reply);
    TempDir dir;
    Recorder recorder;
    DownloadParam param = Param(recorder, server.Url(path), dir / "quick.bin");
    LogCapture log;
    std::thread stopper([&] {
      // The stop is sent as soon as the final file exists, which aims it at the window between the
      // move into place and the end of the run.
      WaitFor([&] { return std::filesystem::exists(dir / "quick.bin"); }, std::chrono::seconds(5));
      StopHttpDownload();
    });
    EXPECT_TRUE(HttpDownloadFile(&param, &Recorder::Callback, nullptr));
    stopper.join();
    EXPECT_EQ(recorder.Events().back().value, kDownload_Ok);
    const std::string said = log.Since();
    // The driver may or may not have taken the stop. If it logged taking it, it must also log that
    // the run was almost complete.
    if (said.find("HttpDownload engine user maybe cancel.") != std::string::npos) {
      EXPECT_NE(said.find("HttpDownload engine cancel but almost complete."), std::string::npos)
          << said;
    }
  }
}

// A download stopped half-way leaves its state; a second call for the same address reuses
// the task and asks only for the pieces that are missing.
TEST(HttpDownload, SecondCallReusesTheTaskAndResumes) {
  TestServer server;
  const std::int64_t size = 4 * 1024 * 1024;
  // 4 MiB at 100 KiB/s is about 41 s, so the stop at 20 % lands long before the end.
  server.Route("/big.bin", Slow(size, 100 * 1024));
  TempDir dir;
  const std::string url = server.Url("/big.bin");
  Recorder first;
  first.stopAtPercent = 20;
  DownloadParam param = Param(first, url, dir / "big.bin");
  EXPECT_FALSE(HttpDownloadFile(&param, &Recorder::Callback, nullptr));
  EXPECT_EQ(first.Events().back().value, kDownload_Cancelled);
  ASSERT_TRUE(std::filesystem::exists(dir / "big.bin.tmp"));
  // The bitfield stores piece p in bit 7 - p % 8 of byte p / 8, most significant bit first. For
  // example, piece 9 is byte 1, mask 0x40. present collects the byte offsets of finished pieces so
  // they can be compared with Range starts.
  const auto record = dl::decode_state_record(ReadFileBytes(dir / "big.bin.cfg"));
  ASSERT_TRUE(record.has_value());
  std::set<std::int64_t> present;
  for (std::int64_t piece = 0; piece < record->piece_num; ++piece) {
    if ((static_cast<unsigned char>(record->bitfield[piece / 8]) >> (7 - piece % 8)) & 1) {
      present.insert(piece * record->piece_size);
    }
  }
  ASSERT_FALSE(present.empty());
  // False here means the leftovers match this address and size, so the .tmp and .cfg stay for a
  // resume.
  EXPECT_FALSE(JudgeDeleteHistoryFile(W(url), size, W(dir / "big.bin")));

  // CreateTask for the same address returns the existing handle even with another save path and
  // other counts. The second call must still reuse it, as the check after the download shows.
  const DownloadHandle handle =
      DownloadManager::Instance().CreateTask(url, W(dir / "elsewhere"), 1, 1);
  // Only requests sent after this count are checked for refetched pieces.
  const std::size_t before = server.RequestCount();
  Recorder second;
  DownloadParam again = Param(second, url, dir / "big.bin");
  EXPECT_TRUE(HttpDownloadFile(&again, &Recorder::Callback, nullptr));
  EXPECT_EQ(DownloadManager::Instance().CreateTask(url, W(dir / "other"), 1, 1), handle);
  EXPECT_TRUE(ReadFileBytes(dir / "big.bin") == testserver::GeneratedBytes(7, 0, size));
  const auto requests = server.Requests();
  for (std::size_t i = before; i < requests.size(); ++i) {
    const std::string range = requests[i].Header("Range");
    long long from = -1;
    long long to = -1;
    // Only a header of the form bytes=from-to parses two numbers. Open-ended ranges and absent
    // headers are skipped, and each bounded range must not start at a finished piece's offset.
    if (std::sscanf(range.c_str(), "bytes=%lld-%lld", &from, &to) == 2) {
      EXPECT_EQ(present.count(from), 0u) << range;
    }
  }
}

// The address the window asks for redirects and holds a blank that is sent escaped: the
// leftovers of a stopped attempt still belong to it, and the next attempt resumes them.
TEST(HttpDownload, RedirectedAddressResumes) {
  TestServer server;
  const std::int64_t size = 2 * 1024 * 1024;
  // The route is stored with the blank escaped as %20, while the address given to the driver holds
  // a literal blank and redirects to the real file.
  server.Route("/get%20setup", testserver::Redirect(302, server.Url("/files/setup.bin")));
  server.Route("/files/setup.bin", Slow(size, 100 * 1024));
  TempDir dir;
  const std::string url = server.Url("/get setup");
  Recorder first;
  first.stopAtPercent = 20;
  DownloadParam param = Param(first, url, dir / "setup.bin");
  EXPECT_FALSE(HttpDownloadFile(&param, &Recorder::Callback, nullptr));
  EXPECT_EQ(first.Events().back().value, kDownload_Cancelled);
  ASSERT_TRUE(std::filesystem::exists(dir / "setup.bin.cfg"));

  // The leftovers are kept when judged with the address from before the redirect.
  EXPECT_FALSE(JudgeDeleteHistoryFile(W(url), size, W(dir / "setup.bin")));
  ASSERT_TRUE(std::filesystem::exists(dir / "setup.bin.tmp"));

  const std::size_t before = server.RequestCount();
  Recorder second;
  DownloadParam again = Param(second, url, dir / "setup.bin");
  EXPECT_TRUE(HttpDownloadFile(&again, &Recorder::Callback, nullptr));
  EXPECT_TRUE(ReadFileBytes(dir / "setup.bin") == testserver::GeneratedBytes(7, 0, size));
  const auto requests = server.Requests();
  for (std::size_t i = before; i < requests.size(); ++i) {
    // Only a bounded range from 0 fails. For example, bytes=0- and bytes=1048576-2097151 pass,
    // while bytes=0-1048575 fails because it fetches the first piece again.
    const std::string range = requests[i].Header("Range");
    EXPECT_TRUE(range == "bytes=0-" || range.rfind("bytes=0-", 0) != 0)
        << "the first piece is asked again: " << range;
  }
}

// A second call started while the first one waits on its stop path (a close question
// answered No): the first call ends on its own object, the second takes the task to the end.
TEST(HttpDownload, OverlappingCalls) {
  TestServer server;
  const std::int64_t size = 4 * 1024 * 1024;
  server.Route("/setup.bin", Slow(size, 100 * 1024));
  TempDir dir;
  const std::string url = server.Url("/setup.bin");
  Recorder first;
  DownloadParam firstParam = Param(first, url, dir / "setup.bin");
  // The first call's result is read from its recorder's events after join, not from its return
  // value.
  std::thread firstCall([&] { HttpDownloadFile(&firstParam, &Recorder::Callback, nullptr); });
  ASSERT_TRUE(WaitFor(
      [&] {
        const auto events = first.Events();
        return !events.empty() && events.back().code == kDownloadCb_Progress &&
               events.back().value >= 5;
      },
      std::chrono::seconds(30)));
  StopHttpDownload();
  Recorder second;
  DownloadParam secondParam = Param(second, url, dir / "setup.bin");
  EXPECT_TRUE(HttpDownloadFile(&secondParam, &Recorder::Callback, nullptr));
  firstCall.join();
  EXPECT_EQ(first.Events().back().code, kDownloadCb_End);
  EXPECT_EQ(first.Events().back().value, kDownload_Cancelled);
  EXPECT_EQ(second.Events().back().value, kDownload_Ok);
  EXPECT_TRUE(ReadFileBytes(dir / "setup.bin") == testserver::GeneratedBytes(7, 0, size));
}

// Stops that meet the end of a run, at moments spread over its last steps after the file
// was moved into place: the run stays complete.
TEST(HttpDownload, StopRacingCompletion) {
  // 200 rounds, each with its own query string and save file, so every round creates a fresh task.
  TestServer server;
  server.Route("/f", Generated(20000, 7, true));
  TempDir dir;
  DownloadManager& manager = DownloadManager::Instance();
  for (int i = 0; i < 200; ++i) {
    SCOPED_TRACE(i);
    const auto save = dir / ("f" + std::to_string(i));
    const DownloadHandle handle =
        manager.CreateTask(server.Url("/f?" + std::to_string(i)), W(save), 2, 20);
    ASSERT_TRUE(manager.StartTask(handle));
    const auto status = [&] {
      DownloadStatus s;
      manager.QueryTask(handle, s);
      return s;
    };
    // Spinning, not sleeping: the run's last steps take microseconds.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Busy-waits until the file is in place, failing the test after 10 s.
    for (;;) {
      if (std::filesystem::exists(save)) {
        break;
      }
      ASSERT_LT(std::chrono::steady_clock::now(), limit);
    }
    // The extra delay runs from 0 to 19.6 µs in steps of 400 ns. For example, i = 73 gives 73 % 50
    // = 23 and 9200 ns, which spreads the stop across the run's last steps.
    const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(400 * (i % 50));
    while (std::chrono::steady_clock::now() < until) {
    }
    // A stop after the file is in place must neither remove the file nor keep the status from
    // reaching Complete.
    manager.StopTask(handle);
    EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(save); }, std::chrono::seconds(10)));
    EXPECT_TRUE(
        WaitFor([&] { return status().nStatus == kTaskStatus_Complete; }, std::chrono::seconds(2)))
        << "status " << status().nStatus;
  }
}

// The file changed on the server between the probe and the range answers (another total in
// Content-Range): the run starts afresh on the new file instead of mixing the two.
TEST(HttpDownload, ChangedFileStartsAfresh) {
  // The first request gets 300000 bytes from seed 7 and the next gets 400000 bytes from seed 9.
  // The saved file must be the seed 9 body alone.
  TestServer server;
  server.Route(
      "/f", std::vector<testserver::Reply>{Generated(300000, 7, true), Generated(400000, 9, true)});
  TempDir dir;
  Recorder recorder;
  DownloadParam param = Param(recorder, server.Url("/f"), dir / "f.bin");
  EXPECT_TRUE(HttpDownloadFile(&param, &Recorder::Callback, nullptr));
  EXPECT_TRUE(ReadFileBytes(dir / "f.bin") == testserver::GeneratedBytes(9, 0, 400000));
}

// A file the server names with an ETag, sent slowly enough to be stopped in the middle.
testserver::Reply Tagged(std::int64_t size) {
  // Slow reply plus a fixed ETag header; the body stays the seed 7 generated bytes.
  auto reply = Slow(size, 100 * 1024);
  reply.headers.emplace_back("ETag", "\"v7\"");
  return reply;
}

// A run cut off after its final move but before it deleted its state file leaves a record
// beside the complete file: the next run finds the file in place and fetches nothing.
TEST(HttpDownload, ACompleteFileBesideItsStaleStateIsNotFetchedAgain) {
  TestServer server;
  // 2 << 20 is 2 MiB.
  const std::int64_t size = 2 << 20;
  server.Route("/f", Tagged(size));
  TempDir dir;
  const std::string url = server.Url("/f");
  Recorder stopped;
  stopped.stopAtPercent = 20;
  DownloadParam param = Param(stopped, url, dir / "f.bin");
  EXPECT_FALSE(HttpDownloadFile(&param, &Recorder::Callback, nullptr));
  // The state bytes of the stopped run are kept, then written back after a complete run, which
  // puts a stale record beside the finished file.
  const std::string stale = ReadFileBytes(dir / "f.bin.cfg");
  ASSERT_TRUE(dl::decode_state_record(stale).has_value());
  Recorder finished;
  param = Param(finished, url, dir / "f.bin");
  ASSERT_TRUE(HttpDownloadFile(&param, &Recorder::Callback, nullptr));
  WriteFileBytes(dir / "f.bin.cfg", stale);

  const std::size_t before = server.RequestCount();
  Recorder again;
  param = Param(again, url, dir / "f.bin");
  EXPECT_TRUE(HttpDownloadFile(&param, &Recorder::Callback, nullptr));
  // Exactly one more request reaches the server.
  EXPECT_EQ(server.RequestCount(), before + 1) << "only the probe";
  EXPECT_TRUE(ReadFileBytes(dir / "f.bin") == testserver::GeneratedBytes(7, 0, size));
  EXPECT_FALSE(std::filesystem::exists(dir / "f.bin.cfg"));
}

// Two tasks (two addresses) with one save path: the second is refused while the first
// runs and touches nothing; the first ends with its own exact file.
TEST(HttpDownload, TwoTasksOnOneSavePath) {
  TestServer server;
  const std::int64_t size = 1 << 20;
  // /a is slow and seeded 7; /b is fast and seeded 9, so the final file shows which task wrote it.
  server.Route("/a", Slow(size, 100 * 1024));
  server.Route("/b", Generated(size, 9, true));
  TempDir dir;
  DownloadManager& manager = DownloadManager::Instance();
  const DownloadHandle first = manager.CreateTask(server.Url("/a"), W(dir / "f.bin"), 4, 20);
  ASSERT_TRUE(manager.StartTask(first));
  // Waiting for the first task's bytes ensures it is really running before the second one starts
  // on the same path.
  ASSERT_TRUE(WaitFor(
      [&] {
        DownloadStatus status;
        return manager.QueryTask(first, status) && status.nDownloadedBytes > 0;
      },
      std::chrono::seconds(30)));
  const DownloadHandle second = manager.CreateTask(server.Url("/b"), W(dir / "f.bin"), 4, 20);
  ASSERT_TRUE(manager.StartTask(second));
  DownloadStatus status;
  ASSERT_TRUE(WaitFor(
      [&] { return manager.QueryTask(second, status) && status.nStatus != kTaskStatus_Starting; },
      std::chrono::seconds(30)));
  // The second task must leave Starting and end in Error rather than wait.
  EXPECT_EQ(status.nStatus, kTaskStatus_Error);
  ASSERT_TRUE(WaitFor(
      [&] { return manager.QueryTask(first, status) && status.nStatus == kTaskStatus_Complete; },
      std::chrono::seconds(60)));
  EXPECT_TRUE(ReadFileBytes(dir / "f.bin") == testserver::GeneratedBytes(7, 0, size));
  // No request for /b may reach the server at all.
  for (const auto& request : server.Requests()) {
    EXPECT_NE(request.target, "/b") << "the refused task reached the server";
  }
}

// A task that was never started reports Starting, a total of -1 and zero progress, so an unknown
// size gives 0 rather than a computed ratio.
TEST(HttpDownload, ProgressIsZeroWhileTheSizeIsUnknown) {
  TempDir dir;
  const DownloadHandle handle = DownloadManager::Instance().CreateTask(
      "http://127.0.0.1:9/never-started", W(dir / "f"), 8, 20);
  DownloadStatus status;
  ASSERT_TRUE(DownloadManager::Instance().QueryTask(handle, status));
  EXPECT_EQ(status.nStatus, kTaskStatus_Starting);
  EXPECT_EQ(status.nTotalBytes, -1);
  EXPECT_EQ(status.fProgress, 0.0f);
}

// Empty input gives "0", and each other key shown is eight lowercase hex digits.
TEST(HttpDownload, UrlKey) {
  EXPECT_EQ(DownloadUrlKey(""), "0");
  EXPECT_EQ(DownloadUrlKey("123456789"), "cbf43926");
  EXPECT_EQ(DownloadUrlKey("a"), "e8b7be43");
}

TEST(HttpDownload, SizeQuery) {
  TestServer server(TestServer::Tls::kTrusted);
  server.Route("/sized", testserver::Text(std::string(1234, 'z')));
  auto unsized = testserver::Text(std::string(10, 'z'));
  unsized.framing = testserver::Framing::kChunked;
  server.Route("/unsized", unsized);
  server.Route("/missing", testserver::Text("this page says: not found", 404));
  platform::http::SetDefaultExtraCaFile(TestServer::CaFile());
  platform::http::SetConnectOverrides({"localhost:443:127.0.0.1:" + std::to_string(server.Port())});
  EXPECT_EQ(GetHttpFileSize(L"https://localhost/sized"), 1234u);
  // A size comes only from a known length. A chunked reply, a 404 and the unrouted root all give
  // 0.
  EXPECT_EQ(GetHttpFileSize(L"https://localhost/unsized"), 0u);
  EXPECT_EQ(GetHttpFileSize(L"https://localhost/missing"), 0u);
  EXPECT_EQ(GetHttpFileSize(L"https://localhost"), 0u);
  // Every size query must be a HEAD request.
  for (const auto& request : server.Requests()) {
    EXPECT_EQ(request.method, "HEAD");
  }
}

TEST(HttpDownload, ATricklingServerEndsTheSizeQueryAtItsDeadline) {
  TestServer server(TestServer::Tls::kTrusted);
  // A few bytes a second, never idle long enough for the idle timeout: about two minutes for
  // the head alone.
  testserver::Reply slow;
  slow.raw =
      "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-Pad: " + std::string(400, 'a') + "\r\n\r\nhello";
  // The raw head is over 400 bytes at 4 bytes per second.
  slow.rateLimit = 4;
  server.Route("/slow", slow);
  platform::http::SetDefaultExtraCaFile(TestServer::CaFile());
  // The deadline is set back to 30000 ms afterwards so later tests in the process do not run under
  // 1.5 s.
  platform::http::SetShortRequestDeadlineMs(1500);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(GetHttpFileSize(W(server.Url("/slow"))), 0u);
  const auto took = std::chrono::steady_clock::now() - start;
  platform::http::SetShortRequestDeadlineMs(30000);
  // Exactly one request: the size query gives up without retrying.
  EXPECT_EQ(server.RequestCount(), 1u);
  // Bounded by the deadline, far from the server's two minutes.
  EXPECT_LT(took, std::chrono::seconds(30));
}

TEST(HttpDownload, AFifoAsTheTrustFileFailsFast) {
  TestServer server(TestServer::Tls::kTrusted);
  server.Route("/file", Generated(1000));
  TempDir dir;
  const auto fifo = dir / "ca.pem";
  // Opening a FIFO for reading blocks until a writer opens it, so a request that read this trust
  // file would hang.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  platform::http::SetDefaultExtraCaFile(fifo.string());
  const std::wstring url = W(server.Url("/file"));
  // Both calls run on another thread so the test thread can unblock a hung reader instead of
  // hanging with it.
  auto run = std::async(std::launch::async, [&] {
    const std::uint64_t size = GetHttpFileSize(url);
    DownloadParam param;
    param.nConnections = 2;
    param.strUrl = url;
    param.strSavePath = W(dir / "file");
    Recorder recorder;
    param.pOwner = &recorder;
    HttpDownloadFile(&param, &Recorder::Callback, nullptr);
    const auto events = recorder.Events();
    return std::make_pair(size, events.empty() ? 1 : events.back().value);
  });
  // Had a request opened the FIFO it would wait for a writer for ever: give it one.
  while (run.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    // Opening the write end without blocking releases any reader that is waiting on the FIFO.
    ADD_FAILURE() << "a request waits on the FIFO";
    ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
  }
  const auto [size, result] = run.get();
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(result, kDownload_Failed);
  // A run that never completes a handshake leaves no request on record.
  EXPECT_EQ(server.RequestCount(), 0u);  // no handshake ever completed
}

// A state file far larger than any record (here a sparse 8 TiB one) is not read.
TEST(ReadHistoryState, AFileLargerThanAnyRecordIsNotRead) {
  TempDir dir;
  const auto state = dir / "setup.exe.cfg";
  WriteFileBytes(state, "");
  std::error_code ec;
  // 8 << 40 bytes is 8 TiB; filesystems without sparse files fail here and the test is skipped.
  std::filesystem::resize_file(state, std::uintmax_t{8} << 40, ec);
  if (ec) {
    GTEST_SKIP() << "no sparse 8 TiB file here: " << ec.message();
  }
  std::wstring url;
  std::int64_t size = 0;
  // ReadHistoryState must refuse the file from its size alone and return false.
  EXPECT_FALSE(ReadHistoryState(W(state), url, size));
}

TEST(JudgeDeleteHistoryFile, Cases) {
  const std::wstring url = L"https://dl.example.com/setup.exe";
  dl::state_record record;
  record.final_url = "https://dl.example.com/setup.exe";
  record.file_size = 5'000'000'000;
  record.piece_size = 1 << 20;
  // Rounds up: 5,000,000,000 / 1,048,576 is about 4768.4, giving 4769 pieces and (4769 + 7) / 8 =
  // 597 bitfield bytes. The size is past 4 GiB, so it needs 64-bit handling.
  record.piece_num = (record.file_size + record.piece_size - 1) / record.piece_size;
  record.bitfield.assign(static_cast<std::size_t>((record.piece_num + 7) / 8), '\0');
  auto other = record;
  other.final_url = "https://dl.example.com/other.exe";
  struct Case {
    const char* name;
    const char* state;  // nullptr: no state file
    std::string stateBytes;
    std::int64_t total;
    bool deleted;
  };
  // Deleted only for an empty state file, another final address or another size. A missing file,
  // undecodable bytes and a full match all keep the leftovers.
  const Case cases[] = {
      {"no state file", nullptr, "", 5'000'000'000, false},
      {"empty state file", "", "", 5'000'000'000, true},
      {"not a state record", "x", "garbage", 5'000'000'000, false},
      {"other address", "x", dl::encode_state_record(other), 5'000'000'000, true},
      {"other size", "x", dl::encode_state_record(record), 5'000'000'001, true},
      {"same address and size past 4 GiB", "x", dl::encode_state_record(record), 5'000'000'000,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto save = dir / "setup.exe";
    WriteFileBytes(dir / "setup.exe.tmp", "partial");
    if (c.state != nullptr) {
      WriteFileBytes(dir / "setup.exe.cfg", c.stateBytes);
    }
    EXPECT_EQ(JudgeDeleteHistoryFile(url, c.total, W(save)), c.deleted);
    // The .tmp survives exactly when nothing was deleted, and the .cfg only when it was written
    // and kept.
    EXPECT_EQ(std::filesystem::exists(dir / "setup.exe.tmp"), !c.deleted);
    EXPECT_EQ(std::filesystem::exists(dir / "setup.exe.cfg"), c.state != nullptr && !c.deleted);
  }
}

}  // namespace

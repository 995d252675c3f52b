// The segmented downloader against the scripted loopback server: complete downloads, the
// ways a download ends early, resumes from the state file, and the fault cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/error.hpp>

#include "download/http_error.h"
#include "download/multi_download.h"
#include "download/state_record.h"
#include "platform/TextConvert.h"
#include "tests/download/DownloadHarness.h"
#include "tests/download/GeneratedFile.h"
#include "tests/server/TestServer.h"
#include "tests/support/TempDir.h"

namespace {

using dltest::FastSettings;
using dltest::Outcome;
using dltest::RunDownload;
using dltest::RunInVirtualTime;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;
using testserver::Framing;
using testserver::Reply;
using testserver::Request;
using testserver::TestServer;

constexpr std::uint64_t kSeed = 7;

std::string Expected(std::int64_t size) {
  return testserver::GeneratedBytes(kSeed, 0, static_cast<std::size_t>(size));
}

Reply Status(int status) {
  Reply r;
  r.status = status;
  return r;
}

Reply Body(std::int64_t size, bool ranges = true) {
  return testserver::Generated(size, kSeed, ranges);
}

// The first byte a request asks for ("bytes=a-b" / "bytes=a-"), -1 without a Range.
std::int64_t RangeStart(const Request& r) {
  const std::string value = r.Header("Range");
  if (value.rfind("bytes=", 0) != 0) {
    return -1;
  }
  return std::stoll(value.substr(6));
}

// Checks that every piece the state file in `dir` claims is in the data file with the
// right bytes; returns the number of pieces claimed (-1 without a usable state file, a
// failure unless `record_required` is off).
int ClaimedPiecesOnDisk(const TempDir& dir, std::int64_t size, bool record_required = true) {
  const auto record = dl::decode_state_record(ReadFileBytes(dir / "file.cfg"));
  if (!record.has_value()) {
    if (record_required) {
      ADD_FAILURE() << "no usable state file";
    }
    return -1;
  }
  const std::string on_disk = ReadFileBytes(dir / "file.tmp");
  const std::string expected = Expected(size);
  int claimed = 0;
  for (std::int64_t piece = 0; piece < record->piece_num; ++piece) {
    if ((static_cast<unsigned char>(record->bitfield[piece / 8]) & (0x80 >> (piece % 8))) == 0) {
      continue;
    }
    ++claimed;
    const auto at = static_cast<std::size_t>(piece * record->piece_size);
    const auto length = static_cast<std::size_t>(
        std::min<std::int64_t>(record->piece_size, size - piece * record->piece_size));
    EXPECT_TRUE(at + length <= on_disk.size() &&
                on_disk.compare(at, length, expected, at, length) == 0)
        << "piece " << piece << " claimed but not on disk";
  }
  return claimed;
}

// Replies from a function, with a counter of range requests (the probe is not counted).
using Script = std::function<Reply(const Request&, int range_request_index)>;

void Serve(TestServer& server, Script script) {
  auto counter = std::make_shared<std::atomic<int>>(0);
  server.SetFallback([script, counter](const Request& r) {
    const bool probe = r.Header("Range") == "bytes=0-";
    return script(r, probe ? -1 : counter->fetch_add(1));
  });
}

struct Scenario {
  const char* name;
  std::int64_t size;
  Script script;
  bool complete;
  bool single_connection = false;
  bool state_file_expected = true;
  int reuse = -1;  // 1: some connection carries a second request; 0: none does; -1: either
  bool virtual_time = false;  // renewals judged by a clock the test moves, not by waiting
};

// Every way a download may go, against one server each: either the exact bytes arrive, or
// the run ends incomplete (never a hang, never wrong bytes claimed).
TEST(MultiDownload, ScenarioTable) {
  const std::int64_t kSize = 300000;
  const std::vector<Scenario> scenarios = {
      {"ranges, keep-alive", kSize, [](const Request&, int) { return Body(kSize); }, true, false,
       true, 1},
      {"ranges, no keep-alive", kSize,
       [](const Request&, int) {
         Reply r = Body(kSize);
         r.keepAlive = false;
         return r;
       },
       true, false, true, 0},
      {"ranges, chunked bodies", kSize,
       [](const Request&, int) {
         Reply r = Body(kSize);
         r.framing = Framing::kChunked;
         r.chunkSize = 777;
         return r;
       },
       true},
      {"no ranges, length", kSize, [](const Request&, int) { return Body(kSize, false); }, true,
       false, false},
      {"no ranges, chunked without length", kSize,
       [](const Request&, int) {
         Reply r = Body(kSize, false);
         r.framing = Framing::kChunked;
         return r;
       },
       true, false, false},
      {"no ranges, ended by close", kSize,
       [](const Request&, int) {
         Reply r = Body(kSize, false);
         r.framing = Framing::kNone;
         r.keepAlive = false;
         return r;
       },
       true, false, false},
      {"no ranges, dropped", kSize,
       [](const Request&, int) {
         Reply r = Body(kSize, false);
         r.dropAfterBodyBytes = 100000;
         return r;
       },
       false, false, false},
      {"no ranges, chunked and dropped", kSize,
       [](const Request&, int) {
         Reply r = Body(kSize, false);
         r.framing = Framing::kChunked;
         r.dropAfterBodyBytes = 100000;
         return r;
       },
       false, false, false},
      {"single connection asked for", kSize, [](const Request&, int) { return Body(kSize); }, true,
       true, false},
      {"stalls", kSize,
       [](const Request&, int n) {
         Reply r = Body(kSize);
         if (n == 0 || n == 2) {
           r.stallAfterBodyBytes = 3000;
         }
         return r;
       },
       true, false, true, -1, true},
      {"drops after N bytes", kSize,
       [](const Request&, int n) {
         Reply r = Body(kSize);
         if (n >= 0 && n < 3) {
           r.dropAfterBodyBytes = 5000;
         }
         return r;
       },
       true},
      {"503 on some ranges", kSize,
       [](const Request&, int n) { return n == 1 || n == 3 ? Status(503) : Body(kSize); }, true},
      {"per-connection rate limit", kSize,
       [](const Request&, int) {
         Reply r = Body(kSize);
         r.rateLimit = 1 << 20;
         return r;
       },
       true},
      {"a small file in one request", 5000, [](const Request&, int) { return Body(5000); }, true},
      {"an empty file: 416 with bytes */0", 0, [](const Request&, int) { return Body(0); }, true,
       false, false},
      {"407 on one connection", kSize,
       [](const Request& r, int) { return r.connection == 3 ? Status(407) : Body(kSize); }, true,
       false, true, -1, true},
  };
  for (const auto& s : scenarios) {
    SCOPED_TRACE(s.name);
    TestServer server;
    Serve(server, s.script);
    TempDir dir;
    auto settings = FastSettings(dir);
    settings.single_connection = s.single_connection;
    Outcome out;
    if (s.virtual_time) {
      out = RunInVirtualTime(server.Url("/file.bin"), settings);
    } else {
      boost::asio::io_context io;
      dl::multi_download download(io);
      out = RunDownload(download, io, server.Url("/file.bin"), settings);
    }
    EXPECT_FALSE(out.start_failed()) << out.start_error.message();
    EXPECT_FALSE(out.timed_out);
    EXPECT_EQ(out.complete(), s.complete) << out.downloaded << " of " << out.total;
    const std::string data = ReadFileBytes(dir / "file.tmp");
    if (s.complete) {
      EXPECT_EQ(out.total, s.size);
      EXPECT_TRUE(std::filesystem::exists(dir / "file.tmp"));
      EXPECT_TRUE(data == Expected(s.size)) << "data differs";
    } else {
      // What arrived is right.
      EXPECT_TRUE(Expected(s.size).compare(0, data.size(), data) == 0) << "data differs";
    }
    // A complete range run may end before its first record; the empty state file that was
    // its lock goes then.
    if (!(s.complete && s.state_file_expected)) {
      EXPECT_EQ(std::filesystem::exists(dir / "file.cfg"), s.state_file_expected);
    }
    if (s.reuse >= 0) {
      bool reused = false;
      for (const auto& r : server.Requests()) {
        reused = reused || r.indexOnConnection > 0;
      }
      EXPECT_EQ(reused, s.reuse == 1);
    }
  }
}

// A connection that finished its range takes the next one at once, also where it cannot ask
// on the same connection (a server that closes after each answer, and the probe's
// open-ended answer): with a tick that never comes the download still completes.
TEST(MultiDownload, RangesFollowEachOtherWithoutATick) {
  const std::int64_t kSize = 300000;
  for (const bool keep_alive : {true, false}) {
    SCOPED_TRACE(keep_alive ? "keep-alive" : "closes");
    TestServer server;
    Serve(server, [keep_alive](const Request&, int) {
      Reply r = Body(kSize);
      r.keepAlive = keep_alive;
      return r;
    });
    TempDir dir;
    boost::asio::io_context io;
    dl::multi_download download(io);
    auto settings = FastSettings(dir);
    settings.tick_interval = std::chrono::hours(1);
    const Outcome out =
        RunDownload(download, io, server.Url("/f"), settings, {}, std::chrono::seconds(10));
    EXPECT_FALSE(out.timed_out);
    EXPECT_TRUE(out.complete()) << out.downloaded << " of " << out.total;
    EXPECT_TRUE(ReadFileBytes(dir / "file.tmp") == Expected(kSize));
  }
}

// The last byte a request asks for ("bytes=a-b"), -1 for an open end or no Range.
std::int64_t RangeEnd(const Request& r) {
  const std::string value = r.Header("Range");
  const auto dash = value.find('-');
  if (value.rfind("bytes=", 0) != 0 || dash == std::string::npos || dash + 1 == value.size()) {
    return -1;
  }
  return std::stoll(value.substr(dash + 1));
}

// One connection slow enough (2 KiB/s against 1 MiB/s) that a 128 KiB range on it would
// outlast the run's bound of 20 s: the others take over the rest of its range, and a
// connection far below the others' pace is renewed, also when its answer begins only after
// the others ran out of work. The file comes out exact, and the server sends little beyond
// the file: a range is taken over, never asked for twice.
TEST(MultiDownload, ASlowConnectionDoesNotHoldTheEnd) {
  const std::int64_t kSize = 2 << 20;
  const auto last_byte = [](const Request& r) { return RangeEnd(r) == kSize - 1; };
  const struct {
    const char* name;
    std::function<bool(const Request&)> slow;
    std::chrono::milliseconds late{0};  // before a slow answer's head
  } cases[] = {
      // The server's second connection (the first after the probe) is slow for its life.
      {"by order", [](const Request& r) { return r.connection == 2; }},
      // Whichever request asks for the range holding the last byte is answered slowly.
      {"by the range holding the last byte", last_byte},
      // ... and late: every other connection runs out of work before that answer begins.
      {"by the range holding the last byte, late", last_byte, std::chrono::milliseconds(1500)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    Serve(server, [&c](const Request& r, int) {
      Reply reply = Body(kSize);
      reply.rateLimit = c.slow(r) ? 2048 : 1 << 20;
      reply.headerDelay = c.slow(r) ? c.late : std::chrono::milliseconds(0);
      return reply;
    });
    TempDir dir;
    boost::asio::io_context io;
    dl::multi_download download(io);
    auto settings = FastSettings(dir);
    settings.pieces_per_request = 8;
    settings.timeout_seconds = 20;
    settings.min_steal_bytes = 1024;
    const Outcome out = RunDownload(download, io, server.Url("/f"), settings);
    ASSERT_FALSE(out.timed_out) << "the slow connection held the end";
    EXPECT_TRUE(out.complete()) << out.downloaded << " of " << out.total;
    EXPECT_TRUE(ReadFileBytes(dir / "file.tmp") == Expected(kSize));
    EXPECT_LE(server.BodyBytesSent(), kSize + kSize / 20) << "bytes sent twice";
  }
}

// Connections that cannot go on are renewed or asked again at once, not after the idle
// timeout (20 s here): the file comes out exact long before the bound of 10 s.
TEST(MultiDownload, ConnectionsThatCannotGoOnAreRenewedAtOnce) {
  const std::int64_t kSize = 1 << 20;
  const auto body = [](const std::function<void(Reply&, const Request&)>& change) -> Script {
    return [change](const Request& r, int n) {
      Reply reply = Body(kSize);
      if (n >= 0) {
        change(reply, r);
      }
      return reply;
    };
  };
  const struct {
    const char* name;
    Script script;
  } cases[] = {
      {"short answers with an honest Content-Range",
       body([](Reply& reply, const Request&) { reply.rangeCap = 10000; })},
      {"the third answer on a connection says close",
       body([](Reply& reply, const Request& r) { reply.keepAlive = r.indexOnConnection < 2; })},
      {"a kept connection closed silently after its second answer",
       body([](Reply& reply, const Request& r) {
         reply.closeAfterReply = r.indexOnConnection == 1;
       })},
      {"junk after every body",
       body([](Reply& reply, const Request&) { reply.afterBody = "junk\r\n"; })},
      {"HTTP/1.0 answers without keep-alive", body([](Reply& reply, const Request& r) {
         const std::int64_t from = RangeStart(r);
         const std::string asked = r.Header("Range");
         const std::int64_t to =
             std::min<std::int64_t>(kSize - 1, std::stoll(asked.substr(asked.find('-') + 1)));
         reply.keepAlive = false;
         reply.raw =
             "HTTP/1.0 206 Partial Content\r\nContent-Length: " + std::to_string(to - from + 1) +
             "\r\nContent-Range: bytes " + std::to_string(from) + "-" + std::to_string(to) + "/" +
             std::to_string(kSize) + "\r\n\r\n" +
             testserver::GeneratedBytes(kSeed, static_cast<std::uint64_t>(from),
                                        static_cast<std::size_t>(to - from + 1));
       })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    Serve(server, c.script);
    TempDir dir;
    auto settings = FastSettings(dir);
    settings.timeout_seconds = 20;
    boost::asio::io_context io;
    dl::multi_download download(io);
    const Outcome out =
        RunDownload(download, io, server.Url("/f"), settings, {}, std::chrono::seconds(10));
    EXPECT_FALSE(out.timed_out);
    EXPECT_TRUE(out.complete()) << out.downloaded << " of " << out.total;
    EXPECT_TRUE(ReadFileBytes(dir / "file.tmp") == Expected(kSize));
  }
}

// A connection answered 403, 404 or 405 is given up; its range stays unfetched and the
// download ends incomplete once the others are out of work.
TEST(MultiDownload, FinalStatusGivesUpTheRange) {
  const std::int64_t kSize = 300000;
  for (int status : {403, 404, 405}) {
    SCOPED_TRACE(status);
    TestServer server;
    Serve(server, [status](const Request& r, int) {
      return RangeStart(r) == 65536 ? Status(status) : Body(kSize);
    });
    TempDir dir;
    auto settings = FastSettings(dir);
    settings.timeout_seconds = 20;
    const Outcome out = RunInVirtualTime(server.Url("/f"), settings);
    EXPECT_FALSE(out.timed_out);
    EXPECT_FALSE(out.complete());
    EXPECT_EQ(out.downloaded, kSize - 32768);
    int asked = 0;
    for (const auto& r : server.Requests()) {
      asked += RangeStart(r) == 65536 ? 1 : 0;
    }
    EXPECT_EQ(asked, 1) << "a given-up range is not asked again";
    // The state file claims the other pieces only.
    const auto record = dl::decode_state_record(ReadFileBytes(dir / "file.cfg"));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(static_cast<unsigned char>(record->bitfield[0]), 0xF3);  // pieces 4 and 5 missing
  }
}

TEST(MultiDownload, ProbeFailuresEndTheStart) {
  for (int status : {404, 503}) {
    SCOPED_TRACE(status);
    TestServer server;
    server.Route("/f", Status(status));
    TempDir dir;
    boost::asio::io_context io;
    dl::multi_download download(io);
    const Outcome out = RunDownload(download, io, server.Url("/f"), FastSettings(dir));
    EXPECT_TRUE(out.start_failed());
    EXPECT_TRUE(dl::is_http_error(out.start_error, status)) << out.start_error.message();
    EXPECT_FALSE(std::filesystem::exists(dir / "file.tmp"));
  }
}

// A stop that comes while the probe waits for its answer ends the start at once, before
// anything is launched.
TEST(MultiDownload, AStopWhileProbingEndsTheStart) {
  TestServer server;
  Reply slow = Body(1000);
  slow.headerDelay = std::chrono::seconds(30);
  server.Route("/f", slow);
  TempDir dir;
  boost::asio::io_context io;
  dl::multi_download download(io);
  const Outcome out = RunDownload(download, io, server.Url("/f"), FastSettings(dir), {},
                                  std::chrono::milliseconds(300));
  EXPECT_TRUE(out.timed_out);
  EXPECT_EQ(out.start_error, boost::asio::error::operation_aborted) << out.start_error.message();
  EXPECT_EQ(server.RequestCount(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir / "file.tmp"));
}

// A server that honours the probe's range but answers later ranges with the whole body would
// put wrong bytes at their offsets; such answers are refused.
TEST(MultiDownload, WholeBodyAnswerToARangeIsRefused) {
  const std::int64_t kSize = 200000;
  TestServer server;
  Serve(server, [](const Request&, int n) { return n < 0 ? Body(kSize) : Body(kSize, false); });
  TempDir dir;
  auto settings = FastSettings(dir);
  settings.timeout_seconds = 20;
  const Outcome out = RunInVirtualTime(server.Url("/f"), settings);
  EXPECT_FALSE(out.timed_out);
  EXPECT_TRUE(out.failure) << "the run must end as failed";
  EXPECT_FALSE(out.complete());
  const std::string data = ReadFileBytes(dir / "file.tmp");
  EXPECT_TRUE(Expected(kSize).compare(0, data.size(), data) == 0) << "wrong bytes were written";
  // Only the probe's own range is in place: its reads stop at the range's end.
  EXPECT_EQ(out.downloaded, 32768);
}

// Only a proper end completes a body: close_notify, a chunked terminator or a complete
// Content-Length. A TLS line cut without close_notify, or a length that is not one plain
// decimal number, never makes a download complete.
TEST(MultiDownload, OnlyAProperEndCompletesABody) {
  const std::int64_t kSize = 5000;
  Reply whole = Body(kSize, false);
  whole.framing = Framing::kNone;
  whole.keepAlive = false;
  Reply cut = whole;
  cut.dropAfterBodyBytes = 1000;
  // A header of its own and 1000 body bytes, then the server closes.
  const auto with_lengths = [](const std::string& lines) {
    Reply r;
    r.raw = "HTTP/1.1 200 OK\r\n" + lines + "Connection: close\r\n\r\n" + Expected(1000);
    r.keepAlive = false;
    return r;
  };
  const struct {
    const char* name;
    bool tls;
    Reply reply;
    bool start_fails;
    bool complete;
  } cases[] = {
      {"TLS, no length, closed with close_notify", true, whole, false, true},
      {"TLS, no length, cut without close_notify", true, cut, false, false},
      {"Content-Length -5", false, with_lengths("Content-Length: -5\r\n"), true, false},
      {"Content-Length 1e30", false, with_lengths("Content-Length: 1e30\r\n"), true, false},
      {"two Content-Lengths", false,
       with_lengths("Content-Length: 1000\r\nContent-Length: 5000\r\n"), true, false},
      {"the same Content-Length twice", false,
       with_lengths("Content-Length: 1000\r\nContent-Length: 1000\r\n"), false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server(c.tls ? TestServer::Tls::kTrusted : TestServer::Tls::kOff);
    server.Route("/f", c.reply);
    TempDir dir;
    boost::asio::io_context io;
    dl::multi_download download(io);
    auto settings = FastSettings(dir);
    settings.ca_file = TestServer::CaFile();
    const Outcome out = RunDownload(download, io, server.Url("/f"), settings);
    EXPECT_EQ(out.start_failed(), c.start_fails) << out.start_error.message();
    EXPECT_EQ(out.complete(), c.complete) << out.downloaded << " of " << out.total;
    EXPECT_FALSE(out.timed_out);
  }
}

// Servers that never give the missing ranges: every answer an error, answers that do not fit
// the request, or a trickle far below any useful speed. The run ends by itself as failed
// (the watchdog is only a net), keeps its state for a resume, and what it wrote is right.
TEST(MultiDownload, NoProgressEndsTheRunAsFailed) {
  const std::int64_t kSize = 300000;
  Reply trickle = Body(kSize);
  trickle.rateLimit = 100;
  Reply one_byte = Body(kSize);  // renewed at once each time, but never worth it
  one_byte.rangeCap = 1;
  one_byte.keepAlive = false;
  Reply no_content_range = Body(kSize, false);  // the file's first bytes, whatever was asked
  no_content_range.status = 206;
  const struct {
    const char* name;
    Reply range_answer;
  } cases[] = {
      {"503 for ever", Status(503)},
      {"200 to a range", Body(kSize, false)},
      {"206 without Content-Range", no_content_range},
      {"a trickle", trickle},
      {"one byte per answer, then close", one_byte},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    Serve(server, [&c](const Request&, int n) {
      Reply probe = Body(kSize);
      probe.stallAfterBodyBytes = 20000;
      return n < 0 ? probe : c.range_answer;
    });
    TempDir dir;
    auto settings = FastSettings(dir);
    settings.timeout_seconds = 20;
    const Outcome out = RunInVirtualTime(server.Url("/f"), settings);
    EXPECT_FALSE(out.timed_out);
    EXPECT_FALSE(out.complete());
    EXPECT_TRUE(out.failure) << "the run must end as failed";
    EXPECT_TRUE(std::filesystem::exists(dir / "file.cfg"));
    // Every byte is the right one or a hole between ranges that arrived.
    const std::string data = ReadFileBytes(dir / "file.tmp");
    const std::string expected = Expected(kSize);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
      wrong += data[i] != expected[i] && data[i] != 0 ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0u) << "wrong bytes were written";
  }
}

// A machine that loses power keeps only the data that was synced. A stopped run: the state
// file is written after the data it claims reached the disk, so every piece it claims is
// there afterwards. A complete run, also one shorter than a tick: every byte is on the
// device before it ends, since its caller renames the data file next.
TEST(MultiDownload, PowerCutKeepsOnlySyncedData) {
  const std::int64_t kSize = 1 << 20;
  const struct {
    const char* name;
    bool stopped;
    std::chrono::milliseconds tick;
  } cases[] = {
      {"stopped", true, std::chrono::milliseconds(100)},
      {"complete", false, std::chrono::milliseconds(100)},
      {"complete within one tick", false, std::chrono::hours(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    Serve(server, [](const Request&, int) {
      Reply r = Body(kSize);
      r.rateLimit = 512 * 1024;
      return r;
    });
    TempDir dir;
    boost::asio::io_context io;
    dl::multi_download download(io);
    auto settings = FastSettings(dir);
    settings.tick_interval = c.tick;
    settings.storage_factory = [] { return std::make_unique<dltest::power_cut_storage>(); };
    std::function<bool(dl::multi_download&)> stop_when;
    if (c.stopped) {
      stop_when = [](dl::multi_download& d) { return d.downloaded_bytes() >= 500000; };
    }
    const Outcome out = RunDownload(download, io, server.Url("/f"), settings, stop_when);
    ASSERT_FALSE(out.timed_out);
    ASSERT_EQ(out.complete(), !c.stopped);
    if (c.stopped) {
      EXPECT_GT(ClaimedPiecesOnDisk(dir, kSize), 0);
    } else {
      EXPECT_TRUE(ReadFileBytes(dir / "file.tmp") == Expected(kSize)) << "unsynced bytes lost";
    }
  }
}

// What a crash (a kill, a power cut) at any moment of a run leaves: the state record as it
// is on disk and the data that reached the device. Sampled all through the run, the record
// never claims a byte the device lacks, and it trails the bytes written by little: records
// follow the syncs, not the tick (which never comes here), and a device slower than the
// network holds the connections back instead of falling ever further behind.
TEST(MultiDownload, ACrashCostsLittleAndTheRecordNeverOverClaims) {
  const std::int64_t kSize = 3 << 20;
  const struct {
    const char* name;
    std::int64_t device_rate;  // bytes per second; -1: as fast as the disk
    std::int64_t server_rate;  // per connection
    std::int64_t floor;        // unsynced bytes that never hold the connections back
  } cases[] = {
      {"a fast device", -1, 512 * 1024, 32 << 20},
      {"a device slower than the network", 512 * 1024, 1 << 20, 64 * 1024},
  };
  // Far below what piles up without the mend (the whole file without a tick; two thirds of
  // it where the device takes a third of the network's rate), far above one second of the
  // device and the pieces and buffers on their way.
  const std::int64_t kMaxLag = 5 << 18;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    Serve(server, [&c](const Request&, int) {
      Reply r = Body(kSize);
      r.rateLimit = c.server_rate;
      return r;
    });
    TempDir dir;
    boost::asio::io_context io;
    dl::multi_download download(io);
    auto settings = FastSettings(dir);
    settings.tick_interval = std::chrono::hours(1);
    settings.unsynced_floor_bytes = c.floor;
    settings.storage_factory = [&c] {
      return std::make_unique<dltest::power_cut_storage>(c.device_rate);
    };
    std::int64_t max_lag = 0;
    int samples = 0;
    const Outcome out = RunDownload(
        download, io, server.Url("/f"), settings,
        [&](dl::multi_download& d) {
          const std::int64_t written = d.downloaded_bytes();
          const int pieces = ClaimedPiecesOnDisk(dir, kSize, false);
          max_lag = std::max(max_lag, written - std::max(pieces, 0) * 16384);
          ++samples;
          return false;
        },
        std::chrono::seconds(30));
    ASSERT_FALSE(out.timed_out);
    EXPECT_TRUE(out.complete()) << out.downloaded << " of " << out.total;
    EXPECT_TRUE(ReadFileBytes(dir / "file.tmp") == Expected(kSize));
    EXPECT_GT(samples, 10);
    EXPECT_LE(max_lag, kMaxLag) << "a crash would cost too much";
  }
}

// Two runs on the same files: the second is refused before its probe and changes nothing,
// and the first ends with the exact file.
TEST(MultiDownload, ASecondRunOnTheSameFilesIsRefused) {
  const std::int64_t kSize = 1 << 20;
  TestServer server;
  Serve(server, [](const Request&, int) {
    Reply r = Body(kSize);
    r.rateLimit = 256 * 1024;
    return r;
  });
  TempDir dir;
  boost::asio::io_context io;
  dl::multi_download first(io);
  std::atomic<bool> checked{false};
  const Outcome out =
      RunDownload(first, io, server.Url("/f"), FastSettings(dir), [&](dl::multi_download& d) {
        if (checked.load() || d.downloaded_bytes() < 200000) {
          return false;
        }
        boost::asio::io_context other_io;
        dl::multi_download second(other_io);
        const Outcome refused = RunDownload(second, other_io, server.Url("/f"), FastSettings(dir));
        EXPECT_TRUE(refused.start_failed());
        EXPECT_EQ(refused.start_error, dl::http_errc::download_in_use)
            << refused.start_error.message();
        checked = true;
        return false;
      });
  EXPECT_TRUE(checked.load());
  EXPECT_TRUE(out.complete()) << out.downloaded << " of " << out.total;
  EXPECT_TRUE(ReadFileBytes(dir / "file.tmp") == Expected(kSize));
  int probes = 0;
  for (const auto& r : server.Requests()) {
    probes += r.Header("Range") == "bytes=0-" ? 1 : 0;
  }
  EXPECT_EQ(probes, 1) << "the second run probed";
}

// Stopped in the middle, then started again: the second run asks only for what the state
// file does not claim, and the file comes out exact.
TEST(MultiDownload, StopThenResumeAsksOnlyForMissingPieces) {
  const std::int64_t kSize = 1 << 20;
  TestServer server;
  Serve(server, [](const Request&, int) {
    Reply r = Body(kSize);
    r.rateLimit = 512 * 1024;
    return r;
  });
  TempDir dir;
  boost::asio::io_context io;
  auto download = std::make_unique<dl::multi_download>(io);
  const auto settings = FastSettings(dir);
  const Outcome first =
      RunDownload(*download, io, server.Url("/f"), settings,
                  [](dl::multi_download& d) { return d.downloaded_bytes() >= 300000; });
  ASSERT_FALSE(first.start_failed());
  ASSERT_FALSE(first.timed_out);
  ASSERT_FALSE(first.complete());
  const auto record = dl::decode_state_record(ReadFileBytes(dir / "file.cfg"));
  ASSERT_TRUE(record.has_value());
  dl::range_map present;
  present.reset(kSize);
  present.from_bitfield(record->bitfield, record->piece_num, record->piece_size);
  ASSERT_GT(present.covered_bytes(), 0);
  // Whatever the state file claims is on disk.
  EXPECT_GT(ClaimedPiecesOnDisk(dir, kSize), 0);
  const std::string expected = Expected(kSize);

  const std::size_t before = server.RequestCount();
  download = std::make_unique<dl::multi_download>(io);
  const Outcome second = RunDownload(*download, io, server.Url("/f"), settings);
  ASSERT_TRUE(second.complete()) << second.downloaded << " of " << second.total;
  EXPECT_TRUE(ReadFileBytes(dir / "file.tmp") == expected);

  // Every range asked for in the second run lies in the gaps; together they cover them.
  const auto requests = server.Requests();
  dl::range_map asked;
  asked.reset(kSize);
  for (std::size_t i = before; i < requests.size(); ++i) {
    const std::string value = requests[i].Header("Range");
    if (value == "bytes=0-") {
      continue;  // the probe
    }
    const auto dash = value.find('-');
    const std::int64_t from = std::stoll(value.substr(6));
    const std::int64_t to = std::stoll(value.substr(dash + 1));
    for (std::int64_t piece = from / 16384; piece <= to / 16384; ++piece) {
      EXPECT_EQ(present.to_bitfield(16384)[piece / 8] & (0x80 >> (piece % 8)), 0)
          << value << " asks for a piece that is present";
    }
    asked.add({from, to + 1});
  }
  EXPECT_EQ(asked.covered_bytes() + present.covered_bytes(), kSize);
}

// A version of the file as the server names it: its bytes, ETag and Last-Modified date.
Reply Version(std::int64_t size, std::uint64_t seed) {
  Reply r = testserver::Generated(size, seed, true);
  r.headers = {{"ETag", "\"v" + std::to_string(seed) + "\""},
               {"Last-Modified", "Tue, 15 Dec 2026 10:00:0" + std::to_string(seed % 10) + " GMT"}};
  return r;
}

// A file replaced on the server by another of the same size never ends as a mix of the two.
// Between runs: the resumed run sees another validator and starts afresh. Within a run: a
// range answer of another version ends the run as source_changed, without a state file,
// whether the server sends the other bytes as asked or, honouring If-Range, the whole file.
TEST(MultiDownload, AFileChangedOnTheServerIsNeverMixed) {
  const std::int64_t kSize = 1 << 20;
  {
    SCOPED_TRACE("between runs");
    TestServer server;
    Reply first = Version(kSize, kSeed);
    first.rateLimit = 512 * 1024;
    server.Route("/f", first);
    TempDir dir;
    boost::asio::io_context io;
    auto download = std::make_unique<dl::multi_download>(io);
    const Outcome stopped =
        RunDownload(*download, io, server.Url("/f"), FastSettings(dir),
                    [](dl::multi_download& d) { return d.downloaded_bytes() >= 300000; });
    ASSERT_FALSE(stopped.complete());
    ASSERT_GT(ClaimedPiecesOnDisk(dir, kSize), 0);
    server.Route("/f", Version(kSize, kSeed + 1));
    download = std::make_unique<dl::multi_download>(io);
    const Outcome second = RunDownload(*download, io, server.Url("/f"), FastSettings(dir));
    EXPECT_TRUE(second.complete()) << second.downloaded << " of " << second.total;
    EXPECT_TRUE(dltest::SameAsGenerated(dir / "file.tmp", kSeed + 1, kSize));
  }
  for (const bool honours_if_range : {false, true}) {
    SCOPED_TRACE(honours_if_range ? "within a run, If-Range honoured" : "within a run");
    TestServer server;
    Serve(server, [honours_if_range](const Request& r, int n) {
      if (n < 6) {
        return Version(kSize, kSeed);
      }
      Reply changed = Version(kSize, kSeed + 1);
      changed.honourRange = !(honours_if_range && r.HasHeader("If-Range"));
      return changed;
    });
    TempDir dir;
    auto settings = FastSettings(dir);
    settings.connection_count = 2;
    boost::asio::io_context io;
    dl::multi_download download(io);
    const Outcome out = RunDownload(download, io, server.Url("/f"), settings);
    EXPECT_FALSE(out.timed_out);
    EXPECT_EQ(out.failure, dl::http_errc::source_changed) << out.failure.message();
    EXPECT_FALSE(std::filesystem::exists(dir / "file.cfg"));
    for (const auto& r : server.Requests()) {
      if (r.Header("Range") != "bytes=0-") {
        EXPECT_EQ(r.Header("If-Range"), "\"v7\"") << r.Header("Range");
      }
    }
  }
}

// A state file that claims every piece: the probe is the only request.
TEST(MultiDownload, CompleteStateFileDownloadsNothing) {
  const std::int64_t kSize = 100000;
  TestServer server;
  Serve(server, [](const Request&, int) { return Body(kSize); });
  TempDir dir;
  WriteFileBytes(dir / "file.tmp", Expected(kSize));
  dl::state_record record{"\xFE", kSize, server.Url("/f"), 7, 16384, ""};
  WriteFileBytes(dir / "file.cfg", dl::encode_state_record(record));
  boost::asio::io_context io;
  dl::multi_download download(io);
  const Outcome out = RunDownload(download, io, server.Url("/f"), FastSettings(dir));
  EXPECT_TRUE(out.complete());
  EXPECT_EQ(server.RequestCount(), 1u);
  EXPECT_TRUE(ReadFileBytes(dir / "file.tmp") == Expected(kSize));
}

// State files that cannot be trusted are discarded and the download starts afresh; a longer
// leftover data file is cut to the size. The server names the version "v7".
TEST(MultiDownload, UntrustedStateStartsAfresh) {
  const std::int64_t kSize = 100000;
  struct Case {
    const char* name;
    std::function<std::string(const std::string& url)> state;
    bool data_file;
  };
  const auto record = [](std::string bits, std::int64_t size, std::string url,
                         std::string validator = "") {
    const std::int64_t pieces = (size + 16383) / 16384;
    return dl::encode_state_record(
        {std::move(bits), size, std::move(url), pieces, 16384, std::move(validator)});
  };
  const std::vector<Case> cases = {
      {"garbage", [](const std::string&) { return "this is not a state record"; }, true},
      {"truncated record",
       [&](const std::string& url) { return record("\xFE", kSize, url).substr(0, 30); }, true},
      {"another size", [&](const std::string& url) { return record("\xFF\xF0", 200000, url); },
       true},
      {"claims pieces the data file lacks",
       [&](const std::string& url) { return record("\xFE", kSize, url); }, false},
      {"another address",
       [&](const std::string& url) { return record("\xFE", kSize, url + "-other"); }, true},
      {"another version",
       [&](const std::string& url) { return record("\xFE", kSize, url, "\"v6\""); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    Serve(server, [](const Request&, int) { return Version(kSize, kSeed); });
    TempDir dir;
    if (c.data_file) {
      WriteFileBytes(dir / "file.tmp", std::string(kSize + 5000, 'x'));
    }
    WriteFileBytes(dir / "file.cfg", c.state(server.Url("/f")));
    boost::asio::io_context io;
    dl::multi_download download(io);
    const Outcome out = RunDownload(download, io, server.Url("/f"), FastSettings(dir));
    EXPECT_TRUE(out.complete());
    EXPECT_TRUE(ReadFileBytes(dir / "file.tmp") == Expected(kSize));
    EXPECT_GT(server.RequestCount(), 1u);
  }
}

// A full disk ends the run with the device's error, and the state file claims exactly the
// pieces that reached the file: 100000 bytes in 16 KiB pieces with room for six pieces give
// the bitfield byte 0xFC.
TEST(MultiDownload, FullDiskEndsWithErrorAndTruthfulState) {
  const std::int64_t kSize = 100000;
  TestServer server;
  Serve(server, [](const Request&, int) { return Body(kSize); });
  TempDir dir;
  boost::asio::io_context io;
  dl::multi_download download(io);
  auto settings = FastSettings(dir);
  settings.connection_count = 1;
  settings.pieces_per_request = 8;
  settings.storage_factory = [] { return std::make_unique<dltest::full_disk_storage>(98304); };
  const Outcome out = RunDownload(download, io, server.Url("/f"), settings);
  EXPECT_FALSE(out.timed_out);
  EXPECT_FALSE(out.complete());
  EXPECT_EQ(out.failure, boost::system::errc::no_space_on_device) << out.failure.message();
  EXPECT_EQ(out.downloaded, 98304);
  const std::string url = server.Url("/f");
  EXPECT_EQ(ReadFileBytes(dir / "file.cfg"),
            "d8:bitfield1:\xFC"
            "9:file_sizei100000e9:final_url" +
                std::to_string(url.size()) + ":" + url +
                "9:piece_numi7e"
                "10:piece_sizei16384ee");
  EXPECT_TRUE(ReadFileBytes(dir / "file.tmp") == Expected(98304));
}

// A connection that stalls with one byte of its range missing asks for exactly that byte.
TEST(MultiDownload, OneByteRangeAfterAStall) {
  const std::int64_t kSize = 40000;
  TestServer server;
  Serve(server, [](const Request&, int n) {
    Reply r = Body(kSize);
    if (n == -1) {
      r.stallAfterBodyBytes = 16383;
    }
    return r;
  });
  TempDir dir;
  auto settings = FastSettings(dir);
  settings.connection_count = 1;
  settings.pieces_per_request = 1;
  settings.timeout_seconds = 20;
  const Outcome out = RunInVirtualTime(server.Url("/f"), settings);
  EXPECT_TRUE(out.complete());
  EXPECT_TRUE(ReadFileBytes(dir / "file.tmp") == Expected(kSize));
  std::vector<std::string> ranges;
  for (const auto& r : server.Requests()) {
    ranges.push_back(r.Header("Range"));
  }
  EXPECT_NE(std::find(ranges.begin(), ranges.end(), "bytes=16383-16383"), ranges.end())
      << ::testing::PrintToString(ranges);
}

// Offsets past 4 GiB: a resumed download of a 5 GiB file whose state claims all but the tail
// fetches the tail into a sparse data file at its true offsets.
TEST(MultiDownload, ResumePastFourGiB) {
  const std::int64_t kSize = (std::int64_t{5} << 30) + 12345;
  const std::int64_t kPiece = 16777216;
  const std::int64_t kPieces = (kSize + kPiece - 1) / kPiece;  // 321
  const std::int64_t kMissingFrom = 319 * kPiece;              // the last two pieces
  TestServer server;
  Serve(server, [](const Request&, int) { return Body(kSize); });
  TempDir dir;
  {
    std::string bits(static_cast<std::size_t>((kPieces + 7) / 8), '\xFF');
    bits[39] = '\xFE';  // pieces 312..318 set, 319 clear
    bits[40] = '\x00';  // piece 320 clear
    WriteFileBytes(dir / "file.cfg",
                   dl::encode_state_record({bits, kSize, server.Url("/f"), kPieces, kPiece, ""}));
    std::filesystem::resize_file((WriteFileBytes(dir / "file.tmp", ""), dir / "file.tmp"),
                                 static_cast<std::uintmax_t>(kMissingFrom));
  }
  boost::asio::io_context io;
  dl::multi_download download(io);
  auto settings = FastSettings(dir);
  settings.piece_size = -1;
  settings.pieces_per_request = 8;
  const Outcome out = RunDownload(download, io, server.Url("/f"), settings);
  ASSERT_TRUE(out.complete()) << out.downloaded << " of " << out.total;
  EXPECT_EQ(std::filesystem::file_size(dir / "file.tmp"), static_cast<std::uintmax_t>(kSize));
  std::ifstream in(dir / "file.tmp", std::ios::binary);
  in.seekg(kMissingFrom);
  std::string tail(static_cast<std::size_t>(kSize - kMissingFrom), '\0');
  in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  EXPECT_TRUE(tail == testserver::GeneratedBytes(kSeed, kMissingFrom, tail.size()));
  for (const auto& r : server.Requests()) {
    const std::int64_t start = RangeStart(r);
    EXPECT_TRUE(start == 0 || start >= kMissingFrom) << r.Header("Range");
  }
}

TEST(EscapeUrl, EscapesUnsafeBytes) {
  EXPECT_EQ(dl::escape_url("http://h/a b`c^d{e|f}g\xc3\xa9?q=1#x"),
            "http://h/a%20b%60c%5ed%7be%7cf%7dg%c3%a9?q=1#x");
}

}  // namespace

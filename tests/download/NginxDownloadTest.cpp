// The downloader against a real server: nginx on 127.0.0.1 over HTTPS with a test CA,
// certificate verification on, eight connections, a 64 MiB file; stopped in the middle and
// resumed, byte-exact.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "download/multi_download.h"
#include "download/state_record.h"
#include "platform/TextConvert.h"
#include "tests/download/DownloadHarness.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::RunProcess;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// Each test skips unless both programs exist at exactly these fixed paths, so nothing is looked up
// on PATH.
constexpr const char* kNginx = "/usr/sbin/nginx";
constexpr const char* kOpenssl = "/usr/bin/openssl";

// Binds a loopback TCP socket to port 0 so the kernel picks an unused port, reads the chosen port
// back with getsockname, then closes the socket. If socket, bind or getsockname fails, it returns
// 0.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    // sin_port is in network byte order, and ntohs turns it into the number written into the
    // listen line and the URL.
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

// A blocking connect to the port on loopback, where success means something is listening. The
// constructor uses it to poll until nginx is up.
bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// Runs a program with its output thrown away and waits for it.
bool Spawn(const std::vector<std::string>& args) {
  const pid_t pid = testing_support::SpawnQuietly(args);
  int status = 0;
  // Success needs all of these: a child was started, the wait reaped that same pid, it exited
  // normally rather than by a signal, and its status was 0. With nginx's default daemon mode the
  // launched process exits after forking the server, so this wait returns while the server keeps
  // running.
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// nginx serving `root` over HTTPS on a free loopback port, with a certificate for 127.0.0.1
// signed by a CA made for the test; stopped (by the pid it wrote) when the object goes.
class Nginx {
 public:
  // Setup failures never throw. Each one is appended to m_error and the later steps still run, so
  // the test can assert that error() is empty and see every message at once.
  Nginx(const std::filesystem::path& dir, const std::filesystem::path& root) : m_dir(dir) {
    // The command goes through /bin/sh so the shell handles the quoted -subj argument. A nonzero
    // exit records the command together with its output.
    const auto run = [&](const std::string& command) {
      const auto r = RunProcess({"/bin/sh", "-c", command});
      if (r.exitCode != 0) {
        m_error += command + ": " + r.out;
      }
    };
    const std::string d = dir.string();
    // -nodes leaves the keys unencrypted so nginx can load them without a passphrase, and -days 2
    // keeps these certificates short-lived.
    run(std::string(kOpenssl) + " req -x509 -newkey rsa:2048 -nodes -keyout " + d +
        "/ca.key -out " + d + "/ca.pem -days 2 -subj '/CN=vexmora test CA'");
    run(std::string(kOpenssl) + " req -newkey rsa:2048 -nodes -keyout " + d + "/server.key -out " +
        d + "/server.csr -subj /CN=127.0.0.1");
    // Hostname checks against an IP address use the subjectAltName IP entry, which is why this
    // extension is added when signing and the common name is not relied on alone.
    WriteFileBytes(dir / "san.ext", "subjectAltName=IP:127.0.0.1\n");
    // -CAcreateserial creates the CA serial file on the spot, so no serial file has to exist
    // before signing.
    run(std::string(kOpenssl) + " x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " +
        d + "/ca.key -CAcreateserial -out " + d + "/server.pem -days 2 -extfile " + d + "/san.ext");
    // The port must be known before the config is written, because the listen line embeds it.
    m_port = FreePort();
    // The pid file, the error log and every temp_path point inside dir, so nginx writes nothing to
    // its built-in default locations.
    std::filesystem::create_directories(dir / "tmp");
    WriteFileBytes(dir / "nginx.conf",
                   "worker_processes 1;\npid " + d + "/nginx.pid;\nerror_log " + d +
                       "/error.log;\nevents { worker_connections 64; }\nhttp {\n"
                       "  access_log off;\n  client_body_temp_path " +
                       d +
                       "/tmp;\n"
                       "  proxy_temp_path " +
                       d + "/tmp;\n  fastcgi_temp_path " + d +
                       "/tmp;\n"
                       "  uwsgi_temp_path " +
                       d + "/tmp;\n  scgi_temp_path " + d +
                       "/tmp;\n"
                       "  server {\n    listen 127.0.0.1:" +
                       std::to_string(m_port) +
                       " ssl;\n"
                       "    ssl_certificate " +
                       d + "/server.pem;\n    ssl_certificate_key " + d +
                       "/server.key;\n    root " + root.string() + ";\n  }\n}\n");
    // Not through RunProcess: the daemon would keep its output pipe open.
    if (!Spawn({kNginx, "-p", d, "-c", d + "/nginx.conf"})) {
      m_error += "nginx did not start: " + ReadFileBytes(dir / "error.log");
    }
    // Polls up to 200 times at 20 ms, about 4 seconds in all, and stops at the first successful
    // connect.
    for (int i = 0; i < 200 && !Accepts(m_port); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last check after the loop. A server that never answered adds this message, possibly on
    // top of the start failure.
    if (!Accepts(m_port)) {
      m_error += "nginx does not answer: " + ReadFileBytes(dir / "error.log");
    }
  }

  // Sends SIGQUIT (graceful shutdown) to the pid recorded in nginx.pid. It then waits up to 100 ×
  // 20 ms = 2 s for nginx to remove that file on exit. With no pid file, nothing is signalled.
  ~Nginx() {
    const std::string pid = ReadFileBytes(m_dir / "nginx.pid");
    if (!pid.empty() && std::stoi(pid) > 0) {
      ::kill(std::stoi(pid), SIGQUIT);
      for (int i = 0; i < 100 && std::filesystem::exists(m_dir / "nginx.pid"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  }

  // Empty only when every setup step succeeded.
  const std::string& error() const { return m_error; }
  std::string Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(m_port) + path;
  }
  // Passed as the downloader's ca_file so that certificate verification trusts this server.
  std::string CaFile() const { return (m_dir / "ca.pem").string(); }

 private:
  std::filesystem::path m_dir;
  int m_port = 0;
  std::string m_error;
};

// Downloads until at least 20 MiB has arrived and stops, then checks the saved state record. It
// resumes with the same object and settings and compares the finished file with the source bytes.
TEST(NginxDownload, HttpsEightConnectionsStopAndResumeByteExact) {
  if (!std::filesystem::exists(kNginx) || !std::filesystem::exists(kOpenssl)) {
    GTEST_SKIP() << "nginx or openssl is not installed (scripts/install-deps.sh)";
  }
  TempDir dir;
  // nginx's workers may run as another user.
  std::filesystem::permissions(
      dir.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                      std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                      std::filesystem::perms::others_exec);
  std::filesystem::create_directories(dir / "www");
  // 64 MiB plus 4321 bytes, so the size is not a multiple of the piece size. Since 4321 = 8 × 540
  // + 1, the fill loop writes whole 8-byte words only, and the final byte stays '\0'.
  const std::size_t kSize = (std::size_t{64} << 20) + 4321;
  std::string content(kSize, '\0');
  // The fixed seed makes the content the same on every run, and random bytes make any misplaced
  // piece show up as a mismatch.
  std::mt19937_64 rng(64);
  for (std::size_t i = 0; i + 8 <= kSize; i += 8) {
    const std::uint64_t v = rng();
    std::memcpy(&content[i], &v, 8);
  }
  WriteFileBytes(dir / "www" / "setup.bin", content);
  // Created after the file exists. It lives until the end of the test, so the server runs through
  // both downloads.
  Nginx nginx(dir.path(), dir / "www");
  ASSERT_EQ(nginx.error(), "");

  dl::download_settings settings;  // what the setup's task layer uses
  settings.connection_count = 8;
  settings.timeout_seconds = 20;
  settings.pieces_per_request = 8;
  settings.use_stored_url = false;
  settings.verify_certificate = true;
  settings.ca_file = nginx.CaFile();
  // The .tmp file receives the data and the .cfg file holds the state record that is decoded
  // below.
  settings.data_file = platform::Utf8ToWide((dir / "setup.bin.tmp").string());
  settings.state_file = platform::Utf8ToWide((dir / "setup.bin.cfg").string());

  boost::asio::io_context io;
  dl::multi_download download(io);
  // Stops once 20 MiB of the roughly 64 MiB (about 31%) has arrived, which leaves most of the file
  // for the resume. Both runs have a 120 s limit.
  const auto first = dltest::RunDownload(
      download, io, nginx.Url("/setup.bin"), settings,
      [](dl::multi_download& d) { return d.downloaded_bytes() >= (20 << 20); },
      std::chrono::seconds(120));
  ASSERT_FALSE(first.start_failed()) << first.start_error.message();
  ASSERT_FALSE(first.timed_out);
  // If the download finished before the stop took effect, the resume would not be tested, so this
  // counts as a failure.
  ASSERT_FALSE(first.complete()) << "the stop came too late to test a resume";
  const auto record = dl::decode_state_record(ReadFileBytes(dir / "setup.bin.cfg"));
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->file_size, static_cast<std::int64_t>(kSize));
  // Worked: (67,108,864 + 4,321) / 2048 ≈ 32,770.1. That is above 32,768, so the next power of two
  // is 65,536.
  EXPECT_EQ(record->piece_size, 65536);  // the size / 2048 rounded up to a power of two

  // Reuses the same multi_download, io_context and state file with no stop condition. The test
  // expects the run to continue from the record written by the first run and finish.
  const auto second = dltest::RunDownload(download, io, nginx.Url("/setup.bin"), settings, {},
                                          std::chrono::seconds(120));
  ASSERT_TRUE(second.complete()) << second.downloaded << " of " << second.total << " "
                                 << second.start_error.message();
  // EXPECT_TRUE on the comparison, rather than EXPECT_EQ, keeps gtest from printing two 64 MiB
  // strings when they differ.
  EXPECT_TRUE(ReadFileBytes(dir / "setup.bin.tmp") == content) << "the file differs";
}

// A certificate that the trust anchors do not vouch for fails the probe.
TEST(NginxDownload, UnverifiedCertificateIsRefused) {
  if (!std::filesystem::exists(kNginx) || !std::filesystem::exists(kOpenssl)) {
    GTEST_SKIP() << "nginx or openssl is not installed (scripts/install-deps.sh)";
  }
  TempDir dir;
  std::filesystem::permissions(
      dir.path(), std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
      std::filesystem::perm_options::add);
  std::filesystem::create_directories(dir / "www");
  WriteFileBytes(dir / "www" / "f", "hello");
  Nginx nginx(dir.path(), dir / "www");
  ASSERT_EQ(nginx.error(), "");
  // Unlike the first test, no ca_file is assigned here, so the server's test CA is not among the
  // trust anchors.
  dl::download_settings settings = dltest::FastSettings(dir);
  boost::asio::io_context io;
  dl::multi_download download(io);
  const auto out = dltest::RunDownload(download, io, nginx.Url("/f"), settings);
  EXPECT_TRUE(out.start_failed());
  // A refused probe must leave no data file at this path.
  EXPECT_FALSE(std::filesystem::exists(dir / "file.tmp"));
}

}  // namespace

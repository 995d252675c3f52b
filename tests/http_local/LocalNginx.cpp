/*
 * Starts a private nginx for tests. MakeCertificates creates a CA and a localhost server
 * certificate with openssl in the fixture's temporary folder. The constructor then writes a
 * configuration with one plain and one TLS server on free loopback ports, spawns nginx in the
 * foreground and polls until both ports accept. Any failing step leaves m_pid at -1, which
 * Running() reports. The destructor terminates and reaps the process. Reads of the access log poll
 * the file, because a line is written only after the response.
 */
#include "tests/http_local/LocalNginx.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/support/Process.h"

extern char** environ;

namespace testing_support {
namespace {

// Three openssl runs in order: a self-signed CA marked CA:TRUE, then a server key and signing
// request for CN=localhost, then that request signed by the CA with the subjectAltName from
// ext.cnf. The && chain stops at the first nonzero exit.
bool MakeCertificates(const std::filesystem::path& dir) {
  const std::string d = dir.string() + "/";
  WriteFileBytes(dir / "ext.cnf", "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
  const std::string openssl = "/usr/bin/openssl";
  const std::string curve = "ec_paramgen_curve:prime256v1";
  return RunProcess({openssl,   "req",
                     "-x509",   "-newkey",
                     "ec",      "-pkeyopt",
                     curve,     "-nodes",
                     "-keyout", d + "ca.key",
                     "-out",    d + "ca.pem",
                     "-days",   "2",
                     "-subj",   "/CN=vexmora test CA",
                     "-addext", "basicConstraints=critical,CA:TRUE",
                     "-addext", "keyUsage=critical,keyCertSign,cRLSign"})
                 .exitCode == 0 &&
         RunProcess({openssl, "req", "-newkey", "ec", "-pkeyopt", curve, "-nodes", "-keyout",
                     d + "server.key", "-out", d + "server.csr", "-subj", "/CN=localhost"})
                 .exitCode == 0 &&
         RunProcess({openssl, "x509", "-req", "-in", d + "server.csr", "-CA", d + "ca.pem",
                     "-CAkey", d + "ca.key", "-CAcreateserial", "-out", d + "server.pem", "-days",
                     "2", "-extfile", d + "ext.cnf"})
                 .exitCode == 0;
}

}  // namespace

// A fresh socket is made on each call. connect succeeds only when something is listening on the
// port.
bool LoopbackAccepts(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// Binding to port 0 yields an ephemeral port. The socket is closed at once, so the port is free
// only at that moment, and another process may take it before nginx binds.
std::uint16_t FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

LocalNginx::LocalNginx() {
  if (!MakeCertificates(m_dir.path())) {
    return;
  }
  m_plainPort = FreeLoopbackPort();
  m_tlsPort = FreeLoopbackPort();
  const std::string d = m_dir.str() + "/";
  std::filesystem::create_directories(m_dir / "tmp");
  std::filesystem::create_directories(Root());
  // "daemon off" and "master_process off" keep nginx a single foreground process, so the spawned
  // pid is the one to signal and wait for. The pid file, the logs and every temporary path point
  // into the fixture folder, so nothing is written elsewhere.
  const std::string conf =
      "daemon off;\nmaster_process off;\npid " + d + "nginx.pid;\nerror_log " + d +
      "error.log;\nevents { worker_connections 64; }\nhttp {\n"
      "  log_format plain '$scheme \"$request\" $status $body_bytes_sent';\n"
      "  access_log " +
      d +
      "access.log plain;\n"
      "  client_body_temp_path " +
      d + "tmp/body;\n  proxy_temp_path " + d +
      "tmp/proxy;\n"
      "  fastcgi_temp_path " +
      d + "tmp/fcgi;\n  uwsgi_temp_path " + d +
      "tmp/uwsgi;\n"
      "  scgi_temp_path " +
      d +
      "tmp/scgi;\n"
      "  types { text/html html; }\n  default_type application/octet-stream;\n"
      "  ssi on;\n  root " +
      d +
      "www;\n"
      "  server {\n    listen 127.0.0.1:" +
      std::to_string(m_plainPort) +
      ";\n"
      "    location = /moved { return 301 /file.bin; }\n"
      "    location = /loop { return 302 /loop; }\n  }\n"
      "  server {\n    listen 127.0.0.1:" +
      std::to_string(m_tlsPort) +
      " ssl;\n"
      "    ssl_certificate " +
      d + "server.pem;\n    ssl_certificate_key " + d +
      "server.key;\n"
      "    location = /moved { return 301 /file.bin; }\n"
      "    location = /down { return 302 http://localhost/file.bin; }\n  }\n}\n";
  WriteFileBytes(m_dir / "nginx.conf", conf);
  // -p sets the prefix to the fixture folder, and -c points at the configuration written just
  // above.
  std::vector<std::string> args = {"/usr/sbin/nginx", "-p", d, "-c", d + "nginx.conf"};
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // On a spawn failure m_pid stays -1, and Running() is false.
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    return;
  }
  m_pid = pid;
  // At most 250 checks, 20 ms apart, about 5 s in all, until both servers accept.
  for (int i = 0; i < 250 && !(LoopbackAccepts(m_plainPort) && LoopbackAccepts(m_tlsPort)); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // If either port still refuses, nginx is killed and reaped, and m_pid is reset so the fixture
  // reports that it is not running.
  if (!LoopbackAccepts(m_plainPort) || !LoopbackAccepts(m_tlsPort)) {
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }
}

LocalNginx::~LocalNginx() {
  // Only a process that came up is stopped. After a failed start there is nothing to wait for.
  if (m_pid > 0) {
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
  }
}

std::string LocalNginx::AccessLog() const {
  return ReadFileBytes(m_dir / "access.log");
}

// At most 150 reads, 20 ms apart, about 3 s in all. Each read counts the newlines after `offset`.
// When time runs out, whatever is there is returned. A log shorter than `offset` yields an empty
// string.
std::string LocalNginx::AccessLogSince(std::size_t offset, std::size_t lines) const {
  std::string text;
  for (int i = 0; i < 150; ++i) {
    text = AccessLog();
    text = text.size() > offset ? text.substr(offset) : std::string();
    if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return text;
}

void LocalNginx::Put(std::string_view name, std::string_view bytes) const {
  WriteFileBytes(Root() / name, bytes);
}

}  // namespace testing_support

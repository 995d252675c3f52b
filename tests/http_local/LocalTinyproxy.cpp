/*
 * Runs tinyproxy as a private child process. The constructor writes a configuration for a free
 * loopback port, spawns the program and waits until the port accepts. It retries with a new port,
 * up to five attempts, when the child exits early. m_pid stays -1 when the program is missing or
 * never came up, and the destructor terminates and reaps only a running child.
 */
#include "tests/http_local/LocalTinyproxy.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "tests/http_local/LocalNginx.h"
#include "tests/support/Process.h"

namespace testing_support {
bool LocalTinyproxy::Installed() {
  // The proxy counts as installed only if its fixed path is executable by this process.
  return ::access(kProgram, X_OK) == 0;
}

LocalTinyproxy::LocalTinyproxy(std::string user, std::string password)
    : m_user(std::move(user)), m_password(std::move(password)) {
  if (!Installed()) {
    return;
  }
  // Another program may take the free port first: then a few more tries.
  for (int attempt = 0; attempt < 5 && m_pid < 0; ++attempt) {
    m_port = FreeLoopbackPort();
    std::string conf = "Port " + std::to_string(m_port) +
                       "\nListen 127.0.0.1\nTimeout 60\nMaxClients 64\nAllow 127.0.0.1\n"
                       "DisableViaHeader Yes\nLogLevel Connect\nLogFile \"" +
                       (m_dir / "tinyproxy.log").string() + "\"\n";
    if (!m_user.empty()) {
      // A BasicAuth line is added only when a user is given. Otherwise the proxy asks for no
      // credentials.
      conf += "BasicAuth " + m_user + " " + m_password + "\n";
    }
    WriteFileBytes(m_dir / "tinyproxy.conf", conf);
    pid_t pid =
        testing_support::SpawnQuietly({kProgram, "-d", "-c", (m_dir / "tinyproxy.conf").string()});
    if (pid < 0) {
      return;
    }
    bool up = false;
    // At most 250 checks, 20 ms apart, about 5 s in all. With WNOHANG, waitpid returns the pid
    // only once the child has exited.
    for (int i = 0; i < 250 && !up; ++i) {
      if (::waitpid(pid, nullptr, WNOHANG) == pid) {
        pid = -1;  // it ended: most likely the port was taken
        break;
      }
      up = LoopbackAccepts(m_port);
      if (!up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    // A child that neither exited nor accepted in time is killed and reaped before the next
    // attempt.
    if (up) {
      m_pid = pid;
    } else if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
}

LocalTinyproxy::~LocalTinyproxy() {
  if (m_pid > 0) {
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
  }
}

std::string LocalTinyproxy::Url(bool withCredentials) const {
  const std::string credentials =
      withCredentials && !m_user.empty() ? m_user + ":" + m_password + "@" : "";
  return "http://" + credentials + "127.0.0.1:" + std::to_string(m_port);
}

std::string LocalTinyproxy::Log() const {
  return ReadFileBytes(m_dir / "tinyproxy.log");
}

}  // namespace testing_support

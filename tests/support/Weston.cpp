/*
 * Starts weston as a child process in a private runtime folder and polls for its socket. Running
 * turns true only once the socket appears, and the destructor terminates and reaps any child still
 * recorded in m_pid.
 */
#include "tests/support/Weston.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace testing_support {

// XDG_RUNTIME_DIR is expected to be private to its user, so the folder gets mode 0700.
Weston::Weston() {
  ::chmod(m_runtime.str().c_str(), 0700);
  const std::string socket = Socket();
  m_pid = ::fork();
  if (m_pid == 0) {
    ::setenv("XDG_RUNTIME_DIR", m_runtime.str().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("DISPLAY");
    const int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, STDOUT_FILENO);
    ::dup2(devnull, STDERR_FILENO);
    const std::string socketArg = "--socket=" + socket;
    ::execlp("weston", "weston", "--backend=headless-backend.so", "--shell=desktop-shell.so",
             "--idle-time=0", "--no-config", socketArg.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (m_pid < 0) {
    return;
  }
  // Bounded wait for the socket; a weston that cannot start ends early.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::filesystem::exists(m_runtime / socket)) {
      m_running = true;
      return;
    }
    // A child that has already exited is reaped here; m_pid becomes -1 so the destructor neither
    // signals nor waits on it.
    if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
      m_pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Weston::~Weston() {
  if (m_pid > 0) {
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
  }
}

}  // namespace testing_support

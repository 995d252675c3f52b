// vexmora-fetch [--connections N] [--ca-file FILE] [--log]
//               [--proxy URL [--proxy-credentials FILE] | --no-proxy] URL [URL...] OUTPUT
//
// --proxy takes an HTTP proxy ("http://[user:password@]host:port") for every request of
// the run; --no-proxy connects directly. Without either, the setup's own decision holds:
// the desktop's proxy settings, else https_proxy / http_proxy / all_proxy and no_proxy.
// A password in the --proxy address is blanked in the argument list once read; the
// environment's proxy variables and --proxy-credentials (a file holding "user:password")
// keep it out of the argument list altogether.
//
// Every URL is an address of the same file; the first is the primary, the others are its
// mirrors, used beside it and in its place when it fails.
//
// Downloads URL to OUTPUT through the setup's download driver: the data goes to
// OUTPUT.tmp, the resume state to OUTPUT.cfg, and on completion OUTPUT.tmp becomes OUTPUT.
// An interrupted run (Ctrl+C, a kill, a failure) resumes when started again with the same
// arguments. Progress goes to standard error: a bar on a terminal, plain lines otherwise.
// A failure ends with one line, "vexmora-fetch: failed: <reason>" (dl::describe); a run
// started while another one downloads to the same OUTPUT is refused so at once (status 7)
// and changes nothing. The diagnostic log is written only with --log, to
// $XDG_STATE_HOME/vexmora-fetch/vexmora-fetch.log (default ~/.local/state/...); never
// beside the executable, which may be a system folder.
//
// Exit status: see kUsage.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "download/HttpDownload.h"
#include "log/Log.h"
#include "platform/TextConvert.h"
#include "platform/http/HttpEnvironment.h"
#include "platform/http/ProxyResolver.h"
#include "tools/fetch/ProxyCredentials.h"

namespace {

constexpr char kUsage[] =
    "usage: vexmora-fetch [--connections N] [--ca-file FILE] [--log]\n"
    "                     [--proxy URL [--proxy-credentials FILE] | --no-proxy]\n"
    "                     URL [URL...] OUTPUT\n"
    "\n"
    "Downloads URL to OUTPUT with N connections (1 to 64, default 8). Data goes to OUTPUT.tmp,\n"
    "the resume state to OUTPUT.cfg; the same command resumes an interrupted download.\n"
    "Further URLs are mirrors of the same file: the connections spread over every source\n"
    "that serves it, and a source that fails is left for the others. Over HTTPS, a plain\n"
    "HTTP mirror is refused.\n"
    "\n"
    "  --connections N  parallel connections\n"
    "  --ca-file FILE   trust the certificate authorities in FILE (PEM) as well\n"
    "  --log            write $XDG_STATE_HOME/vexmora-fetch/vexmora-fetch.log\n"
    "  --proxy URL      every request through the HTTP proxy http://[user:password@]host:port\n"
    "                   (the password is blanked in the argument list once read)\n"
    "  --proxy-credentials FILE\n"
    "                   the proxy's user:password from the first line of FILE\n"
    "  --no-proxy       connect directly, whatever the desktop or the environment say\n"
    "  -h, --help       print this and exit\n"
    "\n"
    "Exit status:\n"
    "  0  OUTPUT is complete\n"
    "  2  usage: the arguments are wrong\n"
    "  3  the download ended incomplete\n"
    "  4  network: name, connection, proxy, certificate, the server's answer, no progress\n"
    "  5  stopped (Ctrl+C, SIGTERM)\n"
    "  6  server refused: it answered with an error status (403, 404, 503, ...)\n"
    "  7  local file: no space left, OUTPUT's folder cannot be written, or another run is\n"
    "     downloading to OUTPUT\n"
    "  8  changed source: the file changed on the server during the download\n"
    "A failure prints one line on standard error: \"vexmora-fetch: failed: <reason>\".\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// $XDG_STATE_HOME/vexmora-fetch, else ~/.local/state/vexmora-fetch; empty when neither is
// an absolute path.
std::string LogFolder() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/') {
    return std::string(state) + "/vexmora-fetch";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    return std::string(home) + "/.local/state/vexmora-fetch";
  }
  return {};
}

bool ParseCount(const char* text, int& out) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 1 || value > 64) {
    return false;
  }
  out = static_cast<int>(value);
  return true;
}

struct Progress {
  std::string url;
  std::wstring output;
  int connections = 8;
  bool terminal = false;
  std::atomic<std::int32_t> result{kDownload_Failed};  // from the end callback
};

std::int32_t OnDownload(std::int32_t code, std::int32_t value, std::int32_t extra, void* owner) {
  auto& progress = *static_cast<Progress*>(owner);
  if (code == kDownloadCb_Progress) {
    // The task of this address already exists; asking for it again only finds it.
    DownloadManager& manager = DownloadManager::Instance();
    DownloadStatus status;
    manager.QueryTask(manager.CreateTask(progress.url, progress.output, progress.connections, 20),
                      status);
    const double rate = status.nByteRate / 1048576.0;
    if (progress.terminal) {
      const int filled = value / 5;
      std::fprintf(stderr, "\r[%.*s%*s] %3d%% %7.1f MiB/s", filled, "####################",
                   20 - filled, "", value, rate);
    } else {
      std::fprintf(stderr, "%d%% %.1f MiB/s\n", value, rate);
    }
  } else if (code == kDownloadCb_End) {
    progress.result = value;
    if (progress.terminal) {
      std::fprintf(stderr, "\n");
    }
    // A failure is told once the driver has returned, with its reason.
    if (value != kDownload_Failed) {
      const char* what = value == kDownload_Ok           ? "complete"
                         : value == kDownload_Incomplete ? "ended incomplete"
                                                         : "stopped";
      std::fprintf(stderr, "vexmora-fetch: %s (%d) after %d s\n", what, value, extra);
    }
  }
  return 0;
}

int ExitStatus(std::int32_t result, const dl::failure_reason& failure) {
  switch (result) {
    case kDownload_Ok:
      return 0;
    case kDownload_Incomplete:
      return 3;
    case kDownload_Failed:
      break;
    default:
      return 5;
  }
  switch (dl::class_of(failure.kind)) {
    case dl::failure_class::server_refused:
      return 6;
    case dl::failure_class::local_file:
      return 7;
    case dl::failure_class::changed_source:
      return 8;
    default:
      return 4;
  }
}

}  // namespace

int main(int argc, char** argv) {
  Progress progress;
  bool log = false;
  std::optional<std::string> proxy;  // "" for --no-proxy
  std::string credentialsFile;
  int i = 1;
  if (argc > 1 && std::string(argv[1]) == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
    const std::string option = argv[i];
    if (option == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (option == "--connections" && i + 1 < argc) {
      if (!ParseCount(argv[++i], progress.connections)) {
        std::fprintf(stderr, "vexmora-fetch: --connections takes a number from 1 to 64\n");
        return 2;
      }
    } else if (option == "--ca-file" && i + 1 < argc) {
      platform::http::SetDefaultExtraCaFile(argv[++i]);
    } else if (option == "--log") {
      log = true;
    } else if (option == "--proxy" && i + 1 < argc) {
      proxy = argv[++i];
      BlankProxyPassword(argv[i]);
    } else if (option == "--proxy-credentials" && i + 1 < argc) {
      credentialsFile = argv[++i];
    } else if (option == "--no-proxy") {
      proxy = std::string();
    } else {
      return Usage();
    }
  }
  if (argc - i < 2) {
    return Usage();
  }
  if (!credentialsFile.empty()) {
    std::string withCredentials;
    std::string error;
    if (!AddProxyCredentials(proxy.value_or(""), credentialsFile, withCredentials, error)) {
      std::fprintf(stderr, "vexmora-fetch: %s\n", error.c_str());
      return 2;
    }
    proxy = withCredentials;
  }
  // The address is not repeated in the message: it may carry a password.
  if (proxy && !platform::http::SetProxyOverride(*proxy) && !proxy->empty()) {
    std::fprintf(stderr,
                 "vexmora-fetch: --proxy takes an HTTP proxy address, "
                 "http://[user:password@]host[:port]\n");
    return 2;
  }
  const std::string logFolder = log ? LogFolder() : std::string();
  if (logFolder.empty()) {
    if (log) {
      std::fprintf(stderr, "vexmora-fetch: no XDG_STATE_HOME or HOME for the log; no log\n");
    }
    InitLogOff();
  } else {
    InitLog(L"vexmora-fetch.log", platform::Utf8ToWide(logFolder));
  }
  progress.url = argv[i];
  const char* const output = argv[argc - 1];
  progress.output = platform::Utf8ToWide(output);
  std::vector<std::wstring> mirrors;
  for (int m = i + 1; m < argc - 1; ++m) {
    mirrors.push_back(platform::Utf8ToWide(argv[m]));
  }
  // A second run on the same OUTPUT would write over the first one's data.
  if (DownloadInUse(progress.output)) {
    std::fprintf(stderr,
                 "vexmora-fetch: failed: another run is downloading to %s; nothing was changed\n",
                 output);
    return 7;
  }
  progress.terminal = ::isatty(STDERR_FILENO) == 1;

  // SIGINT and SIGTERM are taken by the watcher thread only; they stop the download, which
  // leaves its data and state files for the next run. SIGUSR1, sent to the watcher alone,
  // tells it that the download has ended.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    while (!done.load()) {
      int signal = 0;
      if (::sigwait(&signals, &signal) == 0 && signal != SIGUSR1) {
        StopHttpDownload();
      }
    }
  });

  DownloadParam param;
  param.nConnections = progress.connections;
  param.pOwner = &progress;
  param.strUrl = platform::Utf8ToWide(progress.url);
  param.mirrors = std::move(mirrors);
  param.strSavePath = progress.output;
  HttpDownloadFile(&param, &OnDownload, nullptr);
  if (progress.result.load() == kDownload_Failed) {
    const std::string reason = param.failure.kind == dl::failure_kind::none
                                   ? std::string("unknown error")
                                   : dl::describe(param.failure);
    std::fprintf(stderr, "vexmora-fetch: failed: %s\n", reason.c_str());
  }
  // A run the driver stopped may still be saving its state: the process ends after it.
  DownloadManager::Instance().StopAllAndWait();
  done = true;
  pthread_kill(watcher.native_handle(), SIGUSR1);
  watcher.join();
  return ExitStatus(progress.result.load(), param.failure);
}

// vexmora-fetch [--connections N] [--ca-file FILE] URL OUTPUT
//
// Downloads URL to OUTPUT with the segmented downloader, the way the setup does: the data
// goes to OUTPUT.tmp, the resume state to OUTPUT.cfg, and on completion OUTPUT.tmp becomes
// OUTPUT. An interrupted run (Ctrl+C, a failure) resumes when started again with the same
// arguments. Exit status 0 only when OUTPUT is complete.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>

#include "download/multi_download.h"
#include "platform/TextConvert.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: vexmora-fetch [--connections N] [--ca-file FILE] URL OUTPUT\n");
  return 2;
}

bool parse_count(const char* text, int& out) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 1 || value > 64) {
    return false;
  }
  out = static_cast<int>(value);
  return true;
}

// Stops the download on SIGINT or SIGTERM and shows progress on a terminal, until `done`.
void watch(dl::multi_download& download, const std::atomic<bool>& done, sigset_t signals) {
  const bool show = ::isatty(STDERR_FILENO) == 1;
  int ticks = 0;
  while (!done.load()) {
    const timespec wait{0, 200 * 1000 * 1000};
    if (::sigtimedwait(&signals, nullptr, &wait) > 0) {
      download.stop();
    }
    if (show && ++ticks % 5 == 0) {
      const long long total = download.total_size();
      const long long have = download.downloaded_bytes();
      const double rate = download.stat()->byte_rate.load() / 1048576.0;
      if (total > 0) {
        std::fprintf(stderr, "\r%lld / %lld bytes (%.1f%%) %.1f MiB/s   ", have, total,
                     100.0 * static_cast<double>(have) / static_cast<double>(total), rate);
      } else {
        std::fprintf(stderr, "\r%lld bytes %.1f MiB/s   ", have, rate);
      }
    }
  }
  if (show) {
    std::fprintf(stderr, "\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  int connections = 8;
  std::string ca_file;
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
    const std::string option = argv[i];
    if (option == "--connections" && i + 1 < argc) {
      if (!parse_count(argv[++i], connections)) {
        std::fprintf(stderr, "vexmora-fetch: --connections takes a number from 1 to 64\n");
        return 2;
      }
    } else if (option == "--ca-file" && i + 1 < argc) {
      ca_file = argv[++i];
    } else {
      return usage();
    }
  }
  if (argc - i != 2) {
    return usage();
  }
  const std::string url = argv[i];
  const std::string output = argv[i + 1];

  dl::download_settings settings;
  settings.connection_count = connections;
  settings.timeout_seconds = 20;
  settings.pieces_per_request = 8;
  settings.use_stored_url = false;
  settings.data_file = platform::Utf8ToWide(output + ".tmp");
  settings.state_file = platform::Utf8ToWide(output + ".cfg");
  settings.ca_file = ca_file;

  // The signals are taken by the watcher thread only.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  boost::asio::io_context io;
  dl::multi_download download(io);
  std::atomic<bool> done{false};
  std::thread watcher(watch, std::ref(download), std::cref(done), signals);
  int status = 1;
  try {
    download.start(url, settings);
    io.run();
    const auto failure = download.failure();
    const long long total = download.total_size();
    const long long have = download.downloaded_bytes();
    if (failure) {
      std::fprintf(stderr, "vexmora-fetch: %s\n", failure.message().c_str());
    } else if (total < 0 || have != total) {
      std::fprintf(stderr, "vexmora-fetch: incomplete: %lld of %lld bytes\n", have, total);
    } else {
      download.close_files();
      std::error_code ec;
      std::filesystem::rename(output + ".tmp", output, ec);
      if (ec) {
        std::fprintf(stderr, "vexmora-fetch: %s: %s\n", output.c_str(), ec.message().c_str());
      } else {
        std::filesystem::remove(output + ".cfg", ec);
        status = 0;
      }
    }
  } catch (const std::exception& e) {
    download.close_files();
    std::fprintf(stderr, "vexmora-fetch: %s\n", e.what());
  }
  done = true;
  watcher.join();
  return status;
}

// The setup window on the kit's test host, with the engines it reaches (download,
// installer, carousel, analytics, browser) replaced by recorders.
#pragma once

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Window/DuiFrameWnd.h"
#include "uikit/test/TestWindowHost.h"

namespace window_test {

class RecordingFrameWnd : public CDuiFrameWnd {
 public:
  struct DownloadStart {
    std::wstring url;
    std::wstring target;
    bool operator==(const DownloadStart&) const = default;
  };

  void OnClickInstall() override { calls.push_back("OnClickInstall"); }
  bool StartDownloadThread(const std::wstring& url, const std::wstring& target) override {
    calls.push_back("StartDownloadThread");
    starts.push_back({url, target});
    return true;
  }
  void StopHttpDownload() override { calls.push_back("StopHttpDownload"); }
  void StartInstallExe() override { calls.push_back("StartInstallExe"); }
  void InstallExeFinish() override {
    calls.push_back("InstallExeFinish");
    CDuiFrameWnd::InstallExeFinish();
  }
  void OnClickStart() override { calls.push_back("OnClickStart"); }
  void ReadInstallProgress() override {
    calls.push_back("ReadInstallProgress");
    CDuiFrameWnd::ReadInstallProgress();
  }
  void OnBannersReady() override {
    calls.push_back("OnBannersReady");
    CDuiFrameWnd::OnBannersReady();
  }
  void ShowNextBanner() override { calls.push_back("ShowNextBanner"); }
  void JumpToBanner(int index) override { jumps.push_back(index); }
  void StartAnalytics() override { calls.push_back("StartAnalytics"); }
  bool ShellOpen(const std::wstring& target) override {
    opened.push_back(target);
    return true;
  }

  // What the carousel worker does when it has finished.
  void MarkImagesReady() { m_bImagesReady.store(true, std::memory_order_release); }
  int Count(const std::string& call) const {
    int n = 0;
    for (const auto& c : calls) {
      n += c == call ? 1 : 0;
    }
    return n;
  }

  std::vector<std::string> calls;
  std::vector<DownloadStart> starts;
  std::vector<std::wstring> opened;
  std::vector<int> jumps;
};

// Opens the window in `locale` (a LANGUAGE value) on `host`, without a session bus.
inline bool OpenWindow(RecordingFrameWnd& wnd, ui::TestWindowHost& host, const char* locale) {
  ::setenv("LANGUAGE", locale, 1);
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::unsetenv("XDG_RUNTIME_DIR");
  wnd.InitEnvironment();
  return wnd.Create(host, wnd.GetWindowTitle());
}

}  // namespace window_test

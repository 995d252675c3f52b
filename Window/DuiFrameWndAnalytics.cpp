// The analytics hooks: the start-up at the end of the window's initialisation and the
// events of the install flow.
//
// Nothing here runs network work on the UI thread. The start-up (the analytics client, its
// collection address and category, the country lookup, "Open_Downloader") runs on a worker
// of its own; "Downloader_Start_Install", "Downloader_Installed" and "Installed_Succeed" go
// out on threads of their own, so neither the download nor the finish page waits for them.
// Each event takes its turn at the moment it happens, so the posts leave in that order.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>

#include "Window/DuiFrameWnd.h"
#include "common/GA.h"
#include "log/Log.h"
#include "platform/Settings.h"
#include "platform/TextConvert.h"

namespace {

// Analytics threads of this process that have not returned yet. Counted up before a thread
// starts and down (release) as its last act, so whoever sees zero (acquire) also sees all
// that the threads did.
std::atomic<int> g_nAnalyticsWorkers{0};

struct AnalyticsWorkerCount {
  AnalyticsWorkerCount() = default;
  AnalyticsWorkerCount(const AnalyticsWorkerCount&) = delete;
  AnalyticsWorkerCount& operator=(const AnalyticsWorkerCount&) = delete;
  ~AnalyticsWorkerCount() { g_nAnalyticsWorkers.fetch_sub(1, std::memory_order_release); }
};

void AnalyticsStartup(AnalyticsSettings settings, std::wstring category, CEventOrder::Turn turn) {
  const AnalyticsWorkerCount counted;
  CGA& ga = CGA::Instance();
  ga.SetCollectUrl(platform::Utf8ToWide(CollectUrl(settings)));
  ga.SetEventCategory(category);
  ga.SetLookupService(settings.lookupHost, settings.lookupSecret,
                      std::chrono::milliseconds(settings.lookupDeadlineMs));
  ga.FetchIpInfoWithWinHttp();
  ga.SendGACommon(kEvent_OpenDownloader, std::move(turn));
}

}  // namespace

void AnalyticsEventThreadProc(AnalyticsEventKind kind, CEventOrder::Turn turn) {
  const AnalyticsWorkerCount counted;
  CGA& ga = CGA::Instance();
  switch (kind) {
    case kAnalytics_DownloaderInstalled:
      ga.SendGACommon(kEvent_DownloaderInstalled, std::move(turn));
      break;
    case kAnalytics_InstalledSucceed:
      ga.SendGACommon(kEvent_InstalledSucceed, std::move(turn));
      break;
    default:
      ga.SendGACommon(kEvent_StartInstall, std::move(turn));
      break;
  }
}

AnalyticsSettings CDuiFrameWnd::AnalyticsConfig() const {
  if (m_optAnalytics) {
    return *m_optAnalytics;
  }
  return AnalyticsSettings::FromRecord(platform::OwnSettings());
}

void CDuiFrameWnd::StartAnalytics() {
  const AnalyticsSettings settings = AnalyticsConfig();
  const std::string off = AnalyticsOffReason(settings, std::getenv("DO_NOT_TRACK"));
  m_bAnalyticsOn = off.empty();
  if (!m_bAnalyticsOn) {
    LOG_INFO("analytics off (%s): no lookup and no event is sent", off.c_str());
    return;
  }
  std::wstring category = m_LanguageManager.GetGATitle() + L" (Windows version)";
  g_nAnalyticsWorkers.fetch_add(1, std::memory_order_relaxed);
  std::thread(AnalyticsStartup, settings, std::move(category), CGA::TakeTurn()).detach();
}

int CDuiFrameWnd::RunningAnalyticsWorkers() {
  return g_nAnalyticsWorkers.load(std::memory_order_acquire);
}

bool CDuiFrameWnd::WaitForAnalyticsWorkers(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (RunningAnalyticsWorkers() > 0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return RunningAnalyticsWorkers() == 0;
}

void CDuiFrameWnd::SendAnalyticsEvent(AnalyticsEventKind kind) {
  if (!m_bAnalyticsOn) {
    return;
  }
  g_nAnalyticsWorkers.fetch_add(1, std::memory_order_relaxed);
  std::thread(AnalyticsEventThreadProc, kind, CGA::TakeTurn()).detach();
}

// The install flow (Install click to the end of the download), the silent installation and
// the finish page.
//
// The window's dispatch, timers and close rules already reach these operations; their
// full bodies arrive with the download and installation work. Until then:
//   OnClickInstall, StopHttpDownload, StartInstallExe, OnClickStart  do nothing;
//   StartDownloadThread  checks its arguments and starts nothing (false);
//   InstallExeFinish     shows the finish page (timers, buttons, launcher) but neither
//                        cleans up nor opens the finish address;
//   ReadInstallProgress  is complete.
#include "Window/DuiFrameWnd.h"
#include "log/Log.h"
#include "system/InstallProgress.h"

void CDuiFrameWnd::OnClickInstall() {}

bool CDuiFrameWnd::StartDownloadThread(const std::wstring&, const std::wstring&) {
  // No download engine yet: nothing starts, whatever the arguments.
  return false;
}

void CDuiFrameWnd::StopHttpDownload() {}

void CDuiFrameWnd::StartInstallExe() {}

void CDuiFrameWnd::InstallExeFinish() {
  LOG_INFO("InstallExeFinish");
  KillTimer(kTimerBanner);
  KillTimer(kTimerInstallProgress);
  if (ui::CControlUI* start = FindControl(L"btn_start")) {
    start->SetVisible(true);
  }
  if (ui::CControlUI* install = FindControl(L"btn_install")) {
    install->SetVisible(false);
  }
  for (const wchar_t* name : {L"lineLayout", L"customLayout"}) {
    if (ui::CControlUI* layout = FindControl(name)) {
      layout->SetAttribute(L"visible", L"false");
    }
  }
  if (ui::CControlUI* tip = FindControl(L"control_tip")) {
    tip->SetVisible(false);
  }
  if (m_pTaskbar) {
    m_pTaskbar->SetState(kTaskbar_Normal);
    m_pTaskbar->SetValue(100, 100);
  }
}

void CDuiFrameWnd::OnClickStart() {}

void CDuiFrameWnd::ReadInstallProgress() {
  int progress = 0;
  if (ReadInstallProgressFile(m_strProgressFile, progress)) {
    UpdateProgress(InstallBarValue(m_nDownloadRatio, progress));
  }
}

// The silent installation and the finish page: a running product is ended after a
// question, the product folder and its "domain" file are prepared, the installer runs on a
// detached worker while timer 12 moves the bar from the download share to 100, and Start
// launches the product.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "Window/DuiFrameWnd.h"
#include "common/GA.h"
#include "log/Log.h"
#include "platform/TextConvert.h"
#include "system/InstallProgress.h"
#include "system/Launch.h"
#include "system/Processes.h"
#include "system/SilentInstaller.h"

#define LOG_COLON "\xEF\xBC\x9A"  // U+FF1A, the full-width colon, in UTF-8

namespace {

void InstallWorker(std::shared_ptr<CUiLink> link, std::wstring installer, std::wstring installPath,
                   std::wstring progressFile, bool analytics) {
  const bool ok = RunSilentInstaller(installer, installPath, progressFile);
  if (ok && analytics) {
    // On this thread, before the finish page: the post waits for the events before it.
    CGA::Instance().SendInstalledSucceed();
  }
  link->Post([ok](CDuiFrameWnd& wnd) {
    if (!ok) {
      wnd.InstallFailed();
      return;
    }
    LOG_INFO("StartInstallExe" LOG_COLON "SilentInstallation");
    wnd.UpdateWindowSate(kWindow_Finish);
  });
}

}  // namespace

void CDuiFrameWnd::StartInstallExe() {
  std::uint32_t pid = 0;
  if (FindProcessByName(m_LanguageManager.GetExeName(), pid)) {
    LOG_INFO("StartInstallExe" LOG_COLON "FindProcess");
    if (m_pTaskbar) {
      m_pTaskbar->SetState(kTaskbar_Paused);
    }
    const int answer = ShowMessageBox(m_LanguageManager.GetText(L"STR_SOFT_RUN"),
                                      ui::MB_OKCANCEL | ui::MB_ICONWARNING);
    if (!IsWindow()) {
      return;
    }
    if (answer != ui::IDOK) {
      Close(kSelfClose);
      return;
    }
    KillProcess(pid);
    if (m_pTaskbar) {
      m_pTaskbar->SetState(kTaskbar_Normal);
    }
  }

  // A folder that cannot be made is no reason to stop: the installer gets the install path
  // and the domain file is simply missing.
  std::error_code ec;
  std::filesystem::create_directories(
      platform::WideToUtf8(m_strInstallPath + m_LanguageManager.GetInstallSubFolder()), ec);
  WriteDomainFile();

  // A progress file of an earlier run would show a stale value.
  std::filesystem::remove(platform::WideToUtf8(m_strProgressFile), ec);

  std::thread(InstallWorker, m_pUiLink, InstallerFile(), m_strInstallPath, m_strProgressFile,
              m_bAnalyticsOn)
      .detach();
  StartProgressTimer();
}

void CDuiFrameWnd::WriteDomainFile() {
  const std::string domain = platform::WideToUtf8(m_LanguageManager.GetDomain());
  if (domain.empty()) {
    return;
  }
  const std::string path =
      platform::WideToUtf8(m_strInstallPath + m_LanguageManager.GetInstallSubFolder() + L"domain");
  if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(domain.data(), 1, domain.size(), file);
    std::fclose(file);
  }
}

void CDuiFrameWnd::StartProgressTimer() {
  SetTimer(kTimerInstallProgress, static_cast<unsigned>(m_nReadFileTimeout));
}

void CDuiFrameWnd::ReadInstallProgress() {
  int progress = 0;
  if (ReadInstallProgressFile(m_strProgressFile, progress)) {
    UpdateProgress(InstallBarValue(m_nDownloadRatio, progress));
  }
}

void CDuiFrameWnd::InstallFailed() {
  LOG_INFO("StartInstallExe" LOG_COLON "SilentInstallation Failed");
  KillTimer(kTimerInstallProgress);
  if (m_pTaskbar) {
    m_pTaskbar->SetState(kTaskbar_Error);
  }
  const int answer = ShowMessageBox(m_LanguageManager.GetText(L"STR_INSTALL_FAILED"),
                                    ui::MB_RETRYCANCEL | ui::MB_ICONERROR);
  if (!IsWindow()) {
    return;
  }
  if (answer == ui::IDRETRY) {
    if (m_pTaskbar) {
      m_pTaskbar->SetState(kTaskbar_Normal);
    }
    StartInstallExe();
  } else {
    Close(kSelfClose);
  }
}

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
  // Showing leaves a minimised window minimised.
  ShowWindow();
  CleanupInstaller();
  // The full bar stays on the launcher icon for a moment.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  if (m_pTaskbar) {
    m_pTaskbar->SetState(kTaskbar_NoProgress);
  }
  const std::wstring finishUrl = m_LanguageManager.GetInstallUrl();
  if (!finishUrl.empty()) {
    ShellOpen(finishUrl);
  }
}

void CDuiFrameWnd::OnClickStart() {
  const bool elevated = m_LanguageManager.IsRunAsAdmin();
  RunProduct(m_strInstallPath + m_LanguageManager.GetProductExePath(), elevated);
  Close(kSelfClose);
}

// The silent installation and the finish page: a running product is ended after a
// question, the product folder and its "domain" file are prepared, the installer runs on a
// detached worker while timer 12 moves the bar from the download share to 100, and Start
// launches the product. The installation has finished only when the installer exited with
// status 0 and the product executable is there; otherwise a box offers Retry or Cancel. A
// product that cannot be started is reported and the window stays.
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "Window/DuiFrameWnd.h"
#include "log/Log.h"
#include "platform/SafeFiles.h"
#include "platform/TextConvert.h"
#include "system/FileFacts.h"
#include "system/InstallOutcome.h"
#include "system/InstallProgress.h"
#include "system/Launch.h"
#include "system/Processes.h"
#include "system/SilentInstaller.h"

namespace {

constexpr mode_t kProductFolderMode = 0755;
constexpr mode_t kDomainFileMode = 0644;

// "name (uid)" of an account, or the bare number when it has no name.
std::string UserName(std::uint32_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    return std::string(found->pw_name) + " (" + std::to_string(uid) + ")";
  }
  return std::to_string(uid);
}

void InstallWorker(std::shared_ptr<CUiLink> link, std::shared_ptr<HeldInstaller> installer,
                   std::wstring installPath, std::wstring progressFile, std::wstring productExe) {
  // The installation counts as finished only when the installer says so (status 0) and the
  // product is where it belongs.
  InstallFacts facts;
  facts.started =
      installer && RunSilentInstaller(*installer, installPath, progressFile, &facts.exit);
  facts.productExists = facts.started && FileExists(productExe);
  facts.productPath = platform::WideToUtf8(productExe);
  std::string reason;
  const InstallOutcome outcome = JudgeInstallation(facts, reason);
  const dl::failure_reason failure =
      facts.started
          ? dl::classify_installer_end(facts.exit.code, facts.exit.signal, facts.productExists)
          : dl::failure_reason{};
  link->Post([outcome, reason, failure](CDuiFrameWnd& wnd) {
    if (outcome != InstallOutcome::kCompleted) {
      wnd.InstallFailed(outcome, reason, failure);
      return;
    }
    LOG_INFO("StartInstallExe" LOG_COLON "SilentInstallation");
    // The event takes its turn now and leaves after the ones before it on a thread of its
    // own: the finish page never waits for the collection endpoint.
    wnd.SendAnalyticsEvent(kAnalytics_InstalledSucceed);
    wnd.UpdateWindowSate(kWindow_Finish);
  });
}

}  // namespace

void CDuiFrameWnd::StartInstallExe() {
  std::uint32_t pid = 0;
  std::uint32_t owner = 0;
  // Only the product this installation replaces: a program elsewhere that shares its file
  // name is none of ours.
  if (FindProcessByExecutable(
          platform::WideToUtf8(m_strInstallPath + m_LanguageManager.GetProductExePath()), pid,
          owner)) {
    LOG_INFO("StartInstallExe" LOG_COLON "FindProcess");
    if (::geteuid() == 0) {
      LOG_INFO("the running product (process %u) belongs to %s", pid, UserName(owner).c_str());
    }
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
  // and the domain file is simply missing. One that another user could change is: the
  // installer would write the product where that user can replace it.
  std::string folder =
      platform::WideToUtf8(m_strInstallPath + m_LanguageManager.GetInstallSubFolder());
  while (folder.size() > 1 && folder.back() == '/') {
    folder.pop_back();
  }
  const platform::PathTrust trust = platform::PrepareFolder(folder, kProductFolderMode);
  if (trust == platform::PathTrust::kTrusted) {
    WriteDomainFile();
  } else if (trust != platform::PathTrust::kMissing && trust != platform::PathTrust::kFailed) {
    LOG_INFO("product folder %s %s: refused", folder.c_str(), platform::PathTrustText(trust));
    InstallFailed(InstallOutcome::kNotStarted, "the product folder is not safe to install into");
    return;
  }

  std::error_code ec;
  // A progress file of an earlier run would show a stale value.
  std::filesystem::remove(platform::WideToUtf8(m_strProgressFile), ec);

  std::thread(InstallWorker, m_pUiLink, m_pInstaller, m_strInstallPath, m_strProgressFile,
              m_strInstallPath + m_LanguageManager.GetProductExePath())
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
  const platform::PathTrust trust = platform::WriteWholeFile(path, domain, kDomainFileMode);
  if (trust != platform::PathTrust::kTrusted) {
    LOG_INFO("domain file %s %s: not written", path.c_str(), platform::PathTrustText(trust));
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

void CDuiFrameWnd::InstallFailed(InstallOutcome outcome, const std::string& reason,
                                 const dl::failure_reason& failure) {
  LOG_INFO("StartInstallExe" LOG_COLON "SilentInstallation Failed: %s", reason.c_str());
  KillTimer(kTimerInstallProgress);
  if (m_pTaskbar) {
    m_pTaskbar->SetState(kTaskbar_Error);
  }
  const wchar_t* key =
      outcome == InstallOutcome::kNotStarted ? L"STR_INSTALL_FAILED" : L"STR_INSTALL_INCOMPLETE";
  const int answer = ShowMessageBox(WithReason(m_LanguageManager.GetText(key), failure),
                                    ui::MB_RETRYCANCEL | ui::MB_ICONERROR);
  if (!IsWindow()) {
    return;
  }
  if (answer == ui::IDRETRY) {
    // The bar starts again from the download share with the new run.
    UpdateProgress(m_nDownloadRatio);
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
  const std::wstring product = m_strInstallPath + m_LanguageManager.GetProductExePath();
  std::string refusal;
  if (!RunProduct(product, elevated, &refusal)) {
    // The window stays, so the user still knows where the product should be.
    if (refusal.empty()) {
      LOG_INFO("OnClickStart" LOG_COLON "cannot start %s", platform::WideToUtf8(product).c_str());
    } else {
      LOG_INFO("product not started as root: %s", refusal.c_str());
    }
    ShowMessageBox(m_LanguageManager.GetText(L"STR_START_FAILED"), ui::MB_OK | ui::MB_ICONERROR);
    return;
  }
  Close(kSelfClose);
}

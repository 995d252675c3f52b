// The install flow: from the click on Install to the end of the download.
//
// Threads: the preparation worker (redirect lookup, size query, free space, leftovers of an
// earlier attempt) and one download worker per attempt run detached; they reach the window
// only through CUiLink::Post, so their results are carried out on the UI thread in the order
// they were posted. A successful download is checked against its published signature on the
// download worker before the window hears of it.
#include <cstdint>
#include <filesystem>
#include <thread>
#include <vector>

#include "Window/DuiFrameWnd.h"
#include "Window/InstallRequests.h"
#include "Window/InstallerSignature.h"
#include "download/HttpDownload.h"
#include "log/Log.h"
#include "platform/Settings.h"
#include "platform/TextConvert.h"
#include "platform/WebScheme.h"
#include "system/DiskSpace.h"
#include "system/SilentInstaller.h"
#include "system/SpaceRule.h"
#include "system/UrlSplit.h"
#include "uikit/Edit.h"

namespace {

struct PrepareInput {
  std::shared_ptr<CUiLink> link;
  std::wstring urlEx;
  std::wstring url;
  std::vector<std::wstring> mirrors;
  std::wstring installPath;
  std::wstring target;
  CDuiFrameWnd::DiskFreeQuery diskFree;
};

struct DownloadContext {
  std::shared_ptr<CUiLink> link;
  std::int32_t result = kDownload_Failed;
};

std::int32_t DownloadProgressCallback(std::int32_t kind, std::int32_t value, std::int32_t,
                                      void* owner) {
  auto* context = static_cast<DownloadContext*>(owner);
  if (kind == kDownloadCb_Progress) {
    context->link->Post([value](CDuiFrameWnd& wnd) { wnd.OnDownloadProgress(value); });
  } else if (kind == kDownloadCb_End) {
    context->result = value;
  }
  return 0;
}

// `mirrors`: further addresses of the installer, after `url` (the primary).
void DownloadWorker(std::shared_ptr<CUiLink> link, std::wstring url,
                    std::vector<std::wstring> mirrors, std::wstring target, std::string publicKey) {
  DownloadContext context{link};
  DownloadParam param;
  param.nConnections = 8;
  param.pOwner = &context;
  param.strUrl = url;
  param.mirrors = mirrors;
  param.strSavePath = target;
  HttpDownloadFile(&param, DownloadProgressCallback, nullptr);

  std::int32_t result = context.result;
  // From here on the installer is used through this descriptor only: what is verified is
  // what runs, whatever happens to the name in between.
  std::shared_ptr<HeldInstaller> held;
  DownloadedInstallerFacts facts;
  facts.downloaded = result == kDownload_Ok;
  if (facts.downloaded) {
    held = HeldInstaller::Open(target);
    facts.held = held != nullptr;
  }
  dl::failure_reason failure;
  if (facts.held) {
    std::vector<std::wstring> sources{url};
    sources.insert(sources.end(), mirrors.begin(), mirrors.end());
    facts.check = CheckInstallerSignature(sources, held->Fd(), publicKey, facts.reason, failure);
    facts.failureText = dl::describe(failure);
    facts.failureCause = failure.cause;
  }
  const InstallerDecision decision = JudgeDownloadedInstaller(facts);
  if (!decision.logLine.empty()) {
    LOG_INFO("%s", decision.logLine.c_str());
  }
  switch (decision.step) {
    case InstallerStep::kHandOn:
      break;
    case InstallerStep::kNotHeld:
      result = kDownload_Failed;
      break;
    case InstallerStep::kRefuse: {
      std::error_code ec;
      std::filesystem::remove(platform::WideToUtf8(target), ec);
      held.reset();
      link->Post([failure](CDuiFrameWnd& wnd) { wnd.VerifyFailed(failure); });
      return;
    }
  }
  link->Post([result, held, failure = param.failure](CDuiFrameWnd& wnd) {
    wnd.HoldInstaller(held);
    wnd.OnDownloadEnd(result, failure);
  });
}

void PrepareDownloadWorker(PrepareInput in) {
  std::wstring url = in.url;
  if (!in.urlEx.empty()) {
    std::wstring host;
    std::wstring path;
    SplitUrl(in.urlEx, host, path);
    std::wstring location = in.urlEx;
    // The lookup asks over TLS when the alternative address names HTTPS.
    std::size_t prefix = 0;
    const bool secure = platform::LeadingWebScheme(in.urlEx, prefix) == platform::WebScheme::kHttps;
    if (GetRedirectUrl(host, path, secure, location)) {
      url = location;
      LOG_INFO_W(L"get redirect Url:%ls", url.c_str());
      in.link->Post([url](CDuiFrameWnd& wnd) { wnd.SetDownloadUrl(url); });
    }
  }

  LOG_INFO("get file size begin");
  // From the first source that tells it: a primary that is down leaves it to the mirrors.
  std::uint64_t size = GetHttpFileSize(url);
  for (std::size_t i = 0; size == 0 && i < in.mirrors.size(); ++i) {
    size = GetHttpFileSize(in.mirrors[i]);
  }
  LOG_INFO("get file size end");

  LOG_INFO("get disk size begin");
  std::uint64_t freeMB = 0;
  const bool known =
      in.diskFree ? in.diskFree(in.installPath, freeMB) : GetDiskFreeMB(in.installPath, freeMB);
  LOG_INFO("get disk size end");

  const SpaceCheck space = JudgeSpace(size, known, freeMB);
  if (!space.logLine.empty()) {
    LOG_INFO("%s", space.logLine.c_str());
  }
  if (space.verdict == SpaceVerdict::kShort) {
    in.link->Post(
        [requiredMB = space.requiredMB](CDuiFrameWnd& wnd) { wnd.OnNotEnoughSpace(requiredMB); });
    return;
  }

  JudgeDeleteHistoryFile(url, static_cast<std::int64_t>(size), in.target);
  in.link->Post([](CDuiFrameWnd& wnd) { wnd.OnDownloadPrepared(); });
}

}  // namespace

void CUiLink::Post(std::function<void(CDuiFrameWnd&)> task) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_pWnd == nullptr) {
    return;
  }
  m_pWnd->PostToUi([self = shared_from_this(), task = std::move(task)] {
    // The UI thread destroys the window, so the pointer cannot change under this task.
    CDuiFrameWnd* wnd = nullptr;
    {
      std::lock_guard<std::mutex> inner(self->m_mutex);
      wnd = self->m_pWnd;
    }
    if (wnd != nullptr && wnd->IsWindow()) {
      task(*wnd);
    }
  });
}

void CUiLink::Detach() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_pWnd = nullptr;
}

std::string CDuiFrameWnd::SigningPublicKey() const {
  if (m_optSigningKey) {
    return *m_optSigningKey;
  }
  return platform::OwnSettings().Get("SigningPublicKey");
}

void CDuiFrameWnd::OnClickInstall() {
  LOG_INFO("OnClickInstall");
  ShowTip(L"");
  std::wstring path = m_pEditPath != nullptr ? m_pEditPath->GetText() : std::wstring();
  if (path.empty() || path.back() != L'/') {
    path += L'/';
  }
  m_strInstallPath = path;
  LOG_INFO_W(L"sel path:%ls", path.c_str());

  bool exists = false;
  if (!CheckPathExists(path, exists)) {
    ShowTip(m_LanguageManager.GetText(L"STR_PATH_INVALID"));
    return;
  }
  // The installer runs with the setup's rights: a folder that another user can change
  // could receive anything in its place.
  std::string why;
  if (exists && !CheckInstallFolders(path, path + m_LanguageManager.GetInstallSubFolder(), why)) {
    LOG_INFO("install path refused: %s", why.c_str());
    ShowTip(m_LanguageManager.GetText(L"STR_PATH_INVALID"));
    return;
  }
  LOG_INFO("sel path end");

  StartBannerImageWorker();
  m_bPreparingDownload = true;
  PrepareInput input{
      m_pUiLink,
      m_optDownloadUrlEx ? *m_optDownloadUrlEx : m_LanguageManager.GetDownloadUrlEx(),
      m_strDownloadUrl,
      m_vecDownloadMirrors,
      m_strInstallPath,
      InstallerFile(),
      m_fnDiskFree};
  std::thread(PrepareDownloadWorker, std::move(input)).detach();

  LOG_INFO("send ga begin");
  SendAnalyticsEvent(kAnalytics_StartInstall);
  LOG_INFO("send ga end");

  LOG_INFO("change page downloading begin");
  UpdateWindowSate(kWindow_Downloading);
  LOG_INFO("change page downloading end");
  SetTimer(kTimerBannersReady, kBannersReadyPeriodMs);
}

void CDuiFrameWnd::OnNotEnoughSpace(std::uint64_t requiredMB) {
  m_bPreparingDownload = false;
  std::wstring unit = m_LanguageManager.GetText(L"STR_MB");
  if (unit.empty()) {
    unit = L"MB";
  }
  const std::wstring text =
      m_LanguageManager.GetText(L"STR_STORAGE") + L" " + std::to_wstring(requiredMB) + L" " + unit;
  ShowMessageBox(text, ui::MB_OK);
  UpdateProgress(0);
  UpdateWindowSate(kWindow_Init);
}

void CDuiFrameWnd::OnDownloadPrepared() {
  m_bPreparingDownload = false;
  // A close question that is open takes over: its No starts the download, its Yes closes.
  if (m_nWindowState != kWindow_Downloading || IsAskingToClose()) {
    return;
  }
  StartDownloadThread(m_strDownloadUrl, InstallerFile());
}

bool CDuiFrameWnd::StartDownloadThread(const std::wstring& url, const std::wstring& target) {
  if (url.empty() || target.empty()) {
    return false;
  }
  std::thread(DownloadWorker, m_pUiLink, url, m_vecDownloadMirrors, target, SigningPublicKey())
      .detach();
  return true;
}

void CDuiFrameWnd::StopHttpDownload() {
  ::StopHttpDownload();
}

void CDuiFrameWnd::OnDownloadProgress(int percent) {
  if (m_nWindowState == kWindow_Downloading) {
    UpdateProgress(percent * m_nDownloadRatio / 100);
  }
}

void CDuiFrameWnd::OnDownloadEnd(int result, const dl::failure_reason& failure) {
  switch (result) {
    case kDownload_Ok:
      DownloadSuccess();
      break;
    case -3:
    case kDownload_Failed:
      DownloadFailed(failure);
      break;
    case -1:
    case kDownload_Incomplete:
      Close(kSelfClose);
      break;
    default:
      break;  // stopped: whoever stopped it decides what follows
  }
}

void CDuiFrameWnd::DownloadFailed(const dl::failure_reason& failure) {
  LOG_INFO("HttpDownloadEnd" LOG_COLON "Failed");
  if (m_pTaskbar) {
    m_pTaskbar->SetState(kTaskbar_Error);
  }
  const std::wstring text = WithReason(m_LanguageManager.GetText(L"STR_NETWORK_ERROR") + L"\n\n" +
                                           m_LanguageManager.GetText(L"STR_OPERATE_TIP"),
                                       failure);
  const int answer = ShowMessageBox(text, ui::MB_ICONWARNING | ui::MB_ABORTRETRYIGNORE);
  if (!IsWindow()) {
    return;
  }
  if (answer == ui::IDABORT) {
    Close(kSelfClose);
  } else if (answer == ui::IDRETRY) {
    CleanupInstaller();
    StopHttpDownload();
    StartDownloadThread(m_strDownloadUrl, InstallerFile());
  } else if (answer == ui::IDIGNORE) {
    ShellOpen(m_strDownloadUrl);
    CleanupInstaller();
    UpdateProgress(0);
    UpdateWindowSate(kWindow_Init);
  }
}

void CDuiFrameWnd::VerifyFailed(const dl::failure_reason& failure) {
  LOG_INFO("HttpDownloadEnd" LOG_COLON "Verify Failed");
  if (m_pTaskbar) {
    m_pTaskbar->SetState(kTaskbar_Error);
  }
  const int answer =
      ShowMessageBox(WithReason(m_LanguageManager.GetText(L"STR_VERIFY_FAILED"), failure),
                     ui::MB_ICONERROR | ui::MB_RETRYCANCEL);
  if (!IsWindow()) {
    return;
  }
  if (answer == ui::IDRETRY) {
    if (m_pTaskbar) {
      m_pTaskbar->SetState(kTaskbar_Normal);
    }
    CleanupInstaller();
    StartDownloadThread(m_strDownloadUrl, InstallerFile());
  } else {
    Close(kSelfClose);
  }
}

void CDuiFrameWnd::DownloadSuccess() {
  LOG_INFO("HttpDownloadEnd" LOG_COLON "Success");
  SendAnalyticsEvent(kAnalytics_DownloaderInstalled);
  UpdateWindowSate(kWindow_Installing);
  if (IsWindow() && m_nWindowState == kWindow_Installing) {
    UpdateProgress(m_nDownloadRatio);
  }
}

// The window's kit hooks, initialisation, texts, states, progress display and clean-up.
#include "Window/DuiFrameWnd.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "Window/FailureText.h"
#include "common/LanguageTag.h"
#include "log/Log.h"
#include "platform/ExecutablePath.h"
#include "platform/ResourceBundle.h"
#include "platform/TextConvert.h"
#include "system/FileFacts.h"
#include "system/Folders.h"
#include "system/Launch.h"
#include "system/Processes.h"
#include "system/SilentInstaller.h"
#include "system/SystemInfo.h"
#include "uikit/Container.h"
#include "uikit/Edit.h"
#include "uikit/Label.h"
#include "uikit/Option.h"
#include "uikit/Progress.h"

namespace {

// Used only for log lines. A value outside the four enumerators gives "unknown".
const char* StateName(WindowState state) {
  switch (state) {
    case kWindow_Init:
      return "kWindow_Init";
    case kWindow_Downloading:
      return "kWindow_Downloading";
    case kWindow_Installing:
      return "kWindow_Installing";
    case kWindow_Finish:
      return "kWindow_Finish";
  }
  return "unknown";
}

// Errors are dropped, so a file that is already missing is not a failure.
void RemoveFile(const std::wstring& path) {
  std::error_code ec;
  std::filesystem::remove(platform::WideToUtf8(path), ec);
}

}  // namespace

// The link exists from construction, before any worker can take a share of it.
CDuiFrameWnd::CDuiFrameWnd() : m_pUiLink(std::make_shared<CUiLink>(this)) {}

// Workers still running keep the link; from now on their results are dropped.
CDuiFrameWnd::~CDuiFrameWnd() {
  m_pUiLink->Detach();
}

std::wstring CDuiFrameWnd::GetSkinFile() {
  // Needed here because the language decides the skin file. After the first call, InitEnvironment
  // returns at once.
  InitEnvironment();
  return m_LanguageManager.IsRightToLeft() ? L"duilib_rtl.xml" : L"duilib.xml";
}

void CDuiFrameWnd::InitWindow() {
  // The host scales one picture to whatever sizes the desktop wants.
  SetIconResource(platform::kResIdIcon);
  // InitData resets m_pTaskbar, so InitTaskbar must follow it. Called in the other order, the new
  // launcher progress would be dropped.
  InitData();
  InitTaskbar();
  StartAnalytics();
}

void CDuiFrameWnd::InitData() {
  // -1 keeps the UpdateWindowSate(kWindow_Init) below from being skipped as the current state.
  m_nWindowState = -1;
  m_pEditPath = nullptr;
  m_pLabelTip = nullptr;
  m_pChkFold = nullptr;
  m_pLabelProgress = nullptr;
  m_pProgress = nullptr;
  m_pTaskbar.reset();

  // Must be set before InitControlTexts, which puts it into the path field.
  m_strInstallPath = GetProgramsFolder();
  InitEnvironment();
  // Tab and screen readers read the mirrored skin's rows from the right.
  GetPaintManager().SetRightToLeft(m_LanguageManager.IsRightToLeft());
  LoadDomainFile();
  InitControlTexts();
  // These references may stay null in a skin without the controls; UpdateProgress and ShowTip
  // check for that.
  m_pLabelProgress = FindControl<ui::CLabelUI>(L"label_progress");
  m_pLabelTip = FindControl<ui::CLabelUI>(L"label_tip");
  m_pProgress = FindControl<ui::CProgressUI>(L"progress_download");
  UpdateWindowSate(kWindow_Init);

  LOG_INFO("Windows Version:%s", platform::WideToUtf8(GetOSProductName()).c_str());
  LOG_INFO("Windows Bit:%s", IsOS64Bit() ? "x64" : "x86");
  LOG_INFO(
      "downloader version:%s",
      platform::WideToUtf8(GetFileVersionString(platform::Utf8ToWide(platform::ExecutablePath())))
          .c_str());

  // The work directory is joined without a separator, as BannerCacheFolder's "<work
  // directory>language/" also assumes.
  m_strProgressFile = m_strWorkDir + kProgressFileName;
  m_nDownloadRatio = m_LanguageManager.GetDownloadRatio();
  m_nReadFileTimeout = m_LanguageManager.GetReadFileTimeout();
  LOG_INFO("DownloadRatio:%d  ==== ReadFileTimeout:%d", m_nDownloadRatio, m_nReadFileTimeout);
}

void CDuiFrameWnd::InitControlTexts() {
  const LanguageManager& lang = m_LanguageManager;
  GetPaintManager().SetTextLanguage(LanguageTagOf(lang.GetLanguage()));
  // A control missing from the skin is skipped, not an error.
  const auto setText = [this, &lang](const wchar_t* control, const wchar_t* key) {
    if (ui::CControlUI* c = FindControl(control)) {
      c->SetText(lang.GetText(key));
    }
  };
  setText(L"btn_install", L"STR_INSTALL");
  setText(L"btn_hide", L"STR_HIDE");
  setText(L"text_install", L"STR_INSTALLING");
  setText(L"btn_start", L"STR_START");
  setText(L"label_path", L"STR_INSTALL_PATH");
  if (ui::CControlUI* tip = FindControl(L"control_tip")) {
    const std::wstring image =
        m_strWorkDir + L"language/" + lang.GetLanguage() + L"/install_tips.png";
    // The tip picture is used only when this language's folder has one.
    if (FileExists(image)) {
      tip->SetBkImage(image);
    }
  }
  if ((m_pEditPath = FindControl<ui::CEditUI>(L"edit_path")) != nullptr) {
    m_pEditPath->SetText(m_strInstallPath);
    // The path changes only through the folder dialog, not by typing.
    m_pEditPath->SetReadOnly(true);
  }
  setText(L"btn_browse", L"STR_BROWSE");
  setText(L"btn_lisence", L"STR_LISENCE");
  setText(L"label_install", L"STR_INSTALLING");
  if (auto* agree = FindControl<ui::CCheckBoxUI>(L"chk_agree")) {
    agree->SetCheck(true, true);
  }
  if ((m_pChkFold = FindControl<ui::CCheckBoxUI>(L"chk_fold")) != nullptr) {
    m_pChkFold->SetText(lang.GetText(L"STR_CUSTOMIZE_INSTALL"));
    // The path panel starts closed.
    m_pChkFold->SetCheck(false, true);
  }
  InitAccessibleNames();
  m_strDownloadUrl = lang.GetDownloadUrl();
  m_vecDownloadMirrors = lang.GetDownloadMirrors();
}

void CDuiFrameWnd::InitAccessibleNames() {
  const LanguageManager& lang = m_LanguageManager;
  if (ui::CControlUI* c = FindControl(L"minbtn")) {
    c->SetAccessibleName(lang.GetText(L"STR_ACC_MINIMIZE"));
  }
  if (ui::CControlUI* c = FindControl(L"closebtn")) {
    c->SetAccessibleName(lang.GetText(L"STR_ACC_CLOSE"));
  }
  const std::wstring banner = lang.GetText(L"STR_ACC_BANNER");
  // Only the first "{n}" is replaced, with i + 1, so option_0 is named with 1. A text without
  // "{n}" names every dot the same.
  for (int i = 0; i < kBannerDots; ++i) {
    if (ui::CControlUI* dot = FindControl(L"option_" + std::to_wstring(i))) {
      std::wstring name = banner;
      if (const auto at = name.find(L"{n}"); at != std::wstring::npos) {
        name.replace(at, 3, std::to_wstring(i + 1));
      }
      dot->SetAccessibleName(name);
    }
  }
}

void CDuiFrameWnd::InitTaskbar() {
  if (m_pTaskbar) {
    return;
  }
  m_pTaskbar = std::make_unique<CTaskbarProgress>();
  m_pTaskbar->Create();
  m_pTaskbar->Attach(this);
  m_pTaskbar->SetState(kTaskbar_Normal);
}

void CDuiFrameWnd::UpdateWindowSate(WindowState state) {
  if (state == m_nWindowState) {
    return;
  }
  // Recorded before the control lookup, so the state changes even when "switch" is missing.
  m_nWindowState = state;
  auto* tabs = FindControl<ui::CTabLayoutUI>(L"switch");
  if (tabs == nullptr) {
    return;
  }
  LOG_INFO("UpdateWindowSate:%s", StateName(state));
  switch (state) {
    case kWindow_Init:
      tabs->SelectItem(0);
      if (ui::CControlUI* start = FindControl(L"btn_start")) {
        start->SetVisible(false);
      }
      FocusControl(L"btn_install");
      break;
    case kWindow_Downloading:
      if (m_pChkFold != nullptr) {
        m_pChkFold->SetCheck(false, true);
      }
      tabs->SelectItem(1);
      UpdateProgress(0);
      break;
    // Stays on the banner page and only starts the installer.
    case kWindow_Installing:
      StartInstallExe();
      break;
    case kWindow_Finish:
      tabs->SelectItem(0);
      InstallExeFinish();
      FocusControl(L"btn_start");
      break;
  }
}

void CDuiFrameWnd::FocusControl(const wchar_t* name) {
  ui::CControlUI* control = FindControl(name);
  if (control != nullptr && control->IsShown() && control->IsEnabled()) {
    control->SetFocus();
  }
}

void CDuiFrameWnd::UpdateProgress(int percent) {
  // Example: 130 becomes 100. In a right-to-left language, 30 sets the bar to 70 while the label
  // still reads "30 %".
  percent = std::clamp(percent, 0, 100);
  if (m_pProgress != nullptr) {
    // The mirrored skin's bar still fills from the left, so it shows the remainder.
    m_pProgress->SetValue(m_LanguageManager.IsRightToLeft() ? 100 - percent : percent);
  }
  if (m_pLabelProgress != nullptr) {
    wchar_t text[32];
    std::swprintf(text, sizeof text / sizeof text[0], L"%d %%", percent);
    m_pLabelProgress->SetText(text);
  }
  if (m_pTaskbar) {
    // Reset on every update, so the launcher icon leaves any other state once progress moves
    // again.
    m_pTaskbar->SetState(kTaskbar_Normal);
    m_pTaskbar->SetValue(static_cast<std::uint64_t>(percent), 100);
  }
}

void CDuiFrameWnd::ShowTip(const std::wstring& text) {
  if (m_pLabelTip != nullptr) {
    m_pLabelTip->SetText(text);
    m_pLabelTip->SetVisible(!text.empty());
  }
  // A non-empty tip ticks the customise box, so the path panel and the error are in view. An empty
  // tip leaves the panel as it is.
  if (!text.empty() && m_pChkFold != nullptr) {
    m_pChkFold->SetCheck(true, true);
  }
}

int CDuiFrameWnd::ShowMessageBox(const std::wstring& text, unsigned type) {
  if (m_LanguageManager.IsRightToLeft()) {
    type |= ui::MB_RTLREADING | ui::MB_RIGHT | ui::MB_SETFOREGROUND;
  }
  // Built once. Each of the seven answers gets its button text from the language tables on every
  // call.
  static const std::pair<int, const wchar_t*> kButtonKeys[] = {
      {ui::IDOK, L"STR_BUTTON_OK"},        {ui::IDCANCEL, L"STR_BUTTON_CANCEL"},
      {ui::IDYES, L"STR_BUTTON_YES"},      {ui::IDNO, L"STR_BUTTON_NO"},
      {ui::IDABORT, L"STR_BUTTON_ABORT"},  {ui::IDRETRY, L"STR_BUTTON_RETRY"},
      {ui::IDIGNORE, L"STR_BUTTON_IGNORE"}};
  ui::MessageBoxButtonTexts buttons;
  for (const auto& [answer, key] : kButtonKeys) {
    buttons[answer] = m_LanguageManager.GetText(key);
  }
  return MessageBox(text, GetWindowTitle(), type, buttons);
}

std::wstring CDuiFrameWnd::WithReason(std::wstring text, const dl::failure_reason& reason) const {
  // When the reason has no text, `text` is returned unchanged. Otherwise a blank line separates
  // the reason from `text`.
  const std::wstring line = FailureText(m_LanguageManager, reason);
  if (!line.empty()) {
    text += L"\n\n" + line;
  }
  return text;
}

void CDuiFrameWnd::CleanupInstaller() {
  // The process is ended and the held installer released before the files are deleted.
  KillSilentInstallProcess();
  m_pInstaller.reset();
  // Without a work directory the names would be relative to whatever folder is current.
  if (m_strWorkDir.empty()) {
    return;
  }
  RemoveFile(InstallerFile());
  RemoveFile(m_strWorkDir + kProgressFileName);
}

void CDuiFrameWnd::KillSilentInstallProcess() {
  std::uint32_t pid = 0;
  // Only our installer's: another setup's installation, or another user's, goes on.
  if (FindDescendantByName(kSilentInstallTempProcess, pid)) {
    LOG_INFO("KillSilentInstallProcess");
    KillProcess(pid);
  }
}

bool CDuiFrameWnd::ShellOpen(const std::wstring& target) {
  std::string refusal;
  const bool opened = OpenWithShell(target, &refusal);
  // Logged only when a reason is given; a failure without one stays silent.
  if (!opened && !refusal.empty()) {
    LOG_INFO("browser not opened: %s", refusal.c_str());
  }
  return opened;
}

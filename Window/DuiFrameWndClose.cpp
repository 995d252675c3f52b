// The close request: the program's own closes pass, the finish page closes at once, every
// other request is confirmed, and a running download pauses while the question is open.
#include "Window/DuiFrameWnd.h"
#include "uikit/Container.h"

bool CDuiFrameWnd::OnClose(std::uintptr_t wParam) {
  if (wParam == kSelfClose) {
    CleanupInstaller();
    return true;
  }
  if (ui::CControlUI* start = FindControl(L"btn_start"); start != nullptr && start->IsVisible()) {
    CleanupInstaller();
    return true;
  }
  auto* tabs = FindControl<ui::CTabLayoutUI>(L"switch");
  if (tabs == nullptr || m_bAskingToClose) {
    return false;
  }

  m_bAskingToClose = true;
  std::wstring text = m_LanguageManager.GetText(L"STR_CLOSE_TIP1");
  const int page = tabs->GetCurSel();
  if (page == 1) {
    // A download or the installation runs: the download rests while the user decides.
    text = m_LanguageManager.GetText(L"STR_CLOSE_TIP2");
    StopHttpDownload();
  }
  const int answer = ShowMessageBox(text, ui::MB_YESNO | ui::MB_ICONQUESTION);
  m_bAskingToClose = false;

  // The program may have closed the window itself while the question was open (its own
  // close passes the guard); then nothing is left to resume or to clean up twice.
  if (!IsWindow()) {
    return false;
  }
  if (answer == ui::IDYES) {
    CleanupInstaller();
    return true;
  }
  // While the preparation worker runs, it starts the download itself when it is done.
  if (page == 1 && m_nWindowState == kWindow_Downloading && !m_bPreparingDownload) {
    StartDownloadThread(m_strDownloadUrl, InstallerFile());
  }
  return false;
}

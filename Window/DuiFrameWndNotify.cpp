// Notifications, the click dispatch, the fold, licence and browse handlers, and the timers.
#include <climits>
#include <cwchar>

#include "Window/DuiFrameWnd.h"
#include "log/Log.h"
#include "uikit/Edit.h"
#include "uikit/Option.h"

namespace {

// The leading decimal number of `text` the way _wtoi reads it: blanks skipped, an optional
// sign, digits up to the first other character; 0 when there is no number. Saturates at
// the limits of int.
int ReadInt(const std::wstring& text) {
  const long long value = std::wcstoll(text.c_str(), nullptr, 10);
  if (value > INT_MAX) {
    return INT_MAX;
  }
  if (value < INT_MIN) {
    return INT_MIN;
  }
  return static_cast<int>(value);
}

bool SenderIs(const ui::TNotifyUI& msg, const wchar_t* name) {
  return msg.pSender != nullptr && msg.pSender->GetName() == name;
}

}  // namespace

void CDuiFrameWnd::Notify(ui::TNotifyUI& msg) {
  // The path field is read-only: a click into it opens the folder dialog, and moving the
  // focus away keeps the dialog from opening again at once.
  if (msg.sType == ui::kNotifySetFocus && SenderIs(msg, L"edit_path")) {
    OnBrowse();
    if (ui::CControlUI* browse = FindControl(L"btn_browse")) {
      browse->SetFocus();
    }
  }
  if (msg.sType == ui::kNotifyClick) {
    OnClick(msg);
  } else if (msg.sType == ui::kNotifySelectChanged) {
    OnSelectChanged(msg);
  } else if (msg.sType == ui::kNotifyTextChanged) {
    OnTextChanged(msg);
  }
}

void CDuiFrameWnd::OnClick(ui::TNotifyUI& msg) {
  if (msg.pSender == nullptr) {
    return;
  }
  const std::wstring& name = msg.pSender->GetName();
  if (name == L"btn_install") {
    OnClickInstall();
  } else if (name == L"btn_browse") {
    OnBrowse();
  } else if (name == L"btn_hide") {
    Minimize();
  } else if (name == L"btn_start") {
    OnClickStart();
  } else if (name == L"btn_lisence") {
    ShellOpen(m_LanguageManager.GetLicenceUrl());
  } else if (const std::wstring* index = msg.pSender->GetCustomAttribute(L"imageIndex")) {
    JumpToBanner(ReadInt(*index));
  }
  // "closebtn" posts a close request with wParam 1, "minbtn" minimises.
  WindowImplBase::OnClick(msg);
}

void CDuiFrameWnd::OnSelectChanged(ui::TNotifyUI& msg) {
  if (SenderIs(msg, L"chk_fold")) {
    OnFoldChanged();
  } else if (SenderIs(msg, L"chk_agree")) {
    OnAgreeChanged();
  }
}

void CDuiFrameWnd::OnTextChanged(ui::TNotifyUI& msg) {
  if (SenderIs(msg, L"edit_path")) {
    ShowTip(L"");
  }
}

void CDuiFrameWnd::OnFoldChanged() {
  ui::CControlUI* bottom = FindControl(L"bottomLayout");
  if (bottom == nullptr) {
    return;
  }
  const bool open = m_pChkFold != nullptr && m_pChkFold->IsSelected();
  bottom->SetAttribute(L"visible", open ? L"true" : L"false");
  // Relative to the current height, so every real toggle opens or closes exactly the panel.
  const ui::Size size = GetClientSize();
  ResizeClient({size.cx, size.cy + (open ? kFoldHeight : -kFoldHeight)});
}

void CDuiFrameWnd::OnAgreeChanged() {
  auto* agree = FindControl<ui::CCheckBoxUI>(L"chk_agree");
  if (agree == nullptr) {
    return;
  }
  if (ui::CControlUI* install = FindControl(L"btn_install")) {
    install->SetEnabled(agree->IsSelected());
  }
}

void CDuiFrameWnd::OnBrowse() {
  std::wstring folder;
  if (!BrowseForFolder(m_LanguageManager.GetText(L"STR_SELECT_FOLDER"), folder)) {
    return;
  }
  if (m_pEditPath != nullptr) {
    m_pEditPath->SetText(folder);
  }
  ShowTip(L"");
}

void CDuiFrameWnd::OnTimer(std::uintptr_t id) {
  switch (id) {
    case kTimerBanner:
      ShowNextBanner();
      break;
    case kTimerInstallProgress:
      ReadInstallProgress();
      break;
    case kTimerBannersReady:
      if (m_bImagesReady.load(std::memory_order_acquire)) {
        OnBannersReady();
      }
      break;
    default:
      break;
  }
}

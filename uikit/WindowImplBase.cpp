/*
 * Drives a skinned window through a host. Create loads the skin once (an archive given beforehand,
 * a folder, or a zip resource), builds the control tree into the paint manager, asks the host for
 * a native window, then registers as notifier and message filter before InitWindow. Most later
 * calls reach the host only while IsWindow holds, so they do nothing before Create or after the
 * native window is gone. Close requests are posted to the UI thread and reach OnHostClose, where
 * message filters and then OnClose decide on DestroyWindow; timers go through the filters first in
 * the same way.
 */
#include "uikit/WindowImplBase.h"

#include "log/Log.h"
#include "platform/ResourceBundle.h"
#include "platform/TextConvert.h"
#include "uikit/DialogBuilder.h"
#include "uikit/SkinArchive.h"

namespace ui {

WindowImplBase::WindowImplBase() = default;

// Any native window still open is destroyed first, so the host stops calling back into this object
// before it detaches from the paint manager.
WindowImplBase::~WindowImplBase() {
  if (m_pHost != nullptr && m_pHost->HasNativeWindow()) {
    m_pHost->DestroyNativeWindow();
  }
  m_pm.RemoveNotifier(this);
  m_pm.RemoveMessageFilter(this);
}

bool WindowImplBase::LoadSkin(std::string& error) {
  // A skin from SetSkinArchive or an earlier call is kept, so a second Create reuses it.
  if (m_skin) {
    return true;
  }
  if (GetResourceType() == SkinSource::kFolder) {
    m_skin = SkinArchive::FromFolder(platform::WideToUtf8(GetSkinFolder()));
    return true;
  }
  const auto bytes = platform::LoadOwnResource(platform::kResTypeZip, GetResourceID());
  if (bytes.empty()) {
    error = "the executable holds no skin resource ZIPRES " + std::to_string(GetResourceID());
    return false;
  }
  m_skin = SkinArchive::FromZip(bytes, error);
  return m_skin != nullptr;
}

bool WindowImplBase::Create(IWindowHost& host, const std::wstring& title) {
  std::string error;
  if (!LoadSkin(error)) {
    LOG_INFO("ui: cannot load the skin: %s", error.c_str());
    return false;
  }
  m_pm.SetSkin(m_skin);
  std::wstring file = GetSkinFile();
  // With a zip skin, a non-empty folder names a subfolder of the archive: folder L"skin" and file
  // L"duilib.xml" give L"skin/duilib.xml". A folder already ending in '/' or '\\' gets no second
  // separator.
  if (GetResourceType() != SkinSource::kFolder && !GetSkinFolder().empty()) {
    std::wstring folder = GetSkinFolder();
    if (folder.back() != L'/' && folder.back() != L'\\') {
      folder += L'/';
    }
    file = folder + file;
  }
  auto root = CDialogBuilder::Create(*m_skin, file, m_pm, error);
  if (!root) {
    LOG_INFO("ui: cannot build the window from the skin: %s", error.c_str());
    return false;
  }
  m_pm.AttachRoot(std::move(root));
  Size size = m_pm.GetInitSize();
  // A layout that gives no positive initial size gets 640x480.
  if (size.cx <= 0 || size.cy <= 0) {
    size = {640, 480};
  }
  // The host is recorded before the native window exists and cleared again on failure, so IsWindow
  // stays false after a failed Create.
  m_pHost = &host;
  if (!host.CreateNativeWindow(*this, title, size)) {
    LOG_INFO("ui: the host cannot create the window");
    m_pHost = nullptr;
    return false;
  }
  // The paint manager lays out for the size the host actually made, which may differ from the one
  // requested.
  m_pm.SetClientSize(host.GetClientSize());
  m_pm.AddNotifier(this);
  m_pm.AddMessageFilter(this);
  InitWindow();
  return true;
}

void WindowImplBase::ShowModal() {
  if (!IsWindow()) {
    return;
  }
  m_pHost->Show();
  m_pHost->RunModal();
}

void WindowImplBase::ShowWindow() {
  if (IsWindow()) {
    m_pHost->Show();
  }
}

void WindowImplBase::CenterWindow() {
  if (IsWindow()) {
    m_pHost->CenterWindow();
  }
}

void WindowImplBase::Close(std::uintptr_t wParam) {
  // The request runs later on the UI thread and is dropped if the window is gone by then; before
  // Create there is no host, so nothing is posted.
  PostToUi([this, wParam] {
    if (IsWindow()) {
      OnHostClose(wParam);
    }
  });
}

void WindowImplBase::DestroyWindow() {
  if (IsWindow()) {
    m_pHost->DestroyNativeWindow();
  }
}

void WindowImplBase::Notify(TNotifyUI& msg) {
  if (msg.sType == kNotifyClick) {
    OnClick(msg);
  }
}

void WindowImplBase::OnClick(TNotifyUI& msg) {
  if (msg.pSender == nullptr) {
    return;
  }
  const std::wstring& name = msg.pSender->GetName();
  if (name == L"minbtn") {
    Minimize();
  } else if (name == L"closebtn") {
    Close(1);
  }
}

bool WindowImplBase::OnClose(std::uintptr_t) {
  return true;
}

void WindowImplBase::OnTimer(std::uintptr_t) {}

bool WindowImplBase::MessageFilter(const TMessageUI&) {
  return false;
}

void WindowImplBase::OnHostClose(std::uintptr_t wParam) {
  // A filter that returns true consumes the close, and OnClose is not asked.
  if (m_pm.FilterMessage({MessageType::kClose, wParam, 0})) {
    return;
  }
  if (OnClose(wParam)) {
    DestroyWindow();
  }
}

void WindowImplBase::OnHostTimer(std::uintptr_t id) {
  if (m_pm.FilterMessage({MessageType::kTimer, id, 0})) {
    return;
  }
  OnTimer(id);
}

void WindowImplBase::OnHostKey(unsigned key, bool shift) {
  m_pm.OnKeyDown(key, shift);
  // Escape still reaches the paint manager first, then asks to close with wParam 0.
  if (key == kKeyEscape) {
    Close(0);
  }
}

// The filters' answer is ignored here: destruction cannot be refused. The invalidate handler is
// cleared so the paint manager no longer calls into the host.
void WindowImplBase::OnHostDestroyed() {
  m_pm.FilterMessage({MessageType::kDestroy, 0, 0});
  m_pm.SetInvalidateHandler(nullptr);
  OnDestroy();
}

void WindowImplBase::SetTimer(std::uintptr_t id, unsigned elapseMs) {
  if (IsWindow()) {
    m_pHost->SetTimer(id, elapseMs);
  }
}

void WindowImplBase::KillTimer(std::uintptr_t id) {
  if (IsWindow()) {
    m_pHost->KillTimer(id);
  }
}

void WindowImplBase::PostToUi(std::function<void()> task) {
  if (m_pHost != nullptr) {
    m_pHost->Post(std::move(task));
  }
}

int WindowImplBase::MessageBox(const std::wstring& text, const std::wstring& caption, unsigned type,
                               const MessageBoxButtonTexts& buttons) {
  if (m_pHost == nullptr) {
    // Without a host no box is shown, and the answer a dismissal would give for `type` is
    // returned.
    return MessageBoxDismissAnswer(type);
  }
  return m_pHost->MessageBox(text, caption, type, buttons);
}

bool WindowImplBase::BrowseForFolder(const std::wstring& title, std::wstring& folder) {
  return m_pHost != nullptr && m_pHost->BrowseForFolder(title, folder);
}

void WindowImplBase::Minimize() {
  if (IsWindow()) {
    m_pHost->Minimize();
  }
}

void WindowImplBase::Restore() {
  if (IsWindow()) {
    m_pHost->Restore();
  }
}

void WindowImplBase::Present() {
  if (IsWindow()) {
    m_pHost->Present();
  }
}

bool WindowImplBase::IsMinimized() const {
  return IsWindow() && m_pHost->IsMinimized();
}

Size WindowImplBase::GetClientSize() const {
  // Without a native window, the size the paint manager last received.
  return IsWindow() ? m_pHost->GetClientSize() : m_pm.GetClientSize();
}

void WindowImplBase::ResizeClient(Size size) {
  if (IsWindow()) {
    m_pHost->ResizeClient(size);
    // The paint manager takes the size the host reports, not `size`, in case the host adjusted it.
    m_pm.SetClientSize(m_pHost->GetClientSize());
  }
}

void WindowImplBase::SetIconResource(std::uint32_t id) {
  const auto png = platform::LoadOwnResource(platform::kResTypeIcon, id);
  if (!png.empty() && IsWindow()) {
    m_pHost->SetIcon(png);
  }
}

}  // namespace ui

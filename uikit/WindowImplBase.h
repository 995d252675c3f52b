// The base of a skinned window. A derived window names its skin, reacts to notifications,
// timers and close requests, and reaches the desktop through the host it was created on.
//
//   class MyWnd : public ui::WindowImplBase {
//     std::wstring GetWindowClassName() const override { return L"MyWnd"; }
//     std::wstring GetSkinFile() override { return L"duilib.xml"; }
//     void InitWindow() override { ... FindControl(L"btn_install") ... }
//     void OnClick(ui::TNotifyUI& msg) override { ...; WindowImplBase::OnClick(msg); }
//   };
//   ui::GtkWindowHost host;       // or ui::TestWindowHost
//   MyWnd wnd;
//   if (wnd.Create(host, L"Title")) { wnd.CenterWindow(); wnd.ShowModal(); }
//
// Lifetime: the window object must outlive its host's native window (ShowModal returns
// after it is gone). The control tree lives as long as the window object, so control
// pointers stay valid even after the native window is destroyed.
//
// Threads: everything runs on the UI thread except PostToUi and Close, which any thread may
// call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "uikit/Control.h"
#include "uikit/Notify.h"
#include "uikit/PaintManager.h"
#include "uikit/WindowHost.h"

namespace ui {

class SkinArchive;

// Where the skin comes from.
enum class SkinSource {
  kZipResource,  // a zip in the executable's resources: type "ZIPRES", id GetResourceID()
  kFolder,       // the files below GetSkinFolder()
};

class WindowImplBase : public INotifyUI, public IMessageFilterUI, public IHostClient {
 public:
  WindowImplBase();
  ~WindowImplBase() override;
  WindowImplBase(const WindowImplBase&) = delete;
  WindowImplBase& operator=(const WindowImplBase&) = delete;

  // --- What a derived window says about itself
  virtual std::wstring GetWindowClassName() const = 0;
  // The layout file, a name inside the skin ("duilib.xml").
  virtual std::wstring GetSkinFile() = 0;
  // With kFolder: the folder of the skin files. With a zip: a folder inside the zip
  // ("" for its root).
  virtual std::wstring GetSkinFolder() { return L""; }
  virtual SkinSource GetResourceType() const { return SkinSource::kZipResource; }
  virtual std::uint32_t GetResourceID() const { return 104; }

  // Uses `skin` instead of the source above (tests, previews). Call before Create.
  void SetSkinArchive(std::shared_ptr<const SkinArchive> skin) { m_skin = std::move(skin); }

  // --- Life cycle
  // Loads the skin, builds the control tree, creates the native window of the skin's size
  // on `host` (which must outlive the native window) and calls InitWindow. False, with the
  // reason logged, when the skin cannot be read or the window cannot be made.
  bool Create(IWindowHost& host, const std::wstring& title);
  // Shows the window and runs the main loop until the window is destroyed.
  void ShowModal();
  void ShowWindow();
  void CenterWindow();
  // Posts a close request with `wParam` (like posting WM_CLOSE): OnClose decides, after the
  // current event, whether the window is destroyed. Safe from any thread.
  void Close(std::uintptr_t wParam = 0);
  // Destroys the native window now, without asking OnClose.
  void DestroyWindow();
  bool IsWindow() const { return m_pHost != nullptr && m_pHost->HasNativeWindow(); }

  // --- Hooks for derived windows
  // Called once by Create, when the control tree exists and notifications flow.
  virtual void InitWindow() {}
  // Every notification of the window's controls. The default sends "click" to OnClick.
  void Notify(TNotifyUI& msg) override;
  // The default handling of clicks: "minbtn" minimises, "closebtn" posts Close(1).
  virtual void OnClick(TNotifyUI& msg);
  // A close request; return true to let the window be destroyed (the default), false to
  // keep it.
  virtual bool OnClose(std::uintptr_t wParam);
  // The native window is gone; the control tree still exists.
  virtual void OnDestroy() {}
  // A tick of a timer set with SetTimer.
  virtual void OnTimer(std::uintptr_t id);
  // IMessageFilterUI: sees timers, close requests and the destroy message first; the
  // default handles nothing.
  bool MessageFilter(const TMessageUI& msg) override;

  // --- Services
  CPaintManagerUI& GetPaintManager() override { return m_pm; }
  // Null for an unknown name.
  CControlUI* FindControl(std::wstring_view name) const { return m_pm.FindControl(name); }
  template <class T>
  T* FindControl(std::wstring_view name) const {
    return dynamic_cast<T*>(m_pm.FindControl(name));
  }
  void SetTimer(std::uintptr_t id, unsigned elapseMs);
  void KillTimer(std::uintptr_t id);
  // Runs `task` on the UI thread; safe from any thread. Dropped if the window is gone by
  // then. The task must not outlive the window object it captures.
  void PostToUi(std::function<void()> task);
  int MessageBox(const std::wstring& text, const std::wstring& caption, unsigned type,
                 const MessageBoxButtonTexts& buttons = {});
  bool BrowseForFolder(const std::wstring& title, std::wstring& folder);
  void Minimize();
  void Restore();
  void Present();
  bool IsMinimized() const;
  Size GetClientSize() const;
  // Resizes the client area (the window keeps its place) and lays the controls out again.
  void ResizeClient(Size size);
  // Sets the window icon from icon resource `id` of the executable (PNG).
  void SetIconResource(std::uint32_t id);
  IWindowHost* GetHost() const { return m_pHost; }

 private:
  // IHostClient
  void OnHostClose(std::uintptr_t wParam) override;
  void OnHostTimer(std::uintptr_t id) override;
  // Escape is a close request like the window manager's (wParam 0); every other key goes
  // to the paint manager (focus movement, activation).
  void OnHostKey(unsigned key, bool shift) override;
  void OnHostDestroyed() override;
  bool LoadSkin(std::string& error);

  CPaintManagerUI m_pm;
  std::shared_ptr<const SkinArchive> m_skin;
  IWindowHost* m_pHost = nullptr;
};

}  // namespace ui

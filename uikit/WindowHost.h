// The two halves between a window of the kit and the desktop.
//
// IWindowHost is what a host provides (the GTK host gives a real window and the GLib main
// loop; the test host an off-screen surface and scripted dialogs). IHostClient is what the
// host calls back; WindowImplBase implements it.
//
// Threads: every method runs on the UI thread (the thread that created the host), except
// IWindowHost::Post, which any thread may call.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "uikit/Geometry.h"

namespace ui {

class CPaintManagerUI;

// Message box types and answers, with the values of the Windows API so that code written
// against those constants reads the same. The low nibble selects the buttons, the next one
// the icon; the reading-order flags mirror the box for right-to-left languages.
inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_OKCANCEL = 0x1;
inline constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
inline constexpr unsigned MB_YESNOCANCEL = 0x3;
inline constexpr unsigned MB_YESNO = 0x4;
inline constexpr unsigned MB_RETRYCANCEL = 0x5;
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONWARNING = 0x30;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;
inline constexpr unsigned MB_SETFOREGROUND = 0x10000;
inline constexpr unsigned MB_RIGHT = 0x80000;
inline constexpr unsigned MB_RTLREADING = 0x100000;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// The words on a box's buttons, by answer (IDOK ... IDNO). An answer without a word, or with
// an empty one, gets the host's own.
using MessageBoxButtonTexts = std::map<int, std::wstring>;

// The answers a box of `type` can give, in button order (e.g. {IDYES, IDNO}).
std::vector<int> MessageBoxAnswers(unsigned type);
// The answer of a box that is dismissed without choosing (Escape, window close): Cancel
// or No where the box has it, OK for a lone OK. An Abort/Retry/Ignore box cannot be
// dismissed (0): Escape and its close button do nothing there, and a host that cannot
// show it at all answers 0, which chooses none of the three.
int MessageBoxDismissAnswer(unsigned type);

class IHostClient {
 public:
  virtual ~IHostClient() = default;
  // The window's controls: the host paints them and feeds them input.
  virtual CPaintManagerUI& GetPaintManager() = 0;
  // A close request: from the window manager (wParam 0) or posted by the program.
  virtual void OnHostClose(std::uintptr_t wParam) = 0;
  virtual void OnHostTimer(std::uintptr_t id) = 0;
  // A key of the kit's Key set pressed while the window has the keyboard; `shift` with
  // Shift held (Shift+Tab).
  virtual void OnHostKey(unsigned key, bool shift) = 0;
  // The native window has been destroyed; no further calls follow.
  virtual void OnHostDestroyed() = 0;
};

class IWindowHost {
 public:
  virtual ~IWindowHost() = default;

  // Creates the native window with the client size given (logical pixels), undecorated,
  // not yet shown. `client` is borrowed until OnHostDestroyed. False on failure.
  virtual bool CreateNativeWindow(IHostClient& client, const std::wstring& title,
                                  Size clientSize) = 0;
  // Destroys the native window (timers stop, pending posts are dropped), then calls
  // OnHostDestroyed. Nothing happens when there is none.
  virtual void DestroyNativeWindow() = 0;
  virtual bool HasNativeWindow() const = 0;

  virtual void SetTitle(const std::wstring& title) = 0;
  // PNG bytes of the window icon; an unreadable image is ignored.
  virtual void SetIcon(const std::vector<std::uint8_t>& png) = 0;
  virtual void Show() = 0;
  virtual void CenterWindow() = 0;
  // Runs the main loop until the native window is destroyed.
  virtual void RunModal() = 0;
  virtual void Minimize() = 0;
  virtual void Restore() = 0;
  // Raises and activates the window.
  virtual void Present() = 0;
  virtual bool IsMinimized() const = 0;
  // Changes the client area; the window keeps its position. The new size is reported by
  // GetClientSize at once, and the controls are laid out for it.
  virtual void ResizeClient(Size size) = 0;
  virtual Size GetClientSize() const = 0;
  // Starts moving the window with the mouse (a press on the caption area).
  virtual void BeginMoveDrag(Point clientPoint) = 0;
  virtual void Invalidate() = 0;

  // Timers: `id` fires every `elapseMs` milliseconds until killed. Setting an id that runs
  // restarts it with the new period. Ticks arrive as OnHostTimer on the UI thread.
  virtual void SetTimer(std::uintptr_t id, unsigned elapseMs) = 0;
  virtual void KillTimer(std::uintptr_t id) = 0;

  // Runs `task` on the UI thread, after the current event, in posting order. Safe from any
  // thread. Tasks that are still queued when the native window is destroyed are dropped.
  virtual void Post(std::function<void()> task) = 0;

  // A modal message box owned by the window; returns one of the ID answers. A nested main
  // loop runs while it is open, so timers, posted tasks and close requests arrive meanwhile.
  // Its texts are in the paint manager's text language; `buttons` names the buttons.
  virtual int MessageBox(const std::wstring& text, const std::wstring& caption, unsigned type,
                         const MessageBoxButtonTexts& buttons) = 0;
  // A modal folder chooser; true with `folder` set (no trailing "/") when one was chosen.
  virtual bool BrowseForFolder(const std::wstring& title, std::wstring& folder) = 0;
};

}  // namespace ui

// A host without a display, for tests: the window paints into an off-screen Cairo image,
// timers fire when the test says so, posted tasks run when the test drains them, message
// boxes and the folder chooser answer from a script, and mouse input is injected by
// control name.
//
// Threads: Post may be called from any thread; everything else from the test's thread,
// which acts as the UI thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "uikit/WindowHost.h"

typedef struct _cairo_surface cairo_surface_t;

namespace ui {

class CControlUI;

class TestWindowHost : public IWindowHost {
 public:
  struct MessageBoxCall {
    std::wstring text;
    std::wstring caption;
    unsigned type = 0;
    int answer = 0;
    // The words on the buttons, in button order (the host's own English word where the
    // window gave none).
    std::vector<std::wstring> buttons;
  };

  TestWindowHost();
  ~TestWindowHost() override;

  // --- IWindowHost
  bool CreateNativeWindow(IHostClient& client, const std::wstring& title, Size clientSize) override;
  void DestroyNativeWindow() override;
  bool HasNativeWindow() const override { return m_client != nullptr; }
  void SetTitle(const std::wstring& title) override { m_title = title; }
  void SetIcon(const std::vector<std::uint8_t>& png) override { m_icon = png; }
  void Show() override { m_visible = true; }
  void CenterWindow() override {}
  // Drains posted tasks until the window is destroyed or nothing is left to run.
  void RunModal() override;
  void Minimize() override { m_minimized = true; }
  void Restore() override { m_minimized = false; }
  void Present() override {
    m_minimized = false;
    ++m_presentCount;
  }
  bool IsMinimized() const override { return m_minimized; }
  void ResizeClient(Size size) override;
  Size GetClientSize() const override { return m_size; }
  void BeginMoveDrag(Point clientPoint) override { m_drags.push_back(clientPoint); }
  void Invalidate() override { m_dirty = true; }
  void SetTimer(std::uintptr_t id, unsigned elapseMs) override;
  void KillTimer(std::uintptr_t id) override;
  void Post(std::function<void()> task) override;
  int MessageBox(const std::wstring& text, const std::wstring& caption, unsigned type,
                 const MessageBoxButtonTexts& buttons) override;
  bool BrowseForFolder(const std::wstring& title, std::wstring& folder) override;

  // --- Scripting
  // Answers for the next message boxes, in order. Without one, a box is dismissed
  // (MessageBoxDismissAnswer). `onOpen` runs while that box is "open" (nested events).
  void QueueMessageBoxAnswer(int answer, std::function<void()> onOpen = {});
  const std::vector<MessageBoxCall>& MessageBoxes() const { return m_boxes; }
  // The next folder dialog returns `folder`, or is cancelled for nullopt.
  void QueueFolderAnswer(std::optional<std::wstring> folder);
  int FolderDialogCount() const { return m_folderDialogs; }

  // Timers that run and their periods.
  const std::map<std::uintptr_t, unsigned>& Timers() const { return m_timers; }
  bool HasTimer(std::uintptr_t id) const { return m_timers.count(id) != 0; }
  // Delivers one tick of timer `id`; false (and nothing happens) when it does not run.
  bool FireTimer(std::uintptr_t id);
  // Runs the tasks posted so far (and those they post); returns how many ran.
  int RunPending();
  // Waits up to `timeout` for a task from another thread, then runs what is queued.
  int WaitAndRunPending(std::chrono::milliseconds timeout);

  // Mouse input. The "by name" forms aim at the centre of the named visible control and
  // return false when there is none.
  void MouseMove(Point pt);
  // A press and release at `pt`, as the host sees them: a press in the caption area
  // starts a window drag instead. Posted tasks run afterwards.
  void ClickAt(Point pt);
  bool Click(std::wstring_view name);
  bool Hover(std::wstring_view name);
  // A key press (kKeyTab, kKeyReturn, kKeyEscape, ...) as the host delivers it; posted
  // tasks run afterwards.
  void PressKey(unsigned key, bool shift = false);
  // A close request from the window manager (Alt+F4, the title bar): wParam 0.
  void RequestClose();

  // The window's controls.
  CControlUI* Find(std::wstring_view name) const;
  // The window's scale, as a desktop at that scale gives it (1 by default): Render paints
  // at that many pixels per unit of the skin, and the paint manager is told (it chooses
  // the skin's larger pictures from 2 up).
  void SetScale(int scale);
  // Paints the whole window into the surface and returns it (owned by the host); the
  // surface has the client size times the scale, in pixels.
  cairo_surface_t* Render();
  // The colour 0xAARRGGBB of the last Render at a point of the client area (its top-left
  // pixel at a scale above 1), and at a pixel of the surface.
  std::uint32_t PixelAt(Point pt) const;
  std::uint32_t DevicePixelAt(Point pt) const;
  // Renders and writes a PNG; false when it cannot be written.
  bool SavePng(const std::string& path);

  const std::wstring& Title() const { return m_title; }
  bool IsShown() const { return m_visible; }
  bool IsDirty() const { return m_dirty; }
  const std::vector<Point>& Drags() const { return m_drags; }
  int PresentCount() const { return m_presentCount; }
  const std::vector<std::uint8_t>& Icon() const { return m_icon; }

 private:
  IHostClient* m_client = nullptr;
  std::wstring m_title;
  Size m_size;
  int m_scale = 1;
  cairo_surface_t* m_surface = nullptr;
  bool m_visible = false;
  bool m_minimized = false;
  bool m_dirty = false;
  int m_presentCount = 0;
  std::vector<std::uint8_t> m_icon;
  std::vector<Point> m_drags;
  std::map<std::uintptr_t, unsigned> m_timers;
  std::deque<std::pair<int, std::function<void()>>> m_answers;
  std::vector<MessageBoxCall> m_boxes;
  std::deque<std::optional<std::wstring>> m_folders;
  int m_folderDialogs = 0;

  std::mutex m_mutex;
  std::condition_variable m_posted;
  std::deque<std::function<void()>> m_tasks;  // guarded by m_mutex
};

}  // namespace ui

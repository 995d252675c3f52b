// The desktop host: an undecorated GTK 3 window of the skin's size, painted by the kit
// through Cairo (HiDPI: GTK's context has the window's device scale, the kit keeps the
// skin's units and is told the scale for its pictures), the GLib
// main loop with timers and cross-thread posting, modal GTK message boxes and the folder
// chooser. Its controls reach the accessibility bus through KitAccessible.
//
// Threads: create and use it on the thread that runs the GLib main loop (the UI thread);
// Post may be called from any thread. GTK must be initialised first (InitGtk).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "uikit/WindowHost.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GMainLoop GMainLoop;

namespace ui {

class KitAccessible;

class GtkWindowHost : public IWindowHost {
 public:
  GtkWindowHost();
  ~GtkWindowHost() override;
  GtkWindowHost(const GtkWindowHost&) = delete;
  GtkWindowHost& operator=(const GtkWindowHost&) = delete;

  // Initialises GTK once for the process; false when there is no display.
  static bool InitGtk();

  bool CreateNativeWindow(IHostClient& client, const std::wstring& title, Size clientSize) override;
  void DestroyNativeWindow() override;
  bool HasNativeWindow() const override { return m_window != nullptr; }
  void SetTitle(const std::wstring& title) override;
  void SetIcon(const std::vector<std::uint8_t>& png) override;
  void Show() override;
  void CenterWindow() override;
  void RunModal() override;
  void Minimize() override;
  void Restore() override;
  void Present() override;
  bool IsMinimized() const override { return m_minimized; }
  void ResizeClient(Size size) override;
  Size GetClientSize() const override { return m_size; }
  void BeginMoveDrag(Point clientPoint) override;
  void Invalidate() override;
  void SetTimer(std::uintptr_t id, unsigned elapseMs) override;
  void KillTimer(std::uintptr_t id) override;
  void Post(std::function<void()> task) override;
  int MessageBox(const std::wstring& text, const std::wstring& caption, unsigned type,
                 const MessageBoxButtonTexts& buttons) override;
  bool BrowseForFolder(const std::wstring& title, std::wstring& folder) override;

  // For tests and previews: how often the window has been painted, and a PNG of what the
  // display shows of the client area (read back from the window system, in its pixels:
  // the client size times the scale).
  int DrawCount() const { return m_drawCount; }
  // The size of the client area at the last paint (what the window system gave it).
  Size LastDrawnSize() const { return m_drawnSize; }
  bool CaptureToPng(const std::string& path) const;
  GtkWidget* Widget() const { return m_window; }

  struct PostQueue;
  struct Signals;

 private:
  friend struct Signals;

  IHostClient* m_client = nullptr;
  GtkWidget* m_window = nullptr;
  GtkWidget* m_area = nullptr;
  GMainLoop* m_loop = nullptr;
  Size m_size;
  bool m_minimized = false;
  bool m_centred = false;
  int m_drawCount = 0;
  Size m_drawnSize;
  // The press that may start a window drag.
  int m_pressButton = 0;
  double m_pressRootX = 0;
  double m_pressRootY = 0;
  std::uint32_t m_pressTime = 0;
  std::map<std::uintptr_t, unsigned> m_timers;  // id -> GLib source id
  std::shared_ptr<PostQueue> m_posts;
  std::unique_ptr<KitAccessible> m_access;
};

}  // namespace ui

// The kit's real GTK window under a Wayland compositor: weston's headless backend, whose
// seat has neither pointer nor keyboard. Showing, centring, resizing and presenting the
// window must not make GDK or GTK complain (a critical or a warning).
#include <gtest/gtest.h>

#include <glib.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ScopedEnv.h"
#include "tests/support/Weston.h"
#include "tests/uikit/KitTestWindow.h"
#include "uikit/gtk/GtkWindowHost.h"

namespace {

using kit_test::TestWindow;

bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && std::filesystem::exists(std::filesystem::path(dir) / program)) {
      return true;
    }
  }
  return false;
}

void Collect(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer data) {
  static_cast<std::vector<std::string>*>(data)->push_back(std::string(domain ? domain : "") + ": " +
                                                          message);
}

// Runs the main loop until `done` or `limit` passed.
template <class Pred>
bool Spin(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(2000);
  }
  return done();
}

TEST(Wayland, TheWindowShowsWithoutAPointerOrKeyboardAndGdkStaysQuiet) {
  if (!OnPath("weston")) {
    GTEST_SKIP() << "weston is not installed (Debian package weston)";
  }
  testing_support::Weston weston;
  ASSERT_TRUE(weston.Running()) << "weston's headless backend did not start";
  using testing_support::ScopedEnv;
  const ScopedEnv runtimeDir("XDG_RUNTIME_DIR", weston.RuntimeDir());
  const ScopedEnv socket("WAYLAND_DISPLAY", weston.Socket());
  const ScopedEnv backend("GDK_BACKEND", "wayland");
  const ScopedEnv noX11("DISPLAY", nullptr);

  std::vector<std::string> complaints;
  const auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING);
  for (const char* domain : {"Gdk", "Gtk"}) {
    g_log_set_handler(domain, levels, Collect, &complaints);
  }
  ASSERT_TRUE(ui::GtkWindowHost::InitGtk());
  GdkDisplay* display = gdk_display_get_default();
  ASSERT_STREQ(G_OBJECT_TYPE_NAME(display), "GdkWaylandDisplay");
  GdkSeat* seat = gdk_display_get_default_seat(display);
  // What the headless backend offers decides what this test covers.
  const bool pointer = seat != nullptr && gdk_seat_get_pointer(seat) != nullptr;
  const bool keyboard = seat != nullptr && gdk_seat_get_keyboard(seat) != nullptr;
  RecordProperty("pointer", pointer ? "yes" : "no");
  RecordProperty("keyboard", keyboard ? "yes" : "no");

  ui::GtkWindowHost host;
  TestWindow wnd(L"duilib.xml");
  ASSERT_TRUE(wnd.Create(host, L"Vexmora"));
  wnd.CenterWindow();  // before it is shown
  wnd.ShowWindow();
  ASSERT_TRUE(Spin([&] { return host.DrawCount() > 0; })) << "never drawn";
  wnd.CenterWindow();  // while it is shown
  wnd.ResizeClient({650, 435});
  ASSERT_TRUE(Spin([&] {
    return host.LastDrawnSize() == ui::Size{650, 435};
  })) << "the client area did not grow";
  host.Present();
  const auto settle = std::chrono::milliseconds(300);  // the compositor's answers arrive
  Spin([] { return false; }, settle);
  wnd.DestroyWindow();
  Spin([] { return false; }, settle);

  std::string all;
  for (const std::string& c : complaints) {
    all += c + "\n";
  }
  EXPECT_TRUE(complaints.empty()) << "pointer: " << pointer << ", keyboard: " << keyboard << "\n"
                                  << all;
}

}  // namespace

// The carousel in a real GTK window on a private Xvfb display, driven by its real timers:
// the window system shows the first and then the second banner, each with its dot. The
// screenshots are kept under the build tree's artefacts/screenshots/.
#include <gtest/gtest.h>

#include <cairo.h>
#include <glib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/server/TestServer.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/Xvfb.h"
#include "tests/window/BannerWindow.h"
#include "uikit/gtk/GtkWindowHost.h"

namespace {

using banner_test::BannerPng;
using banner_test::ColourOf;

template <class Pred>
bool Spin(Pred done, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(2000);
  }
  return done();
}

// The colour 0xRRGGBB at `pt` of a PNG file.
std::uint32_t PixelOf(const std::string& png, ui::Point pt) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  std::uint32_t pixel = 0xff000000u;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS && pt.x < cairo_image_surface_get_width(s) &&
      pt.y < cairo_image_surface_get_height(s)) {
    const unsigned char* row =
        cairo_image_surface_get_data(s) + pt.y * cairo_image_surface_get_stride(s);
    pixel = reinterpret_cast<const std::uint32_t*>(row)[pt.x] & 0xffffffu;
  }
  cairo_surface_destroy(s);
  return pixel;
}

ui::Point Centre(const ui::Rect& rc) {
  return {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
}

TEST(BannerScreenshots, TheWindowSystemShowsTwoBannersInTurn) {
  testing_support::Xvfb xvfb;
  ASSERT_FALSE(xvfb.Display().empty()) << "Xvfb did not start";
  const testing_support::ScopedEnv display("DISPLAY", xvfb.Display());
  const testing_support::ScopedEnv backend("GDK_BACKEND", "x11");
  const testing_support::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  ASSERT_TRUE(ui::GtkWindowHost::InitGtk());
  banner_test::PrepareEnvironment();

  testserver::TestServer server(testserver::TestServer::Tls::kTrusted);
  std::vector<std::pair<std::string, std::string>> list;
  for (int n = 1; n <= 3; ++n) {
    const std::string path = "/img/" + std::to_string(n) + ".png";
    server.Route(path, testserver::Text(BannerPng(n)));
    list.emplace_back(path, "");
  }
  server.Route("/downloader/carousel", testserver::Text(banner_test::ListReply(1, server, list)));

  testing_support::TempDir installDir;
  const std::filesystem::path dir =
      std::filesystem::path(VEXMORA_BINARY_DIR) / "artefacts" / "screenshots";
  std::filesystem::create_directories(dir);
  {
    ui::GtkWindowHost host;
    banner_test::BannerWnd wnd;
    wnd.InitEnvironment();
    ASSERT_TRUE(wnd.Create(host, wnd.GetWindowTitle()));
    banner_test::PointAt(wnd, server, installDir.str());
    wnd.CenterWindow();
    wnd.ShowWindow();
    ASSERT_TRUE(Spin([&] { return host.DrawCount() > 0; }, std::chrono::seconds(10)));

    // What the Install click does for the carousel. (The preparation worker stays out: it
    // posts to the window through GLib, whose hand-over the thread sanitizer cannot see.)
    wnd.UpdateWindowSate(kWindow_Downloading);
    wnd.StartBannerImageWorker();
    wnd.SetTimer(kTimerBannersReady, kBannersReadyPeriodMs);
    for (int n = 1; n <= 2; ++n) {
      // Timer 13 brings the first banner, timer 11 the second four seconds later.
      ASSERT_TRUE(Spin([&] { return wnd.CurrentBanner() == n; }, std::chrono::seconds(20)))
          << "banner " << n << " never came";
      const int draws = host.DrawCount();
      ASSERT_TRUE(Spin([&] { return host.DrawCount() > draws; }, std::chrono::seconds(5)));
      const std::string shot = (dir / ("banner_" + std::to_string(n) + ".png")).string();
      ASSERT_TRUE(host.CaptureToPng(shot)) << shot;
      wnd.GetPaintManager().UpdateLayout();
      EXPECT_EQ(PixelOf(shot, Centre(wnd.FindControl(L"banner")->GetPos())), ColourOf(n)) << shot;
      // The dot of the banner shown looks different from the other dots.
      const auto dot = [&](int i) {
        return PixelOf(shot, Centre(wnd.FindControl(L"option_" + std::to_wstring(i))->GetPos()));
      };
      const int other = n == 1 ? 1 : 0;
      EXPECT_NE(dot(n - 1), dot(other)) << shot;
      EXPECT_EQ(dot(other), dot(2)) << shot;
    }
    wnd.DestroyWindow();
  }
  EXPECT_TRUE(banner_test::WaitForBannerWorkers());
}

}  // namespace

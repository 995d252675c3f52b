// The home page in a real GTK window under Xvfb at GDK_SCALE=1 and GDK_SCALE=2, with the
// skin packed into the executable. At scale 2 the window has twice the pixels, and the title
// "Vexmora" and the word on Install are drawn at full density: the screenshot is not the
// scale-1 screenshot enlarged (it differs from a bilinear enlargement and has steeper edges).
// Presses through the X server near opposite corners of Install still hit it. The
// screenshots stay under artefacts/uikit/ (home_gdk_scale1.png, home_gdk_scale2.png).
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <cairo.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "tests/support/Xvfb.h"
#include "tests/uikit/KitTestWindow.h"
#include "uikit/Option.h"
#include "uikit/PaintManager.h"
#include "uikit/gtk/GtkWindowHost.h"
#include "uikit/test/TestWindowHost.h"

namespace {

using kit_test::TestWindow;

std::string ShotPath(int scale) {
  return (kit_test::ArtefactDir() / ("home_gdk_scale" + std::to_string(scale) + ".png")).string();
}

// Runs the main loop until `done` or about five seconds passed.
bool Spin(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done() && std::chrono::steady_clock::now() < end) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(2000);
  }
  return done();
}

int Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  return 1;
}

// GTK reads GDK_SCALE once, when it starts: each scale runs in a child process of its own,
// which reports through its exit status and stderr.
int ShowAtScale(const std::string& display, int scale) {
  ::setenv("DISPLAY", display.c_str(), 1);
  ::setenv("GDK_BACKEND", "x11", 1);
  ::setenv("GDK_SCALE", std::to_string(scale).c_str(), 1);
  ::unsetenv("GDK_DPI_SCALE");
  ::unsetenv("WAYLAND_DISPLAY");
  if (!ui::GtkWindowHost::InitGtk()) {
    return Fail("GTK did not start");
  }
  ui::GtkWindowHost host;
  TestWindow wnd(L"duilib.xml", true);
  if (!wnd.Create(host, L"Vexmora")) {
    return Fail("no window");
  }
  wnd.FindControl<ui::CCheckBoxUI>(L"chk_agree")->SetCheck(true);
  wnd.CenterWindow();
  wnd.ShowWindow();
  if (!Spin([&] { return host.DrawCount() > 0; })) {
    return Fail("never drawn");
  }
  if (wnd.GetPaintManager().GetScale() != scale) {
    return Fail("the kit was not told the window's scale");
  }
  if (!host.CaptureToPng(ShotPath(scale))) {
    return Fail("no screenshot");
  }

  // Presses through the X server, in its pixels, two units inside opposite corners of
  // Install.
  gint originX = 0;
  gint originY = 0;
  gdk_window_get_origin(gtk_widget_get_window(host.Widget()), &originX, &originY);
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) {
    return Fail("no X connection");
  }
  const ui::Rect install = wnd.FindControl(L"btn_install")->GetPos();
  const ui::Point corners[] = {{install.left + 2, install.top + 2},
                               {install.right - 3, install.bottom - 3}};
  int clicks = 0;
  for (const ui::Point& p : corners) {
    XTestFakeMotionEvent(x, -1, (originX + p.x) * scale, (originY + p.y) * scale, CurrentTime);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XFlush(x);
    ++clicks;
    if (!Spin([&] { return static_cast<int>(wnd.Senders(L"click").size()) == clicks; })) {
      std::fprintf(stderr, "the press at %d,%d did not click Install: %zu clicks\n", p.x, p.y,
                   wnd.Senders(L"click").size());
      XCloseDisplay(x);
      return 1;
    }
  }
  XCloseDisplay(x);
  wnd.DestroyWindow();
  return 0;
}

int RunInChild(const std::function<int()>& work) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::_exit(work());
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Picture {
  explicit Picture(const std::string& path)
      : s(cairo_image_surface_create_from_png(path.c_str())) {}
  explicit Picture(cairo_surface_t* surface) : s(surface) {}
  ~Picture() { cairo_surface_destroy(s); }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  bool Ok() const { return cairo_surface_status(s) == CAIRO_STATUS_SUCCESS; }
  int Width() const { return cairo_image_surface_get_width(s); }
  int Height() const { return cairo_image_surface_get_height(s); }
  // The luminance of a pixel, 0..1.
  double Light(int x, int y) const {
    const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) +
                                                             y * cairo_image_surface_get_stride(s));
    const std::uint32_t p = row[x];
    return (0.299 * ((p >> 16) & 0xff) + 0.587 * ((p >> 8) & 0xff) + 0.114 * (p & 0xff)) / 255;
  }
  cairo_surface_t* s;
};

// `small` enlarged twice with Cairo's bilinear filter.
cairo_surface_t* Enlarged(const Picture& small) {
  cairo_surface_t* big =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, small.Width() * 2, small.Height() * 2);
  cairo_t* cr = cairo_create(big);
  cairo_scale(cr, 2, 2);
  cairo_set_source_surface(cr, small.s, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(big);
  return big;
}

struct Comparison {
  double rmse = 0;   // of the luminance, in percent
  double edges = 0;  // the sharp picture's edge energy over the enlargement's
};

// Compares two pictures of twice the scale over `rect` (units of the skin).
Comparison Compare(const Picture& sharp, const Picture& enlarged, const ui::Rect& rect) {
  double squares = 0;
  double sharpEdges = 0;
  double enlargedEdges = 0;
  int n = 0;
  for (int y = rect.top * 2; y < rect.bottom * 2 - 1; ++y) {
    for (int x = rect.left * 2; x < rect.right * 2 - 1; ++x) {
      const double d = sharp.Light(x, y) - enlarged.Light(x, y);
      squares += d * d;
      ++n;
      auto energy = [x, y](const Picture& p) {
        const double dx = p.Light(x + 1, y) - p.Light(x, y);
        const double dy = p.Light(x, y + 1) - p.Light(x, y);
        return dx * dx + dy * dy;
      };
      sharpEdges += energy(sharp);
      enlargedEdges += energy(enlarged);
    }
  }
  return {100 * std::sqrt(squares / std::max(1, n)),
          enlargedEdges > 0 ? sharpEdges / enlargedEdges : 0};
}

TEST(GtkScale, TextAndPicturesAreDrawnAtFullDensityAndPressesStillHit) {
  testing_support::Xvfb xvfb("2048x1536x24");
  ASSERT_FALSE(xvfb.Display().empty()) << "Xvfb did not start";
  for (const int scale : {1, 2}) {
    ASSERT_EQ(RunInChild([&] { return ShowAtScale(xvfb.Display(), scale); }), 0)
        << "at scale " << scale;
  }
  const Picture one(ShotPath(1));
  const Picture two(ShotPath(2));
  ASSERT_TRUE(one.Ok() && two.Ok());
  ASSERT_EQ(one.Width(), 650);
  ASSERT_EQ(one.Height(), 360);
  ASSERT_EQ(two.Width(), 1300);
  ASSERT_EQ(two.Height(), 720);
  const Picture enlarged(Enlarged(one));

  // Where the title and Install lie, from the same skin laid out off screen.
  ui::TestWindowHost offScreen;
  TestWindow layout(L"duilib.xml", true);
  ASSERT_TRUE(layout.Create(offScreen, L"Vexmora"));
  const ui::CControlUI* title = layout.GetPaintManager().FindControl(ui::Point{20, 20});
  ASSERT_NE(title, nullptr);
  const struct {
    const char* what;
    ui::Rect rect;
  } regions[] = {{"the title", title->GetPos()},
                 {"Install", layout.FindControl(L"btn_install")->GetPos()}};
  for (const auto& region : regions) {
    const Comparison c = Compare(two, enlarged, region.rect);
    std::printf(
        "%s at scale 2 against the scale-1 screenshot enlarged: RMSE %.2f %%, edge "
        "energy x %.2f\n",
        region.what, c.rmse, c.edges);
    EXPECT_GT(c.rmse, 2.0) << region.what << " is the scale-1 picture enlarged";
    EXPECT_GT(c.edges, 1.4) << region.what << " has no sharper edges than the enlargement";
  }
}

}  // namespace

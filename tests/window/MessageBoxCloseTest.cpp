// Message boxes of the setup in a real GTK window on a private Xvfb display, closed the ways
// a user closes windows: Escape, and the window manager's close request. The network-error
// box (Abort / Retry / Ignore) stays open on both, so the setup never quits unasked; only
// its buttons answer it. Other boxes keep their rule: dismissing one answers No or Cancel.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "tests/support/ScopedEnv.h"
#include "tests/support/Xvfb.h"
#include "tests/window/OpenMessageBox.h"
#include "tests/window/RecordingFrameWnd.h"
#include "uikit/gtk/GtkWindowHost.h"

namespace {

using testing_support::ScopedEnv;
using Attempt = void (*)(GtkWidget* dialog);

// The answer of a box that the script had to close itself.
constexpr int kNoButton = 99;

// Escape pressed on the keyboard (XTest) while the box has the focus.
void PressEscape(GtkWidget* dialog) {
  GdkWindow* window = gtk_widget_get_window(dialog);
  Display* display = gdk_x11_display_get_xdisplay(gdk_window_get_display(window));
  XSetInputFocus(display, gdk_x11_window_get_xid(window), RevertToParent, CurrentTime);
  const KeyCode escape = XKeysymToKeycode(display, XK_Escape);
  XTestFakeKeyEvent(display, escape, True, CurrentTime);
  XTestFakeKeyEvent(display, escape, False, CurrentTime);
  XFlush(display);
}

// What a window manager sends when the close button of the box's frame is pressed.
void AskToClose(GtkWidget* dialog) {
  GdkWindow* window = gtk_widget_get_window(dialog);
  Display* display = gdk_x11_display_get_xdisplay(gdk_window_get_display(window));
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = gdk_x11_window_get_xid(window);
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
  XFlush(display);
}

// Runs on the main loop while a box is open: tries each attempt in turn, noting after a
// pause whether the box is still open, then presses `button` (kNoButton when none is given,
// so that a box that should have closed ends the test instead of holding it).
struct BoxScript {
  std::vector<Attempt> attempts;
  int button = 0;
  std::vector<bool> openAfter;  // per attempt
  std::size_t next = 0;
  int ticks = 0;
  bool done = false;

  static gboolean Tick(gpointer data) {
    auto* self = static_cast<BoxScript*>(data);
    GtkWidget* dialog = window_test::OpenMessageBox();
    ++self->ticks;
    if (self->next == 0) {
      if (dialog == nullptr || self->ticks < 6) {
        return G_SOURCE_CONTINUE;  // let it come up and paint
      }
    } else {
      if (self->ticks < 8) {
        return G_SOURCE_CONTINUE;  // give the attempt time to land
      }
      self->openAfter.push_back(dialog != nullptr);
    }
    self->ticks = 0;
    if (dialog != nullptr && self->next < self->attempts.size()) {
      self->attempts[self->next++](dialog);
      return G_SOURCE_CONTINUE;
    }
    if (dialog != nullptr) {
      gtk_dialog_response(GTK_DIALOG(dialog), self->button != 0 ? self->button : kNoButton);
    }
    self->done = true;
    return G_SOURCE_REMOVE;
  }
};

class MessageBoxClose : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(xvfb.Display().empty()) << "Xvfb did not start";
    display.Set(xvfb.Display().c_str());
    ASSERT_TRUE(ui::GtkWindowHost::InitGtk());
    wnd.InitEnvironment();
    ASSERT_TRUE(wnd.Create(host, wnd.GetWindowTitle()));
    wnd.CenterWindow();
    wnd.ShowWindow();
  }
  void TearDown() override {
    if (wnd.IsWindow()) {
      wnd.DestroyWindow();
    }
  }

  // Runs `open` (which shows a box and returns once it is answered) with `script` at work.
  template <class Open>
  void WithScript(BoxScript& script, Open open) {
    const guint source = g_timeout_add(50, BoxScript::Tick, &script);
    open();
    if (!script.done) {
      g_source_remove(source);
    }
  }

  testing_support::Xvfb xvfb;
  // The private display, X11 without the accessibility bridge, English, no session bus.
  ScopedEnv display{"DISPLAY", nullptr};
  ScopedEnv backend{"GDK_BACKEND", "x11"};
  ScopedEnv noAtBridge{"NO_AT_BRIDGE", "1"};
  ScopedEnv wayland{"WAYLAND_DISPLAY", nullptr};
  ScopedEnv language{"LANGUAGE", "en_US"};
  ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", nullptr};
  ScopedEnv runtimeDir{"XDG_RUNTIME_DIR", nullptr};
  ui::GtkWindowHost host;
  window_test::RecordingFrameWnd wnd;
};

TEST_F(MessageBoxClose, TheNetworkErrorBoxIgnoresEscapeAndTheCloseButton) {
  wnd.UpdateWindowSate(kWindow_Downloading);
  BoxScript script;
  script.attempts = {PressEscape, AskToClose};
  script.button = ui::IDRETRY;
  WithScript(script, [&] { wnd.DownloadFailed(); });
  EXPECT_EQ(script.openAfter, (std::vector<bool>{true, true}));
  // The box was answered by its Retry button: the setup is still there and downloads again.
  EXPECT_TRUE(wnd.IsWindow());
  EXPECT_EQ(wnd.GetWindowState(), kWindow_Downloading);
  EXPECT_EQ(wnd.Count("StartDownloadThread"), 1);
}

TEST_F(MessageBoxClose, OtherBoxesAreDismissedAsBefore) {
  const struct {
    unsigned type;
    Attempt attempt;
    int answer;
  } cases[] = {
      {ui::MB_YESNO | ui::MB_ICONQUESTION, PressEscape, ui::IDNO},
      {ui::MB_YESNO | ui::MB_ICONQUESTION, AskToClose, ui::IDNO},
      {ui::MB_RETRYCANCEL | ui::MB_ICONERROR, PressEscape, ui::IDCANCEL},
      {ui::MB_OK, AskToClose, ui::IDOK},
  };
  for (const auto& c : cases) {
    BoxScript script;
    script.attempts = {c.attempt};
    int answer = -1;
    WithScript(script, [&] { answer = wnd.MessageBox(L"Sure?", L"Setup", c.type); });
    EXPECT_EQ(answer, c.answer) << c.type;  // kNoButton: the attempt left it open
  }
}

}  // namespace

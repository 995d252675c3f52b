// The setup window in a real GTK window on a private Xvfb display, in German, Russian,
// Arabic, Japanese and Thai: the home page, the customise panel, the download page and the
// network-error box, whose buttons carry the language's words (mirrored in Arabic). The
// screenshots are kept under the build tree's artefacts/screenshots/window/ for people to
// look at.
#include <gtest/gtest.h>

#include <glib.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/TextConvert.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/Xvfb.h"
#include "tests/window/OpenMessageBox.h"
#include "tests/window/RecordingFrameWnd.h"
#include "uikit/Option.h"
#include "uikit/gtk/GtkWindowHost.h"

namespace {

// Runs the main loop until `done` or about ten seconds passed.
template <class Pred>
bool Spin(Pred done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < end) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(2000);
  }
  return done();
}

// Waits for the open message box, lets it paint, keeps a picture of it, reads its buttons
// (label and left edge, in answer order) and answers it.
struct BoxWatch {
  std::string png;
  std::vector<int> answers;
  int reply = 0;
  int ticks = 0;
  bool saved = false;
  std::vector<std::string> labels;
  std::vector<int> lefts;
  bool answered = false;

  static gboolean Tick(gpointer data) {
    auto* self = static_cast<BoxWatch*>(data);
    GtkWidget* dialog = window_test::OpenMessageBox();
    if (dialog == nullptr || ++self->ticks < 8) {
      return G_SOURCE_CONTINUE;
    }
    GdkWindow* window = gtk_widget_get_window(dialog);
    if (GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window),
                                                       gdk_window_get_height(window))) {
      self->saved = gdk_pixbuf_save(pixbuf, self->png.c_str(), "png", nullptr, nullptr) != FALSE;
      g_object_unref(pixbuf);
    }
    for (const int answer : self->answers) {
      GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), answer);
      if (button == nullptr) {
        continue;
      }
      self->labels.emplace_back(gtk_button_get_label(GTK_BUTTON(button)));
      GtkAllocation at;
      gtk_widget_get_allocation(button, &at);
      self->lefts.push_back(at.x);
    }
    self->answered = true;
    gtk_dialog_response(GTK_DIALOG(dialog), self->reply);
    return G_SOURCE_REMOVE;
  }
};

TEST(WindowScreenshots, PagesAndTheNetworkErrorBoxInFiveLanguages) {
  testing_support::Xvfb xvfb;
  ASSERT_FALSE(xvfb.Display().empty()) << "Xvfb did not start";
  using testing_support::ScopedEnv;
  const ScopedEnv display("DISPLAY", xvfb.Display());
  const ScopedEnv backend("GDK_BACKEND", "x11");
  const ScopedEnv noAtBridge("NO_AT_BRIDGE", "1");
  const ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  ASSERT_TRUE(ui::GtkWindowHost::InitGtk());

  const auto dir =
      std::filesystem::path(VEXMORA_BINARY_DIR) / "artefacts" / "screenshots" / "window";
  std::filesystem::create_directories(dir);
  const struct {
    const char* locale;
    const char* name;
  } languages[] = {{"de_DE", "German"},
                   {"ru_RU", "Russian"},
                   {"ar_SA", "Arabic"},
                   {"ja_JP", "Japanese"},
                   {"th_TH", "Thai"}};
  for (const auto& language : languages) {
    SCOPED_TRACE(language.name);
    const std::string prefix = (dir / language.name).string() + "-";
    ui::GtkWindowHost host;
    window_test::RecordingFrameWnd wnd;
    const ScopedEnv locale("LANGUAGE", language.locale);
    const ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    const ScopedEnv runtimeDir("XDG_RUNTIME_DIR", nullptr);
    wnd.InitEnvironment();
    ASSERT_TRUE(wnd.Create(host, wnd.GetWindowTitle()));
    wnd.CenterWindow();
    wnd.ShowWindow();
    ASSERT_TRUE(Spin([&] { return host.DrawCount() > 0; })) << "never drawn";
    EXPECT_TRUE(host.CaptureToPng(prefix + "home.png"));

    // The customise panel, opened as a click on its switch opens it.
    int before = host.DrawCount();
    wnd.FindControl<ui::CCheckBoxUI>(L"chk_fold")->SetCheck(true, true);
    ASSERT_TRUE(Spin([&] {
      return host.DrawCount() > before && host.LastDrawnSize() == ui::Size{650, 435};
    })) << "the panel did not open";
    EXPECT_TRUE(host.CaptureToPng(prefix + "panel.png"));

    before = host.DrawCount();
    wnd.UpdateWindowSate(kWindow_Downloading);
    wnd.UpdateProgress(45);
    ASSERT_TRUE(Spin([&] {
      return host.DrawCount() > before && host.LastDrawnSize() == ui::Size{650, 360};
    })) << "the download page was not drawn";
    EXPECT_TRUE(host.CaptureToPng(prefix + "download.png"));

    BoxWatch watch;
    watch.png = prefix + "network-error.png";
    watch.answers = {ui::IDABORT, ui::IDRETRY, ui::IDIGNORE};
    watch.reply = ui::IDIGNORE;
    const guint source = g_timeout_add(50, BoxWatch::Tick, &watch);
    wnd.DownloadFailed();
    if (!watch.answered) {
      g_source_remove(source);
    }
    ASSERT_TRUE(watch.answered) << "no message box";
    EXPECT_TRUE(watch.saved) << watch.png;
    std::vector<std::string> words;
    for (const wchar_t* key : {L"STR_BUTTON_ABORT", L"STR_BUTTON_RETRY", L"STR_BUTTON_IGNORE"}) {
      words.push_back(platform::WideToUtf8(wnd.Language().GetText(key)));
    }
    EXPECT_EQ(watch.labels, words);
    ASSERT_EQ(watch.lefts.size(), 3u);
    // Left to right in button order, right to left in Arabic.
    const bool mirrored = wnd.Language().IsRightToLeft();
    EXPECT_EQ(watch.lefts[0] > watch.lefts[2], mirrored);
    // Ignore leads back to the home page.
    EXPECT_EQ(wnd.GetWindowState(), kWindow_Init);
    wnd.DestroyWindow();
  }
}

}  // namespace

// The home page in a real GTK window on a private Xvfb display, in English, Arabic,
// Japanese and Thai with the shipped texts: every text has its glyphs and fits its box,
// and the window system shows the painted window. The screenshots are kept under the
// build tree's artefacts/screenshots/ for people to look at.
#include <gtest/gtest.h>

#include <cairo.h>
#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/LanguageManager.h"
#include "platform/ResourceBundle.h"
#include "platform/TextConvert.h"
#include "platform/ZipArchive.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/uikit/KitTestWindow.h"
#include "uikit/CairoPainter.h"
#include "uikit/Container.h"
#include "uikit/Label.h"
#include "uikit/Option.h"
#include "uikit/gtk/GtkWindowHost.h"

namespace {

using kit_test::TestWindow;

// An Xvfb server of our own, on a display number it picks itself.
class Xvfb {
 public:
  // Forks and execs Xvfb with -displayfd, so the server picks a free display number itself and
  // writes it, ended by a newline, to the pipe's write end. If the pipe cannot be made, m_pid
  // stays -1 and Display() stays empty, which the test reports as "Xvfb did not start".
  Xvfb() {
    int fds[2];
    if (::pipe(fds) != 0) {
      return;
    }
    m_pid = ::fork();
    // In the child, the read end is closed and stderr is sent to /dev/null. If execlp returns, the
    // child leaves with _exit(127) instead of running the rest of the test process.
    if (m_pid == 0) {
      ::close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      const int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(devnull, STDERR_FILENO);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
               "tcp", "-noreset", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    // The parent has already closed its own copy of the write end, so read() sees end of file if
    // the server dies without writing. For example, "5\n" gives the display ":5".
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') {
      number.push_back(c);
    }
    ::close(fds[0]);
    // A server that is missing or exits early produces no digits and leaves m_display empty.
    if (!number.empty()) {
      m_display = ":" + number;
    }
  }
  // Only a forked child (pid > 0) is terminated and reaped. A failed fork leaves -1 here, so
  // nothing is killed.
  ~Xvfb() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  const std::string& Display() const { return m_display; }

 private:
  pid_t m_pid = -1;
  std::string m_display;
};

// name must equal what LanguageManager::GetLanguage() resolves to, lcid is what the environment
// reports as the UI language, and tag is the script tag given to the paint manager and to text
// measuring.
struct Language {
  const char* name;
  std::uint16_t lcid;
  const char* tag;
};

// The localised texts, as the setup window applies them at start.
void ApplyTexts(TestWindow& wnd, const LanguageManager& lm) {
  const struct {
    const wchar_t* control;
    const wchar_t* key;
  } texts[] = {{L"btn_install", L"STR_INSTALL"},      {L"btn_hide", L"STR_HIDE"},
               {L"btn_start", L"STR_START"},          {L"label_path", L"STR_INSTALL_PATH"},
               {L"btn_browse", L"STR_BROWSE"},        {L"btn_lisence", L"STR_LISENCE"},
               {L"label_install", L"STR_INSTALLING"}, {L"chk_fold", L"STR_CUSTOMIZE_INSTALL"}};
  for (const auto& t : texts) {
    wnd.FindControl(t.control)->SetText(lm.GetText(t.key));
  }
  wnd.FindControl(L"edit_path")->SetText(L"/opt/");
  wnd.FindControl<ui::CCheckBoxUI>(L"chk_agree")->SetCheck(true);
}

// Every visible text of the tree has all its glyphs and fits its rectangle (at the size the
// kit draws it).
void CheckTexts(ui::CControlUI* control, const std::string& language, const char* lang) {
  if (!control->IsVisible()) {
    return;
  }
  if (auto* container = dynamic_cast<ui::CContainerUI*>(control)) {
    for (int i = 0; i < container->GetCount(); ++i) {
      CheckTexts(container->GetItemAt(i), language, lang);
    }
    return;
  }
  auto* label = dynamic_cast<ui::CLabelUI*>(control);
  if (label == nullptr || label->GetText().empty()) {
    return;
  }
  // Measures with the label's current text style, the same one used by FitText below.
  const auto metrics =
      ui::CairoPainter::MeasureText(label->GetText(), label->GetCurrentTextStyle(), language);
  const std::string name = platform::WideToUtf8(label->GetName());
  EXPECT_EQ(metrics.unknownGlyphs, 0) << lang << " " << name << ": glyphs missing";
  // The fit is judged against the label's text rectangle, not its full position.
  const ui::Rect box = label->GetTextRect();
  EXPECT_TRUE(ui::CairoPainter::FitText(label->GetText(), {box.Width(), box.Height()},
                                        label->GetCurrentTextStyle(), language)
                  .fits)
      << lang << " " << name << " is clipped";
}

// Runs the main loop until `done` or about five seconds passed.
template <class Pred>
bool Spin(Pred done) {
  // Each pass runs one non-blocking GLib iteration and then sleeps 2 ms. The final done() reports
  // the state at the deadline.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done() && std::chrono::steady_clock::now() < end) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(2000);
  }
  return done();
}

// Light pixels inside `rect` of a PNG: the text painted on the violet Install button.
int LightPixels(const std::string& png, const ui::Rect& rect) {
  // Counts pixels whose red, green and blue bytes all exceed 235, reading each row as 32-bit words
  // with red in bits 16–23, as cairo stores its image pixels. A PNG that fails to load yields 0.
  // The rectangle is not clipped to the image.
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  int n = 0;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = rect.top; y < rect.bottom; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
      for (int x = rect.left; x < rect.right; ++x) {
        const std::uint32_t p = row[x];
        n += ((p >> 16) & 0xff) > 235 && ((p >> 8) & 0xff) > 235 && (p & 0xff) > 235;
      }
    }
  }
  cairo_surface_destroy(s);
  return n;
}

TEST(GtkScreenshots, HomePagesInFourScriptsShowEveryGlyph) {
  Xvfb xvfb;
  ASSERT_FALSE(xvfb.Display().empty()) << "Xvfb did not start";
  // These variables must be set before InitGtk so that GTK connects over X11 to the private server
  // and not to the session's display.
  const testing_support::ScopedEnv display("DISPLAY", xvfb.Display());
  const testing_support::ScopedEnv backend("GDK_BACKEND", "x11");
  const testing_support::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  ASSERT_TRUE(ui::GtkWindowHost::InitGtk());

  // Extracts the language archive built into the program into a temporary folder.
  // LanguageManager::Init gets that folder with a trailing slash.
  testing_support::TempDir tables;
  std::string error;
  const auto zip =
      platform::LoadOwnResource(platform::kResTypeData, platform::kResIdLanguageArchive);
  ASSERT_TRUE(platform::ExtractZip(zip, tables.str(), error)) << error;
  const std::wstring folder = platform::Utf8ToWide(tables.str() + "/");

  // The screenshots go under the build tree and stay there after the run.
  const std::filesystem::path dir =
      std::filesystem::path(VEXMORA_BINARY_DIR) / "artefacts" / "screenshots";
  std::filesystem::create_directories(dir);

  const Language languages[] = {{"English", 1033, "en"},
                                {"Arabic", 1025, "ar"},
                                {"Japanese", 1041, "ja"},
                                {"Thai", 1054, "th"}};
  for (const Language& language : languages) {
    LanguageManager::Environment env;
    env.uiLanguageId = [&] { return language.lcid; };
    // Each language gets its own manager whose environment reports that language's lcid.
    LanguageManager lm(env);
    lm.Init(folder);
    // Checks that the tables resolve the lcid to this exact language.
    ASSERT_EQ(platform::WideToUtf8(lm.GetLanguage()), language.name);

    ui::GtkWindowHost host;
    // Right-to-left languages load the mirrored skin.
    TestWindow wnd(lm.IsRightToLeft() ? L"duilib_rtl.xml" : L"duilib.xml");
    ASSERT_TRUE(wnd.Create(host, lm.GetText(L"STR_MESSAGEBOX_TITLE")));
    wnd.GetPaintManager().SetTextLanguage(language.tag);
    ApplyTexts(wnd, lm);
    wnd.CenterWindow();
    wnd.ShowWindow();
    // No capture happens until the host has drawn at least once.
    ASSERT_TRUE(Spin([&] { return host.DrawCount() > 0; })) << language.name << ": never drawn";

    const std::string home = (dir / (std::string("home_") + language.name + ".png")).string();
    ASSERT_TRUE(host.CaptureToPng(home)) << home;
    // The layout is brought up to date so that GetPos gives the on-screen rectangle that
    // LightPixels scans. More than 40 light pixels counts as the Install text being visible.
    wnd.GetPaintManager().UpdateLayout();
    EXPECT_GT(LightPixels(home, wnd.FindControl(L"btn_install")->GetPos()), 40)
        << language.name << ": the Install text is not on screen";
    CheckTexts(wnd.GetPaintManager().GetRoot(), language.tag, language.name);

    // With the path panel open, as after a click on "Customize Installation".
    wnd.FindControl<ui::CCheckBoxUI>(L"chk_fold")->SetCheck(true, false);
    wnd.FindControl(L"bottomLayout")->SetVisible(true);
    wnd.ResizeClient({650, 435});
    // The draw count is taken before waiting, so only a new draw at 650 x 435 ends the wait.
    const int before = host.DrawCount();
    ASSERT_TRUE(Spin([&] {
      return host.DrawCount() > before && host.LastDrawnSize() == ui::Size{650, 435};
    })) << language.name
        << ": the client area did not grow to 650 x 435";
    const std::string panel = (dir / (std::string("panel_") + language.name + ".png")).string();
    ASSERT_TRUE(host.CaptureToPng(panel)) << panel;
    CheckTexts(wnd.GetPaintManager().GetRoot(), language.tag, language.name);
    // Destroyed before the host and window go out of scope at the end of this iteration.
    wnd.DestroyWindow();
  }
}

}  // namespace

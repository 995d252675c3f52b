// The setup window through the kit's test host: initialisation and texts, the states, the
// notifications and clicks, the timers and the close rules.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "platform/TextConvert.h"
#include "system/Folders.h"
#include "tests/support/TempDir.h"
#include "tests/window/RecordingFrameWnd.h"
#include "uikit/Container.h"
#include "uikit/Edit.h"
#include "uikit/Label.h"
#include "uikit/Option.h"
#include "uikit/Progress.h"
#include "uikit/SkinArchive.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;
using window_test::OpenWindow;
using window_test::RecordingFrameWnd;
using Calls = std::vector<std::string>;

// Builds a filesystem path from one of the window's wide strings by way of UTF-8, the form the
// file helpers below take.
std::filesystem::path Utf8Path(const std::wstring& path) {
  return platform::WideToUtf8(path);
}

// Folder under the build tree where screenshots are kept after the run; create_directories does
// nothing when it already exists, so each call can make it again.
std::filesystem::path ArtefactDir() {
  const auto dir = std::filesystem::path(VEXMORA_BINARY_DIR) / "artefacts" / "window";
  std::filesystem::create_directories(dir);
  return dir;
}

// One window on one test host, opened in a locale.
struct Opened {
  // Opens at construction, so every test starts from a window that is already through its
  // initialisation; `opened` holds OpenWindow's result, and each test asserts it before it touches
  // any control.
  explicit Opened(const char* locale = "en_US") { opened = OpenWindow(wnd, host, locale); }

  // Looks a control up by its skin name and casts it to T; the helpers below use the result
  // without a null check, so they need a name that the skin has.
  template <class T = ui::CControlUI>
  T* Find(const wchar_t* name) const {
    return wnd.FindControl<T>(name);
  }
  // Index of the page shown by the tab layout named switch: the tests expect 0 for the home and
  // finish pages and 1 for the download and installation pages.
  int Page() const { return Find<ui::CTabLayoutUI>(L"switch")->GetCurSel(); }
  bool Visible(const wchar_t* name) const { return Find(name)->IsVisible(); }
  std::wstring Text(const wchar_t* key) const { return wnd.Language().GetText(key); }
  // The client height is how the tests see the fold panel: opening it adds kFoldHeight to this
  // value and closing it takes the same amount off.
  int Height() const { return wnd.GetClientSize().cy; }

  // Declared before `wnd`, so the window is destroyed before the host it lives on.
  ui::TestWindowHost host;
  RecordingFrameWnd wnd;
  bool opened = false;
};

// For each locale, every captioned control must carry the chosen language's text for its key, and
// the caption buttons must follow the language's reading direction.
TEST(FrameWnd, EveryControlTextComesFromTheChosenLanguage) {
  struct Case {
    const char* locale;
    const wchar_t* language;
    const wchar_t* install;  // the Install button as the shipped table spells it
    bool rightToLeft;
  } cases[] = {
      {"en_US", L"English", L"Install", false},
      {"de_DE", L"German", L"Installieren", false},
      {"ar_SA", L"Arabic", L"تثبيت", true},
      {"ja_JP", L"Japanese", L"インストール", false},
  };
  // Pairs of a control name and the text key its caption must come from.
  const std::pair<const wchar_t*, const wchar_t*> texts[] = {
      {L"btn_install", L"STR_INSTALL"},      {L"btn_hide", L"STR_HIDE"},
      {L"btn_start", L"STR_START"},          {L"label_path", L"STR_INSTALL_PATH"},
      {L"btn_browse", L"STR_BROWSE"},        {L"btn_lisence", L"STR_LISENCE"},
      {L"label_install", L"STR_INSTALLING"}, {L"chk_fold", L"STR_CUSTOMIZE_INSTALL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    Opened s(c.locale);
    ASSERT_TRUE(s.opened);
    EXPECT_EQ(s.wnd.Language().GetLanguage(), c.language);
    // A literal comparison, so a wrong table that is consistent with itself still fails.
    EXPECT_EQ(s.Find(L"btn_install")->GetText(), c.install);
    for (const auto& [control, key] : texts) {
      SCOPED_TRACE(platform::WideToUtf8(control));
      // A key missing from the table would give an empty text on both sides, so the equality below
      // would pass on its own; this rules that out.
      EXPECT_FALSE(s.Text(key).empty());
      EXPECT_EQ(s.Find(control)->GetText(), s.Text(key));
    }
    // The licence line's placeholders are filled in.
    EXPECT_EQ(s.Find(L"btn_lisence")->GetText().find(L"BRAND"), std::wstring::npos);
    EXPECT_EQ(s.host.Title(), s.Text(L"STR_MESSAGEBOX_TITLE"));
    // The mirrored skin puts the close button left of the minimise button.
    s.wnd.GetPaintManager().UpdateLayout();
    // True for the right-to-left locale (close left of minimise) and false for the others, where
    // the close button lies to the right.
    EXPECT_EQ(s.Find(L"closebtn")->GetPos().left < s.Find(L"minbtn")->GetPos().left, c.rightToLeft);
  }
}

// The state right after opening: home page, Install enabled, licence box ticked, path panel
// folded, base size 650 by 360, and the install path set to the programs folder.
TEST(FrameWnd, OpensOnTheHomePageReadyToInstall) {
  Opened s;
  ASSERT_TRUE(s.opened);
  EXPECT_EQ(s.wnd.GetWindowState(), kWindow_Init);
  EXPECT_EQ(s.Page(), 0);
  EXPECT_FALSE(s.Visible(L"btn_start"));
  EXPECT_TRUE(s.Find(L"btn_install")->IsEnabled());
  EXPECT_TRUE(s.Find<ui::CCheckBoxUI>(L"chk_agree")->GetCheck());
  EXPECT_FALSE(s.Find<ui::CCheckBoxUI>(L"chk_fold")->GetCheck());
  EXPECT_FALSE(s.Visible(L"bottomLayout"));
  // 650 by 360 is the base size that the fold tests add to and take from.
  EXPECT_EQ(s.wnd.GetClientSize(), (ui::Size{650, 360}));
  EXPECT_FALSE(s.host.Icon().empty());

  auto* path = s.Find<ui::CEditUI>(L"edit_path");
  EXPECT_EQ(path->GetText(), GetProgramsFolder());
  EXPECT_EQ(s.wnd.InstallPath(), GetProgramsFolder());
  EXPECT_TRUE(path->IsReadOnly());

  EXPECT_EQ(s.wnd.DownloadUrl(), s.wnd.Language().GetDownloadUrl());
  EXPECT_FALSE(s.wnd.DownloadUrl().empty());
  EXPECT_EQ(s.wnd.ProgressFile(), s.wnd.WorkDirectory() + L"temp.progress");
  EXPECT_EQ(s.wnd.Language().GetDomain(), L"com_zelto");
  // Of the engines' hooks only the analytics start-up runs, once, at the end.
  EXPECT_EQ(s.wnd.calls, (Calls{"StartAnalytics"}));

  // Each entry only has to appear somewhere in the log; the order is not checked here.
  const std::string log = ReadFileBytes(Utf8Path(s.wnd.WorkDirectory()) / "Log/vexmora_down.log");
  for (const char* line :
       {"LoadResZipFile", "LoadDomainFile", "Domain:com_zelto\n", "UpdateWindowSate:kWindow_Init",
        "Windows Version:", "Windows Bit:x", "downloader version:1.0.0.1",
        "DownloadRatio:90  ==== ReadFileTimeout:1500"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
}

// Drives one window through a fixed sequence of states and checks the page, the Start button, the
// engine hooks and the focus after each change.
TEST(FrameWnd, EachStateRunsItsEntryActions) {
  Opened s;
  ASSERT_TRUE(s.opened);
  // Start from an open path panel and a bar somewhere, so the entry actions show.
  ASSERT_TRUE(s.host.Click(L"chk_fold"));
  ASSERT_EQ(s.Height(), 360 + kFoldHeight);
  s.wnd.UpdateProgress(40);
  s.wnd.SetTimer(kTimerBanner, kBannerPeriodMs);
  s.wnd.SetTimer(kTimerInstallProgress, 1500);

  // One expected outcome per call of UpdateWindowSate; an empty focus name stands for no control
  // with the focus.
  struct Step {
    WindowState state;
    int page;
    bool startShown;
    Calls calls;           // engine hooks that the change runs
    const wchar_t* focus;  // the control with the keyboard focus afterwards
  } steps[] = {
      {kWindow_Downloading, 1, false, {}, L""},
      {kWindow_Init, 0, false, {}, L"btn_install"},
      {kWindow_Downloading, 1, false, {}, L""},
      {kWindow_Downloading, 1, false, {}, L""},  // the same state again: nothing
      {kWindow_Installing, 1, false, {"StartInstallExe"}, L""},
      {kWindow_Installing, 1, false, {}, L""},
      {kWindow_Finish, 0, true, {"InstallExeFinish"}, L"btn_start"},
  };
  // The steps share one window, so each step starts from what the step before it left; the
  // repeated Downloading and Installing rows show that entering the current state again runs no
  // hook.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.state);
    // Cleared before each change, so `calls` holds only the hooks of this step.
    s.wnd.calls.clear();
    s.wnd.UpdateWindowSate(step.state);
    EXPECT_EQ(s.wnd.GetWindowState(), step.state);
    EXPECT_EQ(s.Page(), step.page);
    EXPECT_EQ(s.Visible(L"btn_start"), step.startShown);
    EXPECT_EQ(s.wnd.calls, step.calls);
    const ui::CControlUI* focus = s.wnd.GetPaintManager().GetFocus();
    // A null focus is compared as the empty name, matching the rows that expect no focus.
    EXPECT_EQ(focus != nullptr ? focus->GetName() : L"", step.focus);
    // Every entry into Downloading must reset the panel and the bar; the first one starts from the
    // open panel and the bar at 40 set above.
    if (step.state == kWindow_Downloading) {
      // The panel folds away and the bar starts at 0.
      EXPECT_FALSE(s.Find<ui::CCheckBoxUI>(L"chk_fold")->GetCheck());
      EXPECT_FALSE(s.Visible(L"bottomLayout"));
      EXPECT_EQ(s.Height(), 360);
      EXPECT_EQ(s.Find<ui::CProgressUI>(L"progress_download")->GetValue(), 0);
      EXPECT_EQ(s.Find(L"label_progress")->GetText(), L"0 %");
    }
  }
  // The finish page: Start instead of Install, no licence line, switch or separator, and
  // neither the rotation nor the progress poll runs on.
  EXPECT_FALSE(s.Visible(L"btn_install"));
  EXPECT_FALSE(s.Visible(L"lineLayout"));
  EXPECT_FALSE(s.Visible(L"customLayout"));
  EXPECT_FALSE(s.host.HasTimer(kTimerBanner));
  EXPECT_FALSE(s.host.HasTimer(kTimerInstallProgress));
}

// For a left-to-right and a right-to-left locale, the window opens with the focus on Install,
// follows the language's direction, and gives the image buttons names from the table.
TEST(FrameWnd, OpensWithTheFocusOnInstallAndNamesForTheImageButtons) {
  for (const char* locale : {"en_US", "ar_SA"}) {
    SCOPED_TRACE(locale);
    Opened s(locale);
    ASSERT_TRUE(s.opened);
    EXPECT_EQ(s.wnd.GetPaintManager().GetFocus(), s.Find(L"btn_install"));
    EXPECT_EQ(s.wnd.GetPaintManager().IsRightToLeft(), s.wnd.Language().IsRightToLeft());
    EXPECT_EQ(s.Find(L"minbtn")->GetAccessibleName(), s.Text(L"STR_ACC_MINIMIZE"));
    EXPECT_EQ(s.Find(L"closebtn")->GetAccessibleName(), s.Text(L"STR_ACC_CLOSE"));
    // The banner dots' name has a {n} placeholder; option_2 is expected to carry "3" in its place,
    // so the numbering counts from 1 (option_0 would be 1).
    std::wstring third = s.Text(L"STR_ACC_BANNER");
    ASSERT_NE(third.find(L"{n}"), std::wstring::npos);
    third.replace(third.find(L"{n}"), 3, L"3");
    EXPECT_EQ(s.Find(L"option_2")->GetAccessibleName(), third);
    // Escape is a close request under the window's rules: the question, No keeps it.
    s.host.QueueMessageBoxAnswer(ui::IDNO);
    s.host.PressKey(ui::kKeyEscape);
    ASSERT_EQ(s.host.MessageBoxes().size(), 1u);
    EXPECT_EQ(s.host.MessageBoxes()[0].text, s.Text(L"STR_CLOSE_TIP1"));
    EXPECT_TRUE(s.wnd.IsWindow());
  }
}

// From three starting heights the fold adds 75 and removes it again; for example, 300 goes to 375
// and back to 300, so the panel does not depend on the 360 base.
TEST(FrameWnd, TheFoldOpensAndClosesThePanelFromWhateverTheHeightIs) {
  Opened s;
  ASSERT_TRUE(s.opened);
  for (int start : {360, 410, 300}) {
    SCOPED_TRACE(start);
    s.wnd.ResizeClient({650, start});
    ASSERT_TRUE(s.host.Click(L"chk_fold"));
    EXPECT_EQ(s.Height(), start + 75);
    EXPECT_TRUE(s.Visible(L"bottomLayout"));
    ASSERT_TRUE(s.host.Click(L"chk_fold"));
    EXPECT_EQ(s.Height(), start);
    EXPECT_FALSE(s.Visible(L"bottomLayout"));
  }
}

// Unticking the licence box disables Install, and a click on the disabled button must not reach
// the handler; ticking the box again restores both.
TEST(FrameWnd, TheLicenceBoxEnablesInstall) {
  Opened s;
  ASSERT_TRUE(s.opened);
  ui::CControlUI* install = s.Find(L"btn_install");
  ASSERT_TRUE(s.host.Click(L"chk_agree"));
  EXPECT_FALSE(install->IsEnabled());
  ASSERT_TRUE(s.host.Click(L"btn_install"));
  EXPECT_EQ(s.wnd.Count("OnClickInstall"), 0);
  ASSERT_TRUE(s.host.Click(L"chk_agree"));
  EXPECT_TRUE(install->IsEnabled());
  ASSERT_TRUE(s.host.Click(L"btn_install"));
  EXPECT_EQ(s.wnd.Count("OnClickInstall"), 1);
}

// In each case the dialog opens exactly once and the focus moves to Browse; a chosen folder
// replaces the path and hides the tip, while a cancel (nullopt) keeps the programs folder and the
// tip.
TEST(FrameWnd, ClickingThePathFieldOpensTheFolderDialogOnceAndFocusesBrowse) {
  struct Case {
    std::optional<std::wstring> answer;
    std::wstring path;  // the field afterwards
    bool tipShown;      // a choice clears the path error, a cancel changes nothing
  } cases[] = {
      {L"/srv/apps", L"/srv/apps", false},
      {std::nullopt, GetProgramsFolder(), true},
  };
  for (const Case& c : cases) {
    Opened s;
    ASSERT_TRUE(s.opened);
    s.wnd.ShowTip(L"bad path");  // also opens the panel, so the field can be clicked
    ASSERT_TRUE(s.Visible(L"edit_path"));
    // Queued before the click, since the dialog is answered as soon as it opens.
    s.host.QueueFolderAnswer(c.answer);
    ASSERT_TRUE(s.host.Click(L"edit_path"));
    EXPECT_EQ(s.host.FolderDialogCount(), 1);
    EXPECT_EQ(s.wnd.GetPaintManager().GetFocus(), s.Find(L"btn_browse"));
    EXPECT_EQ(s.Find(L"edit_path")->GetText(), c.path);
    EXPECT_EQ(s.Visible(L"label_tip"), c.tipShown);
  }
}

// ShowTip shows the text, ticks the fold box and opens the panel; a text change in the path field
// hides the tip but leaves the panel open.
TEST(FrameWnd, ThePathTipShowsAndClears) {
  Opened s;
  ASSERT_TRUE(s.opened);
  s.wnd.ShowTip(L"bad path");
  EXPECT_TRUE(s.Visible(L"label_tip"));
  EXPECT_EQ(s.Find(L"label_tip")->GetText(), L"bad path");
  EXPECT_TRUE(s.Find<ui::CCheckBoxUI>(L"chk_fold")->GetCheck());
  EXPECT_EQ(s.Height(), 360 + kFoldHeight);
  // A change of the path text clears it; the panel stays open.
  s.wnd.GetPaintManager().SendNotify(s.Find(L"edit_path"), ui::kNotifyTextChanged);
  EXPECT_FALSE(s.Visible(L"label_tip"));
  EXPECT_EQ(s.Height(), 360 + kFoldHeight);
}

// Each case runs on a fresh window: `arrange` (which may be empty) brings the control into a
// clickable state, then one click and the case's check follow.
TEST(FrameWnd, ClicksReachTheirHandlers) {
  struct Case {
    const wchar_t* control;
    std::function<void(Opened&)> arrange;
    std::function<void(Opened&)> check;
  } cases[] = {
      {L"btn_install", {}, [](Opened& s) { EXPECT_EQ(s.wnd.calls, (Calls{"OnClickInstall"})); }},
      {L"btn_browse", [](Opened& s) { s.wnd.ShowTip(L"x"); },
       [](Opened& s) { EXPECT_EQ(s.host.FolderDialogCount(), 1); }},
      {L"btn_start", [](Opened& s) { s.Find(L"btn_start")->SetVisible(true); },
       [](Opened& s) { EXPECT_EQ(s.wnd.calls, (Calls{"OnClickStart"})); }},
      {L"btn_lisence",
       {},
       [](Opened& s) {
         // The licence click must open exactly one address, the language's licence URL, which ends
         // with the domain as the custom parameter.
         ASSERT_EQ(s.wnd.opened.size(), 1u);
         EXPECT_EQ(s.wnd.opened[0], s.wnd.Language().GetLicenceUrl());
         EXPECT_TRUE(s.wnd.opened[0].ends_with(L"&custom=com_zelto"));
       }},
      {L"btn_hide", [](Opened& s) { s.wnd.UpdateWindowSate(kWindow_Downloading); },
       [](Opened& s) { EXPECT_TRUE(s.host.IsMinimized()); }},
      {L"minbtn", {}, [](Opened& s) { EXPECT_TRUE(s.host.IsMinimized()); }},
      {L"option_2",
       [](Opened& s) {
         // The banner dots live in buttonLayout, which is made visible here; the dot's imageIndex
         // attribute of "3" is what the click must pass on as the jump target.
         s.wnd.UpdateWindowSate(kWindow_Downloading);
         s.Find(L"buttonLayout")->SetVisible(true);
         s.Find(L"option_2")->SetCustomAttribute(L"imageIndex", L"3");
       },
       [](Opened& s) { EXPECT_EQ(s.wnd.jumps, (std::vector<int>{3})); }},
      // A dot without a number is just an option.
      {L"option_4",
       [](Opened& s) {
         s.wnd.UpdateWindowSate(kWindow_Downloading);
         s.Find(L"buttonLayout")->SetVisible(true);
       },
       [](Opened& s) { EXPECT_TRUE(s.wnd.jumps.empty()); }},
      {L"closebtn", {}, [](Opened& s) { EXPECT_EQ(s.host.MessageBoxes().size(), 1u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::WideToUtf8(c.control));
    Opened s;
    ASSERT_TRUE(s.opened);
    // An empty std::function tests false, so cases without an arrangement skip this step.
    if (c.arrange) {
      c.arrange(s);
    }
    // Cleared after the arrangement, so hooks run by a state change there do not count.
    s.wnd.calls.clear();
    ASSERT_TRUE(s.host.Click(c.control));
    c.check(s);
  }
}

// Each of the three timers reaches its own handler; the readiness timer does nothing and keeps
// running until the images are marked ready, then runs its handler once and stops.
TEST(FrameWnd, TimersReachTheirHandlers) {
  Opened s;
  ASSERT_TRUE(s.opened);
  s.wnd.UpdateWindowSate(kWindow_Downloading);
  s.wnd.calls.clear();
  // All three timers are armed here so that each can be fired on demand below.
  s.wnd.SetTimer(kTimerBanner, kBannerPeriodMs);
  s.wnd.SetTimer(kTimerInstallProgress, 1500);
  s.wnd.SetTimer(kTimerBannersReady, kBannersReadyPeriodMs);

  ASSERT_TRUE(s.host.FireTimer(kTimerBanner));
  EXPECT_EQ(s.wnd.calls, (Calls{"ShowNextBanner"}));

  // The progress poll shows the installer's share after the download's.
  WriteFileBytes(Utf8Path(s.wnd.ProgressFile()), "55");
  s.wnd.calls.clear();
  ASSERT_TRUE(s.host.FireTimer(kTimerInstallProgress));
  EXPECT_EQ(s.wnd.calls, (Calls{"ReadInstallProgress"}));
  EXPECT_EQ(s.Find<ui::CProgressUI>(L"progress_download")->GetValue(), 95);

  // Readiness: nothing until the carousel worker is done, then once.
  s.wnd.calls.clear();
  // Before the images are marked ready the timer fires without effect and stays armed.
  ASSERT_TRUE(s.host.FireTimer(kTimerBannersReady));
  EXPECT_TRUE(s.wnd.calls.empty());
  EXPECT_TRUE(s.host.HasTimer(kTimerBannersReady));
  // The flag is set from another thread and joined before the next fire, as the carousel worker
  // would set it.
  std::thread worker([&] { s.wnd.MarkImagesReady(); });
  worker.join();
  ASSERT_TRUE(s.host.FireTimer(kTimerBannersReady));
  EXPECT_EQ(s.wnd.calls, (Calls{"OnBannersReady"}));
  EXPECT_FALSE(s.host.HasTimer(kTimerBannersReady));
}

// Progress file contents are mapped onto the bar's last 90 to 100: 55 gives 95, while 150, -5 and
// 9999999999 stay within 90..100; right-to-left mirrors only the bar value, e.g. 95 becomes 5
// while the label still reads "95 %".
TEST(FrameWnd, TheInstallationShareStaysWithinTheBar) {
  struct Case {
    const char* content;  // of the progress file
    int percent;          // on the bar (before mirroring) and the label
  } cases[] = {{"55", 95}, {"150", 100}, {"-5", 90}, {"9999999999", 100}};
  for (const char* locale : {"en_US", "ar_SA"}) {
    SCOPED_TRACE(locale);
    Opened s(locale);
    ASSERT_TRUE(s.opened);
    // The progress file is only read for the installation, so that state is entered first.
    s.wnd.UpdateWindowSate(kWindow_Installing);
    const bool mirrored = s.wnd.Language().IsRightToLeft();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.content);
      WriteFileBytes(Utf8Path(s.wnd.ProgressFile()), c.content);
      // Called directly, without the timer, so each file content is read exactly once.
      s.wnd.ReadInstallProgress();
      EXPECT_EQ(s.Find<ui::CProgressUI>(L"progress_download")->GetValue(),
                mirrored ? 100 - c.percent : c.percent);
      EXPECT_EQ(s.Find(L"label_progress")->GetText(), std::to_wstring(c.percent) + L" %");
    }
  }
}

// --- Close requests

struct CloseCase {
  // Shown in SCOPED_TRACE to tell the cases apart.
  const char* name;
  std::function<void(Opened&)> arrange;
  // Passed to Close as is: 0, 1 (the close button's request) or kSelfClose, the program's own
  // close, which never asks.
  std::uintptr_t wParam;
  std::optional<int> answer;  // nullopt: no question is asked
  // Key of the question's text; null when no question is expected.
  const wchar_t* textKey;
  bool closed;
  Calls calls;  // engine hooks run by the request
};

// Each case puts a fresh window in a state, sends one close request and checks the question, the
// hooks run, whether the window is gone, and whether the installer and progress files were cleaned
// up.
TEST(FrameWndClose, EveryPageFollowsItsCloseRule) {
  const auto downloading = [](Opened& s) { s.wnd.UpdateWindowSate(kWindow_Downloading); };
  const auto installing = [](Opened& s) {
    s.wnd.UpdateWindowSate(kWindow_Downloading);
    s.wnd.UpdateWindowSate(kWindow_Installing);
  };
  const auto finished = [](Opened& s) {
    s.wnd.UpdateWindowSate(kWindow_Downloading);
    s.wnd.UpdateWindowSate(kWindow_Installing);
    s.wnd.UpdateWindowSate(kWindow_Finish);
  };
  // Home asks STR_CLOSE_TIP1 and runs no hook; download and installation ask STR_CLOSE_TIP2 and
  // stop the download, but only the download resumes it on No; the finish page and kSelfClose
  // close without asking.
  const CloseCase cases[] = {
      {"home, No", {}, 0, ui::IDNO, L"STR_CLOSE_TIP1", false, {}},
      {"home, Yes", {}, 0, ui::IDYES, L"STR_CLOSE_TIP1", true, {}},
      {"home, close button", {}, 1, ui::IDYES, L"STR_CLOSE_TIP1", true, {}},
      {"download, No resumes",
       downloading,
       0,
       ui::IDNO,
       L"STR_CLOSE_TIP2",
       false,
       {"StopHttpDownload", "StartDownloadThread"}},
      {"download, Yes", downloading, 1, ui::IDYES, L"STR_CLOSE_TIP2", true, {"StopHttpDownload"}},
      {"installation, No resumes nothing",
       installing,
       0,
       ui::IDNO,
       L"STR_CLOSE_TIP2",
       false,
       {"StopHttpDownload"}},
      {"installation, Yes",
       installing,
       0,
       ui::IDYES,
       L"STR_CLOSE_TIP2",
       true,
       {"StopHttpDownload"}},
      {"finish page never asks", finished, 0, std::nullopt, nullptr, true, {}},
      {"own close never asks", downloading, kSelfClose, std::nullopt, nullptr, true, {}},
  };
  for (const CloseCase& c : cases) {
    SCOPED_TRACE(c.name);
    Opened s;
    ASSERT_TRUE(s.opened);
    if (c.arrange) {
      c.arrange(s);
    }
    // Both files are written in every case, so their removal or survival shows whether the close
    // cleaned up.
    const auto installer = Utf8Path(s.wnd.InstallerFile());
    const auto progress = Utf8Path(s.wnd.ProgressFile());
    WriteFileBytes(installer, "MZ");
    WriteFileBytes(progress, "40");
    s.wnd.calls.clear();
    s.wnd.kills = 0;  // entering the finish page already cleaned up once
    Calls callsWhileAsking;
    if (c.answer) {
      // The callback runs while the box is open and takes a snapshot of the hooks run up to that
      // moment.
      s.host.QueueMessageBoxAnswer(*c.answer, [&] { callsWhileAsking = s.wnd.calls; });
    }

    // Close may leave work posted to the host; RunPending runs it before the checks.
    s.wnd.Close(c.wParam);
    s.host.RunPending();

    if (c.answer) {
      ASSERT_EQ(s.host.MessageBoxes().size(), 1u);
      const auto& box = s.host.MessageBoxes()[0];
      EXPECT_EQ(box.text, s.Text(c.textKey));
      EXPECT_EQ(box.caption, s.Text(L"STR_MESSAGEBOX_TITLE"));
      EXPECT_EQ(box.type, ui::MB_YESNO | ui::MB_ICONQUESTION);
      // The download rests while the question is open and resumes only afterwards.
      const bool stops = !c.calls.empty() && c.calls[0] == "StopHttpDownload";
      EXPECT_EQ(callsWhileAsking, stops ? Calls{"StopHttpDownload"} : Calls{});
    } else {
      EXPECT_TRUE(s.host.MessageBoxes().empty());
    }
    EXPECT_EQ(s.wnd.calls, c.calls);
    // A resumed download must start again with the same URL and the same target file in the work
    // folder.
    if (s.wnd.Count("StartDownloadThread") != 0) {
      EXPECT_EQ(s.wnd.starts,
                (std::vector<RecordingFrameWnd::DownloadStart>{
                    {s.wnd.DownloadUrl(), s.wnd.WorkDirectory() + L"vexmora-download.exe"}}));
    }
    EXPECT_EQ(s.wnd.IsWindow(), !c.closed);
    // Closing cleans up the installer, its process and its progress file; staying keeps
    // them.
    EXPECT_EQ(s.wnd.kills, c.closed ? 1 : 0);
    EXPECT_EQ(std::filesystem::exists(installer), !c.closed);
    EXPECT_EQ(std::filesystem::exists(progress), !c.closed);
    // The guard against nested requests is down again in every case, whatever the answer was.
    EXPECT_FALSE(s.wnd.IsAskingToClose());
  }
}

// While the question is open, a further close request from the host and one from the close button
// are both dropped: one box, the window stays, and No resumes the download exactly once.
TEST(FrameWndClose, ASecondRequestWhileAskingIsIgnored) {
  Opened s;
  ASSERT_TRUE(s.opened);
  s.wnd.UpdateWindowSate(kWindow_Downloading);
  s.host.QueueMessageBoxAnswer(ui::IDNO, [&] {
    EXPECT_TRUE(s.wnd.IsAskingToClose());
    // Both requests come from inside the open box, where the asking guard is up.
    s.host.RequestClose();  // Alt+F4 while the box is open
    s.wnd.Close(1);         // and the close button's request
    s.host.RunPending();
  });
  s.host.RequestClose();
  EXPECT_EQ(s.host.MessageBoxes().size(), 1u);
  EXPECT_TRUE(s.wnd.IsWindow());
  EXPECT_EQ(s.wnd.Count("StartDownloadThread"), 1);
  // The guard is down again: the next request asks.
  s.host.QueueMessageBoxAnswer(ui::IDYES);
  s.host.RequestClose();
  EXPECT_EQ(s.host.MessageBoxes().size(), 2u);
  EXPECT_FALSE(s.wnd.IsWindow());
}

// When the program closes the window itself while the question is open, the No answer that follows
// finds no window and must not restart the download.
TEST(FrameWndClose, TheProgramsOwnCloseWhileAskingLeavesNothingToResume) {
  Opened s;
  ASSERT_TRUE(s.opened);
  s.wnd.UpdateWindowSate(kWindow_Downloading);
  // The download ends incomplete while the user reads the question: the program closes
  // the window itself, and the box goes away with it.
  s.host.QueueMessageBoxAnswer(ui::IDNO, [&] {
    s.wnd.Close(kSelfClose);
    s.host.RunPending();
  });
  s.host.RequestClose();
  EXPECT_FALSE(s.wnd.IsWindow());
  EXPECT_EQ(s.wnd.Count("StartDownloadThread"), 0);
}

// Right-to-left mirrors the bar value (30 shows as 70, 0 as 100) but not the label, and adds
// reading-order, alignment and foreground flags to the close question.
TEST(FrameWndClose, RightToLeftMirrorsTheBarAndTheBoxes) {
  struct Case {
    const char* locale;
    int percent;
    int bar;
    unsigned extraBoxFlags;
  } cases[] = {
      {"en_US", 30, 30, 0},
      {"en_US", 100, 100, 0},
      {"ar_SA", 30, 70, ui::MB_RTLREADING | ui::MB_RIGHT | ui::MB_SETFOREGROUND},
      {"ar_SA", 0, 100, ui::MB_RTLREADING | ui::MB_RIGHT | ui::MB_SETFOREGROUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(c.percent));
    Opened s(c.locale);
    ASSERT_TRUE(s.opened);
    s.wnd.UpdateWindowSate(kWindow_Downloading);
    s.wnd.UpdateProgress(c.percent);
    EXPECT_EQ(s.Find<ui::CProgressUI>(L"progress_download")->GetValue(), c.bar);
    EXPECT_EQ(s.Find(L"label_progress")->GetText(), std::to_wstring(c.percent) + L" %");
    // One screenshot per locale at 30 percent, kept in the artefact folder.
    if (c.percent == 30) {
      EXPECT_TRUE(s.host.SavePng(
          (ArtefactDir() / (std::string("download-") + c.locale + ".png")).string()));
    }
    s.host.RequestClose();
    ASSERT_EQ(s.host.MessageBoxes().size(), 1u);
    EXPECT_EQ(s.host.MessageBoxes()[0].type, ui::MB_YESNO | ui::MB_ICONQUESTION | c.extraBoxFlags);
    // The question's caption is the window title.
    EXPECT_EQ(s.host.MessageBoxes()[0].caption, s.wnd.GetWindowTitle());
  }
}

// A skin without the switch tab layout: state changes are only recorded, the progress keeps the
// skin's value of 40, and close requests from the host or the close button do nothing; only
// kSelfClose closes.
TEST(FrameWndClose, WithoutTheTabLayoutOnlyTheProgramCloses) {
  TempDir skin;
  WriteFileBytes(skin / "duilib.xml",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<Window size=\"300,200\"><VerticalLayout>"
                 "<Button name=\"closebtn\" height=\"20\" />"
                 "<Progress name=\"progress_download\" height=\"6\" value=\"40\" />"
                 "<Text name=\"label_progress\" height=\"20\" /><Text name=\"label_tip\" />"
                 "<CheckBox name=\"chk_fold\" height=\"20\" />"
                 "</VerticalLayout></Window>");
  ui::TestWindowHost host;
  RecordingFrameWnd wnd;
  // Must come before OpenWindow, so the window loads this folder's skin instead of its own.
  wnd.SetSkinArchive(ui::SkinArchive::FromFolder(skin.str()));
  ASSERT_TRUE(OpenWindow(wnd, host, "en_US"));
  EXPECT_EQ(wnd.GetWindowState(), kWindow_Init);
  // The state is recorded, nothing else changes.
  wnd.UpdateWindowSate(kWindow_Downloading);
  EXPECT_EQ(wnd.GetWindowState(), kWindow_Downloading);
  EXPECT_EQ(wnd.FindControl<ui::CProgressUI>(L"progress_download")->GetValue(), 40);

  host.RequestClose();
  ASSERT_TRUE(host.Click(L"closebtn"));
  EXPECT_TRUE(host.MessageBoxes().empty());
  EXPECT_TRUE(wnd.IsWindow());
  wnd.Close(kSelfClose);
  host.RunPending();
  EXPECT_FALSE(wnd.IsWindow());
}

// The installer's temporary process: a copy of sleep under its name.
class TempInstallerProcess {
 public:
  // Copies /bin/sleep under the name vexmora-download.tmp in `folder` and starts it for 60
  // seconds, so a process with that file name runs during the test.
  explicit TempInstallerProcess(const std::filesystem::path& folder) {
    const auto exe = folder / "vexmora-download.tmp";
    std::filesystem::copy_file("/bin/sleep", exe);
    std::string path = exe.string();
    std::string seconds = "60";
    char* argv[] = {path.data(), seconds.data(), nullptr};
    // On a failed spawn the pid is set to -1, which Started reports as false and the destructor
    // skips.
    if (::posix_spawn(&m_pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) {
      m_pid = -1;
    }
  }
  // Kills and reaps a process that is still unreaped; after WaitKilled has reaped it the pid is
  // left alone.
  ~TempInstallerProcess() {
    if (m_pid > 0 && !m_reaped) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  bool Started() const { return m_pid > 0; }
  // waitpid with WNOHANG returns 0 while the child has not yet exited.
  bool Running() const { return m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; }
  // True when the process has been killed by SIGKILL within `timeout`.
  bool WaitKilled(std::chrono::seconds timeout) {
    // Polls every 20 ms until the deadline; a child reaped in time counts only if SIGKILL ended
    // it, so a normal exit also gives false.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_reaped = true;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  pid_t m_pid = -1;
  bool m_reaped = false;
};

// With the recording window set to end processes for real, a No answer during the installation
// keeps the window and the spawned process, and a Yes closes the window and must end that process
// by SIGKILL.
TEST(FrameWndClose, YesDuringTheInstallationEndsTheInstallersTemporaryProcess) {
  TempDir dir;
  TempInstallerProcess installer(dir.path());
  ASSERT_TRUE(installer.Started());
  Opened s;
  ASSERT_TRUE(s.opened);
  s.wnd.killForReal = true;
  s.wnd.UpdateWindowSate(kWindow_Downloading);
  s.wnd.UpdateWindowSate(kWindow_Installing);
  s.host.QueueMessageBoxAnswer(ui::IDNO);
  s.host.RequestClose();
  EXPECT_TRUE(s.wnd.IsWindow());
  EXPECT_TRUE(installer.Running());
  s.host.QueueMessageBoxAnswer(ui::IDYES);
  s.host.RequestClose();
  EXPECT_FALSE(s.wnd.IsWindow());
  EXPECT_TRUE(installer.WaitKilled(std::chrono::seconds(20)));
}

}  // namespace

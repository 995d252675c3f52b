// The setup window in each of its fifteen languages: every text of every page is shown
// whole with the real fonts, every word comes from the language's own section, every
// message box speaks the window's language, and Japanese and Chinese texts are drawn with
// the faces made for them.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "Window/FailureText.h"
#include "common/LanguageManager.h"
#include "download/failure_reason.h"
#include "platform/ProfileReader.h"
#include "platform/TextConvert.h"
#include "tests/window/RecordingFrameWnd.h"
#include "uikit/CairoPainter.h"
#include "uikit/Container.h"
#include "uikit/Label.h"

namespace {

using window_test::OpenWindow;
using window_test::RecordingFrameWnd;

// locale is set as LANGUAGE to pick the window's language. section is the text.ini section the
// window must then settle on; the first test checks this by name.
struct Language {
  const char* locale;  // a LANGUAGE value
  const char* section;
};

// Each of these fifteen entries becomes one instance of every parameterised test below, named
// after its section.
const Language kLanguages[] = {
    {"ar_SA", "Arabic"},   {"zh_CN", "Chinese"}, {"zh_TW", "ChineseTW"},  {"en_US", "English"},
    {"fr_FR", "French"},   {"de_DE", "German"},  {"id_ID", "Indonesian"}, {"it_IT", "Italian"},
    {"ja_JP", "Japanese"}, {"ko_KR", "Korean"},  {"pt_PT", "Portuguese"}, {"ru_RU", "Russian"},
    {"es_ES", "Spanish"},  {"sv_SE", "Swedish"}, {"th_TH", "Thai"},
};

// Test names and messages show the section, not the bytes of the pointers.
void PrintTo(const Language& language, std::ostream* out) {
  *out << language.section;
}

// Opens the window in its constructor. host is declared before wnd, so it exists when wnd is
// created and is destroyed after it. Text reads through the window's own language manager, so it
// returns what the window actually loaded.
struct Opened {
  explicit Opened(const char* locale) { opened = OpenWindow(wnd, host, locale); }
  std::wstring Text(const wchar_t* key) const { return wnd.Language().GetText(key); }
  ui::TestWindowHost host;
  RecordingFrameWnd wnd;
  bool opened = false;
};

std::string Utf8(const std::wstring& text) {
  return platform::WideToUtf8(text);
}

// Every visible text control of the window shows its whole text: laid out with the real
// fonts at the size the kit draws it, in the rectangle the layout gives it, nothing is cut
// and no glyph is missing.
void ExpectWholeTexts(RecordingFrameWnd& wnd, const std::string& where) {
  // Layout is updated first so that text rectangles match the page the previous step just showed.
  ui::CPaintManagerUI& pm = wnd.GetPaintManager();
  pm.UpdateLayout();
  // A std::function is used so the lambda can call itself for nested containers.
  const std::function<void(ui::CControlUI*)> visit = [&](ui::CControlUI* control) {
    // A hidden control and everything under it are skipped, so only the page on screen is checked.
    if (!control->IsVisible()) {
      return;
    }
    // Containers are not measured themselves; only their children are.
    if (auto* container = dynamic_cast<ui::CContainerUI*>(control)) {
      for (int i = 0; i < container->GetCount(); ++i) {
        visit(container->GetItemAt(i));
      }
      return;
    }
    auto* label = dynamic_cast<ui::CLabelUI*>(control);
    // Controls that are not labels, and labels without text, have nothing to measure.
    if (label == nullptr || label->GetText().empty()) {
      return;
    }
    const std::wstring text = label->GetText();
    const ui::Rect box = label->GetTextRect();
    const ui::TextStyle style = label->GetCurrentTextStyle();
    // The text is laid out at the label's current style and size in its own rectangle, with the
    // paint manager's language tag choosing the fonts; fits is false when anything is cut.
    const auto fit =
        ui::CairoPainter::FitText(text, {box.Width(), box.Height()}, style, pm.GetTextLanguage());
    const std::string what = where + ", " + Utf8(label->GetName()) + " \"" + Utf8(text) + "\"";
    EXPECT_TRUE(fit.fits) << what << " is cut: " << fit.size.cx << " x " << fit.size.cy << " px at "
                          << fit.fontSize << " px for a box of " << box.Width() << " x "
                          << box.Height();
    // unknownGlyphs counts characters that no available font can draw.
    EXPECT_EQ(ui::CairoPainter::MeasureText(text, style, pm.GetTextLanguage()).unknownGlyphs, 0)
        << what << " has glyphs that no font shows";
  };
  visit(pm.GetRoot());
}

class Localisation : public testing::TestWithParam<Language> {};

TEST_P(Localisation, EveryTextOfEveryPageIsShownWhole) {
  const Language& language = GetParam();
  Opened s(language.locale);
  ASSERT_TRUE(s.opened);
  // Stops a window that quietly fell back to another section from passing the checks under this
  // language's name.
  ASSERT_EQ(Utf8(s.wnd.Language().GetLanguage()), language.section);
  const std::string name = language.section;

  const struct {
    const char* page;
    std::function<void(RecordingFrameWnd&)> show;
  } pages[] = {
      {"home", [](RecordingFrameWnd&) {}},
      // The path tip opens the customise panel.
      {"customise panel with the path tip",
       [&](RecordingFrameWnd& wnd) { wnd.ShowTip(s.Text(L"STR_PATH_INVALID")); }},
      {"download",
       [](RecordingFrameWnd& wnd) {
         // Clears the path tip left by the previous step, so the download page is checked without
         // it.
         wnd.ShowTip(L"");
         wnd.UpdateWindowSate(kWindow_Downloading);
         wnd.UpdateProgress(45);
       }},
      {"installation",
       [](RecordingFrameWnd& wnd) {
         wnd.UpdateWindowSate(kWindow_Installing);
         wnd.UpdateProgress(100);
       }},
      {"finish", [](RecordingFrameWnd& wnd) { wnd.UpdateWindowSate(kWindow_Finish); }},
  };
  // The steps build on each other on the same window, so their order in pages matters.
  for (const auto& page : pages) {
    page.show(s.wnd);
    ExpectWholeTexts(s.wnd, name + ", " + page.page);
  }
}

TEST_P(Localisation, EveryTextIsTranslatedInTheLanguagesOwnSection) {
  const Language& language = GetParam();
  Opened s(language.locale);
  ASSERT_TRUE(s.opened);
  // The raw lines of the section are read straight from text.ini. A key missing there cannot then
  // be masked by a default text from LanguageManager.
  const auto entries = platform::ReadProfileSection(s.wnd.WorkDirectory() + L"language/text.ini",
                                                    platform::Utf8ToWide(language.section));
  for (const auto& [key, english] : LanguageManager::DefaultTexts()) {
    if (key == L"STR_MB") {
      continue;  // only the languages with their own unit carry it
    }
    bool present = false;
    for (const std::wstring& entry : entries) {
      // A key counts only with at least one character after "="; "STR_X=" alone has length 6, not
      // more than 5 + 1, so it fails.
      present = present || (entry.starts_with(key + L"=") && entry.size() > key.size() + 1);
    }
    EXPECT_TRUE(present) << language.section << " has no text for " << Utf8(key);
  }
}

// Each box is opened with a queued answer that keeps the window open, so every box in the list
// opens on the same window.
TEST_P(Localisation, EveryBoxSpeaksTheWindowsLanguage) {
  const Language& language = GetParam();
  Opened s(language.locale);
  ASSERT_TRUE(s.opened);
  // The button words come from the language under test, so the expected buttons and the words
  // named in each text are in that language.
  const std::wstring ok = s.Text(L"STR_BUTTON_OK");
  const std::wstring cancel = s.Text(L"STR_BUTTON_CANCEL");
  const std::wstring yes = s.Text(L"STR_BUTTON_YES");
  const std::wstring no = s.Text(L"STR_BUTTON_NO");
  const std::wstring abort = s.Text(L"STR_BUTTON_ABORT");
  const std::wstring retry = s.Text(L"STR_BUTTON_RETRY");
  const std::wstring ignore = s.Text(L"STR_BUTTON_IGNORE");
  using Words = std::vector<std::wstring>;

  const struct {
    const char* box;
    int answer;  // one that keeps the window open
    std::function<void()> open;
    Words buttons;
    Words named;                         // the buttons its text tells the user to click
    const wchar_t* reasonKey = nullptr;  // the line below its text, if any
  } boxes[] = {
      {"close question", ui::IDNO, [&] { s.host.RequestClose(); }, {yes, no}, {}},
      {"too little space", ui::IDOK, [&] { s.wnd.OnNotEnoughSpace(2100); }, {ok}, {}},
      {"running product",
       ui::IDOK,
       [&] { s.wnd.ShowMessageBox(s.Text(L"STR_SOFT_RUN"), ui::MB_OKCANCEL | ui::MB_ICONWARNING); },
       {ok, cancel},
       {}},
      {"network error",
       ui::IDIGNORE,
       [&] { s.wnd.DownloadFailed(); },
       {abort, retry, ignore},
       {abort, retry, ignore}},
      {"network error with its reason",
       ui::IDIGNORE,
       [&] {
         // A proxy credentials failure must add the STR_REASON_PROXY_AUTH line below the box's
         // text.
         dl::failure_reason reason;
         reason.kind = dl::failure_kind::proxy_credentials;
         s.wnd.DownloadFailed(reason);
       },
       {abort, retry, ignore},
       {abort, retry, ignore},
       L"STR_REASON_PROXY_AUTH"},
      {"installation failed",
       ui::IDRETRY,
       [&] { s.wnd.InstallFailed(InstallOutcome::kNotStarted, "test"); },
       {retry, cancel},
       {retry, cancel}},
      {"installation incomplete",
       ui::IDRETRY,
       [&] {
         s.wnd.InstallFailed(InstallOutcome::kIncomplete, "test",
                             dl::classify_installer_end(3, 0, true));
       },
       {retry, cancel},
       {retry, cancel},
       L"STR_REASON_INSTALLER"},
      {"installer not verified",
       ui::IDRETRY,
       [&] { s.wnd.VerifyFailed(dl::signature_refused("test")); },
       {retry, cancel},
       {retry},
       L"STR_REASON_SIGNATURE"},
  };
  // Read once, because every box must carry right-to-left reading exactly when the language is
  // written right to left.
  const bool rightToLeft = s.wnd.Language().IsRightToLeft();
  for (const auto& b : boxes) {
    const std::string what = std::string(language.section) + ", " + b.box;
    // Counting before and after checks that each open shows exactly one new box.
    const std::size_t before = s.host.MessageBoxes().size();
    // The answer is queued before the box opens, so the host has it ready when the box appears.
    s.host.QueueMessageBoxAnswer(b.answer);
    b.open();
    ASSERT_EQ(s.host.MessageBoxes().size(), before + 1) << what;
    const auto& shown = s.host.MessageBoxes().back();
    EXPECT_EQ(shown.buttons, b.buttons) << what;
    for (const std::wstring& word : shown.buttons) {
      EXPECT_FALSE(word.empty()) << what;
    }
    for (const std::wstring& word : b.named) {
      EXPECT_NE(shown.text.find(word), std::wstring::npos)
          << what << ": the text does not name the button \"" << Utf8(word)
          << "\": " << Utf8(shown.text);
    }
    if (b.reasonKey != nullptr) {
      std::wstring line = s.Text(b.reasonKey);
      // A {n} in the reason text is expected to be filled with 3, matching the 3 given to
      // classify_installer_end above.
      if (const auto at = line.find(L"{n}"); at != std::wstring::npos) {
        line.replace(at, 3, L"3");
      }
      // The reason must come last, after one blank line.
      EXPECT_TRUE(shown.text.ends_with(L"\n\n" + line))
          << what << ": no reason line below the text: " << Utf8(shown.text);
    } else {
      // Without a reason, no empty reason line may be appended.
      EXPECT_EQ(shown.text.find(L"\n\n\n"), std::wstring::npos) << what;
    }
    EXPECT_EQ((shown.type & ui::MB_RTLREADING) != 0, rightToLeft) << what;
    // Runs whatever the answer triggered; since each answer keeps the window open, it must still
    // exist afterwards.
    s.host.RunPending();
    ASSERT_TRUE(s.wnd.IsWindow()) << what;
  }
}

// Every reason a box can add is translated, drawn with the language's own fonts and shown
// whole in a box's text column (about 400 px wide, wrapped, four lines at most).
TEST_P(Localisation, EveryReasonLineFitsAMessageBox) {
  const Language& language = GetParam();
  Opened s(language.locale);
  ASSERT_TRUE(s.opened);
  ui::CPaintManagerUI& pm = s.wnd.GetPaintManager();
  auto* tip = s.wnd.FindControl<ui::CLabelUI>(L"label_tip");
  ASSERT_NE(tip, nullptr);
  ui::TextStyle style = tip->GetCurrentTextStyle();
  // Left, top and word-wrapped, like the text column of a box.
  style.format = ui::kTextLeft | ui::kTextTop | ui::kTextWordBreak;
  // "Ag" spans both ascender and descender, so its height stands for one full line.
  const int lineHeight = ui::CairoPainter::MeasureText(L"Ag", style, pm.GetTextLanguage()).size.cy;
  // Every kind from 0 through other is tried by casting the integer, which covers each one only if
  // the values run without gaps.
  for (int kind = 0; kind <= static_cast<int>(dl::failure_kind::other); ++kind) {
    dl::failure_reason reason;
    reason.kind = static_cast<dl::failure_kind>(kind);
    // A status is set so that reasons built from the status have a number to show.
    reason.status = 503;
    const wchar_t* key = FailureTextKey(reason.kind);
    // A kind without a text key adds no line to a box.
    if (key == nullptr) {
      continue;
    }
    const std::wstring text = FailureText(s.wnd.Language(), reason);
    const std::string what = std::string(language.section) + ", " + Utf8(key);
    EXPECT_FALSE(text.empty()) << what;
    // A {n} left in the text would mean its placeholder was never filled.
    EXPECT_EQ(text.find(L"{n}"), std::wstring::npos) << what;
    const auto fit =
        ui::CairoPainter::FitText(text, {400, 4 * lineHeight}, style, pm.GetTextLanguage());
    EXPECT_TRUE(fit.fits) << what << " \"" << Utf8(text) << "\" needs " << fit.size.cx << " x "
                          << fit.size.cy;
    EXPECT_EQ(ui::CairoPainter::MeasureText(text, style, pm.GetTextLanguage()).unknownGlyphs, 0)
        << what << " has glyphs that no font shows";
  }
}

INSTANTIATE_TEST_SUITE_P(AllLanguages, Localisation, testing::ValuesIn(kLanguages),
                         [](const testing::TestParamInfo<Language>& param) {
                           // Names the instances after the section, for example
                           // AllLanguages/Localisation.EveryTextOfEveryPageIsShownWhole/Arabic.
                           return std::string(param.param.section);
                         });

// Korean is checked alongside Japanese and Chinese; each locale must draw its home-page texts only
// with its own CJK face.
TEST(Localisation, HanTextsAreDrawnWithTheFacesOfTheirLanguage) {
  const struct {
    const char* locale;
    const char* face;
  } cases[] = {
      {"ja_JP", "Noto Sans CJK JP"},
      {"zh_CN", "Noto Sans CJK SC"},
      {"zh_TW", "Noto Sans CJK TC"},
      {"ko_KR", "Noto Sans CJK KR"},
  };
  for (const auto& c : cases) {
    Opened s(c.locale);
    ASSERT_TRUE(s.opened);
    // The paint manager's language tag decides which face the shared Han characters are drawn
    // with.
    const std::string& tag = s.wnd.GetPaintManager().GetTextLanguage();
    // Texts of the home page written in the language's own script only.
    for (const wchar_t* name : {L"btn_install", L"chk_fold"}) {
      auto* label = s.wnd.FindControl<ui::CLabelUI>(name);
      ASSERT_NE(label, nullptr);
      const auto families =
          ui::CairoPainter::FontFamilies(label->GetText(), label->GetCurrentTextStyle(), tag);
      // A non-empty list ensures the loop below actually checks something.
      ASSERT_FALSE(families.empty());
      for (const std::string& family : families) {
        EXPECT_EQ(family, c.face) << c.locale << " (" << tag << "), " << Utf8(name) << " \""
                                  << Utf8(label->GetText()) << "\"";
      }
    }
  }
}

}  // namespace

// What the kit tells assistive technology about the real skin's controls: roles, names
// (own text, the labelling control's text, the program's name), states and the bar's value.
#include <gtest/gtest.h>

#include "tests/uikit/KitTestWindow.h"
#include "uikit/Accessible.h"
#include "uikit/Container.h"
#include "uikit/Option.h"
#include "uikit/Progress.h"
#include "uikit/test/TestWindowHost.h"

namespace {

using kit_test::TestWindow;
using ui::AccessibleRole;

TEST(Accessible, RolesAndNamesOfTheSkinsControls) {
  struct Expect {
    const wchar_t* control;
    AccessibleRole role;
    const wchar_t* name;
  } expected[] = {
      {L"minbtn", AccessibleRole::kPushButton, L"Minimize"},  // named by the program
      {L"btn_install", AccessibleRole::kPushButton, L"Install"},
      // Markup is dropped; the check box takes the licence line that labels it.
      {L"btn_lisence", AccessibleRole::kLink, L"I've read and agreed to License Agreement"},
      {L"chk_agree", AccessibleRole::kCheckBox, L"I've read and agreed to License Agreement"},
      {L"chk_fold", AccessibleRole::kCheckBox, L"Customize Installation"},
      // The path field is named by its label; its text is its content.
      {L"edit_path", AccessibleRole::kText, L"Installation Path:"},
      {L"label_path", AccessibleRole::kLabel, L"Installation Path:"},
      {L"progress_download", AccessibleRole::kProgressBar, L"Installing..."},
      {L"option_4", AccessibleRole::kRadioButton, L""},
  };
  for (const wchar_t* file : {L"duilib.xml", L"duilib_rtl.xml"}) {
    SCOPED_TRACE(testing::Message() << file);
    ui::TestWindowHost host;
    TestWindow wnd(file);
    ASSERT_TRUE(wnd.Create(host, L"Setup"));
    wnd.GetPaintManager().UpdateLayout();
    wnd.FindControl(L"minbtn")->SetAccessibleName(L"Minimize");
    wnd.FindControl(L"edit_path")->SetText(L"/opt/");
    const auto& pm = wnd.GetPaintManager();
    for (const Expect& e : expected) {
      SCOPED_TRACE(testing::Message() << e.control);
      const auto info = ui::DescribeAccessible(*wnd.FindControl(e.control), pm);
      EXPECT_EQ(info.role, e.role);
      EXPECT_EQ(info.name, e.name);
    }
    EXPECT_EQ(ui::DescribeAccessible(*wnd.FindControl(L"edit_path"), pm).text, L"/opt/");
    // Layouts and pictures are not exposed; everything with a role is, hidden or not.
    const auto exposed = ui::AccessibleControls(pm);
    EXPECT_EQ(std::count(exposed.begin(), exposed.end(), wnd.FindControl(L"switch")), 0);
    EXPECT_EQ(std::count(exposed.begin(), exposed.end(), wnd.FindControl(L"btn_start")), 1);
    EXPECT_EQ(exposed.size(), 25u);
  }
}

TEST(Accessible, StatesFollowTheControls) {
  ui::TestWindowHost host;
  TestWindow wnd(L"duilib.xml");
  ASSERT_TRUE(wnd.Create(host, L"Setup"));
  wnd.GetPaintManager().UpdateLayout();  // as the host does before it describes
  const auto& pm = wnd.GetPaintManager();
  auto describe = [&](const wchar_t* name) {
    return ui::DescribeAccessible(*wnd.FindControl(name), pm);
  };
  auto* agree = wnd.FindControl<ui::CCheckBoxUI>(L"chk_agree");
  EXPECT_TRUE(describe(L"chk_agree").checkable);
  EXPECT_FALSE(describe(L"chk_agree").checked);
  agree->SetCheck(true);
  agree->SetFocus();
  auto info = describe(L"chk_agree");
  EXPECT_TRUE(info.checked && info.focused && info.focusable && info.shown && info.clickable);

  wnd.FindControl(L"btn_install")->SetEnabled(false);
  EXPECT_FALSE(describe(L"btn_install").enabled);
  EXPECT_FALSE(describe(L"btn_start").shown);
  EXPECT_FALSE(describe(L"btn_hide").shown) << "the banner page is hidden";
  EXPECT_FALSE(describe(L"label_progress").clickable);
  wnd.FindControl<ui::CTabLayoutUI>(L"switch")->SelectItem(1);
  EXPECT_TRUE(describe(L"btn_hide").shown);
  EXPECT_FALSE(describe(L"chk_agree").shown);
  EXPECT_FALSE(describe(L"chk_agree").focused) << "a hidden control loses the focus";
}

TEST(Accessible, TheBarsValueIsThePercentageShownAlsoWhenMirrored) {
  for (const bool rtl : {false, true}) {
    SCOPED_TRACE(rtl ? "right to left" : "left to right");
    ui::TestWindowHost host;
    TestWindow wnd(rtl ? L"duilib_rtl.xml" : L"duilib.xml");
    ASSERT_TRUE(wnd.Create(host, L"Setup"));
    auto* bar = wnd.FindControl<ui::CProgressUI>(L"progress_download");
    // As the setup drives it: the mirrored bar is given the remainder.
    bar->SetValue(rtl ? 100 - 45 : 45);
    const auto info = ui::DescribeAccessible(*bar, wnd.GetPaintManager());
    EXPECT_EQ(info.value, 45);
    EXPECT_EQ(info.minimum, 0);
    EXPECT_EQ(info.maximum, 100);
  }
}

}  // namespace

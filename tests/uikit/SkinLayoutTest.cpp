// The skin's layout files built by the kit and laid out through the test host: the
// rectangles the window relies on, left to right and right to left.
#include <gtest/gtest.h>

#include "tests/uikit/KitTestWindow.h"
#include "uikit/Container.h"
#include "uikit/Option.h"
#include "uikit/Progress.h"
#include "uikit/test/TestWindowHost.h"

namespace {

using kit_test::TestWindow;
using ui::Rect;

struct Skin {
  explicit Skin(const wchar_t* file, bool fromResource = false) : wnd(file, fromResource) {}
  bool Create() { return wnd.Create(host, L"Setup"); }
  ui::CControlUI* Find(const wchar_t* name) const { return wnd.FindControl(name); }
  Rect Pos(const wchar_t* name) {
    wnd.GetPaintManager().UpdateLayout();
    ui::CControlUI* c = Find(name);
    return c ? c->GetPos() : Rect{-1, -1, -1, -1};
  }
  void SelectPage(int page) {
    ASSERT_TRUE(wnd.FindControl<ui::CTabLayoutUI>(L"switch")->SelectItem(page));
  }
  // The path panel as the window opens it: visible, and the client 75 pixels taller.
  void OpenPathPanel() {
    Find(L"bottomLayout")->SetAttribute(L"visible", L"true");
    const ui::Size size = wnd.GetClientSize();
    wnd.ResizeClient({size.cx, size.cy + 75});
  }
  ui::TestWindowHost host;
  TestWindow wnd;
};

struct Expect {
  const wchar_t* name;
  Rect ltr;
  Rect rtl;
};

// Controls of the home page (page 0), the path panel and the banner page (page 1).
const Expect kHome[] = {
    {L"switch", {0, 0, 650, 360}, {0, 0, 650, 360}},
    {L"minbtn", {590, 11, 608, 29}, {38, 11, 56, 29}},
    {L"closebtn", {618, 11, 636, 29}, {10, 11, 28, 29}},
    {L"btn_install", {236, 226, 414, 268}, {236, 226, 414, 268}},
    {L"lineLayout", {0, 313, 650, 314}, {0, 313, 650, 314}},
    {L"customLayout", {0, 314, 650, 360}, {0, 314, 650, 360}},
    {L"chk_agree", {20, 322, 40, 352}, {320, 322, 340, 352}},
    {L"btn_lisence", {40, 322, 430, 352}, {340, 322, 630, 352}},
    {L"chk_fold", {430, 322, 630, 352}, {20, 322, 140, 352}},
};
const Expect kPathPanel[] = {
    {L"switch", {0, 0, 650, 360}, {0, 0, 650, 360}},
    {L"bottomLayout", {0, 360, 650, 435}, {0, 360, 650, 435}},
    {L"label_path", {40, 382, 190, 414}, {530, 382, 610, 414}},
    {L"edit_path", {205, 382, 505, 414}, {145, 382, 515, 414}},
    {L"btn_browse", {520, 382, 610, 414}, {40, 382, 130, 414}},
};
const Expect kBanner[] = {
    {L"bannerLayout", {0, 0, 650, 290}, {0, 0, 650, 290}},
    {L"banner", {0, 0, 650, 290}, {0, 0, 650, 290}},
    {L"progress_download", {50, 310, 485, 316}, {165, 310, 600, 316}},
    {L"btn_hide", {510, 310, 600, 342}, {50, 310, 140, 342}},
    {L"label_install", {50, 321, 268, 350}, {383, 321, 600, 350}},
    {L"label_progress", {268, 321, 485, 350}, {165, 321, 383, 350}},
};

void CheckAll(Skin& skin, std::span<const Expect> table, bool rtl) {
  for (const Expect& e : table) {
    const Rect want = rtl ? e.rtl : e.ltr;
    const Rect got = skin.Pos(e.name);
    EXPECT_EQ(got, want) << (rtl ? "rtl " : "ltr ") << std::string(e.name, e.name + wcslen(e.name))
                         << ": got " << got.left << "," << got.top << "," << got.right << ","
                         << got.bottom;
  }
}

class SkinLayout : public ::testing::TestWithParam<bool> {};

TEST_P(SkinLayout, NamedControlsSitWhereTheWindowExpectsThem) {
  const bool rtl = GetParam();
  Skin skin(rtl ? L"duilib_rtl.xml" : L"duilib.xml");
  ASSERT_TRUE(skin.Create());
  EXPECT_EQ(skin.wnd.GetClientSize(), (ui::Size{650, 360}));
  const auto& pm = skin.wnd.GetPaintManager();
  EXPECT_EQ(pm.GetCaptionRect(), (Rect{0, 0, 0, 290}));
  EXPECT_EQ(pm.GetSizeBox(), (Rect{4, 4, 4, 4}));
  EXPECT_EQ(pm.GetFont(0).family, L"Segoe UI Semibold");
  EXPECT_EQ(pm.GetFont(0).size, 24);
  EXPECT_EQ(pm.GetFont(1).family, L"Segoe UI");
  EXPECT_EQ(pm.GetFont(1).size, 14);

  CheckAll(skin, kHome, rtl);
  // The top bar is 37 high; the buttons sit in its group.
  EXPECT_EQ(skin.Find(L"minbtn")->GetParent()->GetParent()->GetPos(), (Rect{0, 0, 650, 37}));

  // The hidden tip image, once shown, is centred by its two spacers.
  skin.Find(L"control_tip")->SetVisible(true);
  EXPECT_EQ(skin.Pos(L"control_tip"), (Rect{65, 298, 585, 334}));

  skin.OpenPathPanel();
  CheckAll(skin, kPathPanel, rtl);
  // The tip row starts under the field (left to right) or ends under it (right to left).
  auto* tip = skin.Find(L"label_tip");
  tip->SetVisible(true);
  EXPECT_EQ(skin.Pos(L"label_tip"), rtl ? (Rect{40, 414, 515, 435}) : (Rect{205, 414, 610, 435}));

  skin.SelectPage(1);
  CheckAll(skin, kBanner, rtl);
  // The white band under the banner.
  EXPECT_EQ(skin.Find(L"btn_hide")->GetParent()->GetParent()->GetPos(), (Rect{0, 290, 650, 360}));
}

INSTANTIATE_TEST_SUITE_P(Directions, SkinLayout, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "Rtl" : "Ltr"; });

TEST(SkinLayout, InRightToLeftTheCloseButtonIsTheLeftmostOfTheTopBar) {
  Skin skin(L"duilib_rtl.xml");
  ASSERT_TRUE(skin.Create());
  skin.wnd.GetPaintManager().UpdateLayout();
  auto* bar = dynamic_cast<ui::CContainerUI*>(skin.Find(L"closebtn")->GetParent()->GetParent());
  ASSERT_NE(bar, nullptr);
  const int closeLeft = skin.Pos(L"closebtn").left;
  // Every other control of the bar (logo, spacer, minimise) lies to its right.
  std::vector<ui::CControlUI*> stack{bar};
  int others = 0;
  while (!stack.empty()) {
    ui::CControlUI* c = stack.back();
    stack.pop_back();
    if (auto* container = dynamic_cast<ui::CContainerUI*>(c)) {
      for (int i = 0; i < container->GetCount(); ++i) {
        stack.push_back(container->GetItemAt(i));
      }
      continue;
    }
    if (c->GetName() != L"closebtn" && c->GetPos().Width() > 0) {
      EXPECT_GT(c->GetPos().left, closeLeft) << "a control left of the close button";
      ++others;
    }
  }
  EXPECT_EQ(others, 3);
}

TEST(SkinLayout, HiddenControlsTakeNoSpace) {
  Skin skin(L"duilib.xml");
  ASSERT_TRUE(skin.Create());
  // Install alone is centred; with Start shown too, the pair is centred instead.
  EXPECT_EQ(skin.Pos(L"btn_install").left, 236);
  skin.Find(L"btn_start")->SetVisible(true);
  EXPECT_EQ(skin.Pos(L"btn_install"), (Rect{147, 226, 325, 268}));
  EXPECT_EQ(skin.Pos(L"btn_start"), (Rect{325, 226, 503, 268}));
  skin.Find(L"btn_install")->SetVisible(false);
  EXPECT_EQ(skin.Pos(L"btn_start").left, 236);

  // A hidden path panel leaves the whole client to the tab layout, even when it is taller.
  skin.wnd.ResizeClient({650, 435});
  EXPECT_EQ(skin.Pos(L"switch"), (Rect{0, 0, 650, 435}));
}

TEST(SkinLayout, TheVisibleDotsAreCentredByTheTwoSpacers) {
  const struct {
    int visible;
    int firstLeft;
  } cases[] = {{3, 305}, {2, 313}, {10, 249}};
  for (const auto& c : cases) {
    Skin skin(L"duilib.xml");
    ASSERT_TRUE(skin.Create());
    skin.SelectPage(1);
    skin.Find(L"buttonLayout")->SetVisible(true);
    for (int i = 0; i < 10; ++i) {
      const std::wstring name = L"option_" + std::to_wstring(i);
      skin.Find(name.c_str())->SetVisible(i < c.visible);
    }
    EXPECT_EQ(skin.Pos(L"buttonLayout"), (Rect{10, 270, 640, 290}));
    const Rect first = skin.Pos(L"option_0");
    EXPECT_EQ(first, (Rect{c.firstLeft, 270, c.firstLeft + 8, 278})) << c.visible << " dots";
    const Rect last = skin.Pos((L"option_" + std::to_wstring(c.visible - 1)).c_str());
    // Equal space on both sides of the row of dots.
    EXPECT_EQ(first.left - 10, 640 - last.right) << c.visible << " dots";
    EXPECT_EQ(skin.Pos(L"spacer1").Width(), skin.Pos(L"spacer2").Width());
  }
}

TEST(SkinLayout, TheSkinResourceOfTheExecutableBuildsTheSameTree) {
  Skin skin(L"duilib.xml", /*fromResource=*/true);
  ASSERT_TRUE(skin.Create());
  EXPECT_EQ(skin.Pos(L"btn_install"), (Rect{236, 226, 414, 268}));
  auto* progress = skin.wnd.FindControl<ui::CProgressUI>(L"progress_download");
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(progress->GetValue(), 30);
  auto* dot = skin.wnd.FindControl<ui::COptionUI>(L"option_9");
  ASSERT_NE(dot, nullptr);
  EXPECT_EQ(dot->GetGroup(), L"bannerControlGroup");
  // Every image the skin names is in the archive and decodes.
  auto& pm = skin.wnd.GetPaintManager();
  for (const wchar_t* image :
       {L"img\\background_image.png", L"img\\default.png", L"img\\progress_rtl.png",
        L"img\\fold_rtl.png", L"img\\banner_selected.png"}) {
    EXPECT_NE(pm.GetImage(image), nullptr) << "missing image";
  }
  EXPECT_EQ(skin.Find(L"no_such_control"), nullptr);
  EXPECT_EQ(skin.Find(L""), nullptr);
}

TEST(SkinLayout, ABrokenSkinFailsCreateWithoutAWindow) {
  const struct { const wchar_t* file; } cases[] = {{L"missing.xml"}, {L"img/logo.png"}};
  for (const auto& c : cases) {
    ui::TestWindowHost host;
    TestWindow wnd(c.file);
    EXPECT_FALSE(wnd.Create(host, L"Setup"));
    EXPECT_FALSE(host.HasNativeWindow());
    EXPECT_EQ(wnd.initCalls, 0);
  }
}

}  // namespace

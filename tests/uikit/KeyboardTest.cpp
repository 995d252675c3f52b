// The keyboard through the test host: Tab order in reading order (mirrored right to left),
// activation by Return and Space, Escape as a close request, the focus ring.
#include <gtest/gtest.h>

#include <functional>

#include "tests/uikit/KitTestWindow.h"
#include "uikit/Button.h"
#include "uikit/Container.h"
#include "uikit/Edit.h"
#include "uikit/Option.h"
#include "uikit/ReadingOrder.h"
#include "uikit/test/TestWindowHost.h"

namespace {

using kit_test::Note;
using kit_test::TestWindow;
using Names = std::vector<std::wstring>;

// A window on the real skin, set up as the setup shows its home page: the path field is
// read-only and the right-to-left skin reads its rows from the right.
struct Keyboard {
  explicit Keyboard(bool rtl) : wnd(rtl ? L"duilib_rtl.xml" : L"duilib.xml") {
    created = wnd.Create(host, L"Setup");
    wnd.GetPaintManager().SetRightToLeft(rtl);
    if (auto* edit = wnd.FindControl<ui::CEditUI>(L"edit_path")) {
      edit->SetReadOnly(true);
    }
  }
  void OpenPanel() {
    wnd.FindControl(L"bottomLayout")->SetVisible(true);
    wnd.ResizeClient({650, 435});
  }
  std::wstring Focused() {
    const ui::CControlUI* f = wnd.GetPaintManager().GetFocus();
    return f != nullptr ? f->GetName() : L"";
  }
  // The names the focus visits with `count` presses of Tab (or Shift+Tab).
  Names Walk(int count, bool shift) {
    Names out;
    for (int i = 0; i < count; ++i) {
      host.PressKey(ui::kKeyTab, shift);
      out.push_back(Focused());
    }
    return out;
  }

  ui::TestWindowHost host;
  TestWindow wnd;
  bool created = false;
};

TEST(Keyboard, TabFollowsTheReadingOrderBothWaysAndSkipsWhatCannotTakeIt) {
  struct Case {
    const char* what;
    bool rtl;
    std::function<void(Keyboard&)> setUp;
    Names order;  // forward, from the first stop
  } cases[] = {
      {"home page",
       false,
       [](Keyboard&) {},
       {L"minbtn", L"closebtn", L"btn_install", L"chk_agree", L"btn_lisence", L"chk_fold"}},
      // The read-only path field is passed; the hidden Start never counts.
      {"home page with the path panel",
       false,
       [](Keyboard& k) { k.OpenPanel(); },
       {L"minbtn", L"closebtn", L"btn_install", L"chk_agree", L"btn_lisence", L"chk_fold",
        L"btn_browse"}},
      {"right to left with the path panel",
       true,
       [](Keyboard& k) { k.OpenPanel(); },
       {L"minbtn", L"closebtn", L"btn_install", L"btn_lisence", L"chk_agree", L"chk_fold",
        L"btn_browse"}},
      {"disabled Install",
       false,
       [](Keyboard& k) { k.wnd.FindControl(L"btn_install")->SetEnabled(false); },
       {L"minbtn", L"closebtn", L"chk_agree", L"btn_lisence", L"chk_fold"}},
      {"a writable path field",
       false,
       [](Keyboard& k) {
         k.OpenPanel();
         k.wnd.FindControl<ui::CEditUI>(L"edit_path")->SetReadOnly(false);
       },
       {L"minbtn", L"closebtn", L"btn_install", L"chk_agree", L"btn_lisence", L"chk_fold",
        L"edit_path", L"btn_browse"}},
      // The banner page: the home page's controls are on a hidden page; the dots count
      // once they show.
      {"banner page",
       false,
       [](Keyboard& k) {
         k.wnd.FindControl<ui::CTabLayoutUI>(L"switch")->SelectItem(1);
         k.wnd.FindControl(L"buttonLayout")->SetVisible(true);
         k.wnd.FindControl(L"option_3")->SetVisible(false);
       },
       {L"btn_hide", L"option_0", L"option_1", L"option_2", L"option_4", L"option_5", L"option_6",
        L"option_7", L"option_8", L"option_9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Keyboard k(c.rtl);
    ASSERT_TRUE(k.created);
    c.setUp(k);
    k.wnd.GetPaintManager().UpdateLayout();  // as before any paint: the pages settle
    Names stops;
    for (const ui::CControlUI* stop : ui::TabOrder(k.wnd.GetPaintManager().GetRoot(), c.rtl)) {
      stops.push_back(stop->GetName());
    }
    EXPECT_EQ(stops, c.order);
    const int n = static_cast<int>(c.order.size());
    // Forward once round and on to the first again.
    Names forward = c.order;
    forward.push_back(c.order.front());
    EXPECT_EQ(k.Walk(n + 1, false), forward);
    // Backward from there: the last, then the rest in reverse.
    Names backward(c.order.rbegin(), c.order.rend());
    EXPECT_EQ(k.Walk(n, true), backward);
  }
}

TEST(Keyboard, TabFromAControlOutsideTheOrderGoesOnFromItsPlace) {
  // A click into the read-only path field focuses it; Tab goes on to Browse, Shift+Tab
  // back to the switch before it, and a focus lost to a hidden page starts at the ends.
  Keyboard k(false);
  ASSERT_TRUE(k.created);
  k.OpenPanel();
  ASSERT_TRUE(k.host.Click(L"edit_path"));
  ASSERT_EQ(k.Focused(), L"edit_path");
  EXPECT_EQ(k.Walk(1, false), Names{L"btn_browse"});
  ASSERT_TRUE(k.host.Click(L"edit_path"));
  EXPECT_EQ(k.Walk(1, true), Names{L"chk_fold"});

  k.wnd.FindControl<ui::CTabLayoutUI>(L"switch")->SelectItem(1);
  k.wnd.FindControl(L"bottomLayout")->SetVisible(false);
  EXPECT_EQ(k.Focused(), L"");
  EXPECT_EQ(k.Walk(1, true), Names{L"btn_hide"});
}

TEST(Keyboard, ReturnAndSpaceActivateTheFocusedControlAsAClickWould) {
  struct Case {
    const wchar_t* control;
    std::vector<Note> notes;  // after the focus has arrived
  } cases[] = {
      {L"btn_install", {{L"click", L"btn_install"}}},
      {L"btn_lisence", {{L"click", L"btn_lisence"}}},
      {L"chk_agree", {{L"click", L"chk_agree"}, {L"selectchanged", L"chk_agree"}}},
      {L"option_2",
       {{L"click", L"option_2"}, {L"selectchanged", L"option_1"}, {L"selectchanged", L"option_2"}}},
  };
  for (const unsigned key : {ui::kKeyReturn, ui::kKeySpace}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "key " << key << " on " << c.control);
      Keyboard k(false);
      ASSERT_TRUE(k.created);
      if (std::wstring(c.control).starts_with(L"option_")) {
        k.wnd.FindControl<ui::CTabLayoutUI>(L"switch")->SelectItem(1);
        k.wnd.FindControl(L"buttonLayout")->SetVisible(true);
        k.wnd.FindControl<ui::COptionUI>(L"option_1")->Selected(true, false);
      }
      ui::CControlUI* control = k.wnd.FindControl(c.control);
      control->SetFocus();
      const bool wasSelected = k.wnd.FindControl<ui::CCheckBoxUI>(L"chk_agree")->IsSelected();
      k.wnd.notes.clear();
      k.host.PressKey(key);
      EXPECT_EQ(k.wnd.notes, c.notes);
      if (std::wstring(c.control) == L"chk_agree") {
        EXPECT_NE(k.wnd.FindControl<ui::CCheckBoxUI>(L"chk_agree")->IsSelected(), wasSelected);
      }
      // The same rules as a click: a disabled control does nothing.
      control->SetEnabled(false);
      k.wnd.notes.clear();
      k.host.PressKey(key);
      EXPECT_TRUE(k.wnd.notes.empty());
    }
  }
}

TEST(Keyboard, EscapeIsACloseRequestUnderTheWindowsRules) {
  Keyboard k(false);
  ASSERT_TRUE(k.created);
  k.wnd.allowClose = false;
  k.host.PressKey(ui::kKeyEscape);
  EXPECT_EQ(k.wnd.closeRequests, (std::vector<std::uintptr_t>{0}));
  EXPECT_TRUE(k.wnd.IsWindow());
  k.wnd.allowClose = true;
  k.host.PressKey(ui::kKeyEscape);
  EXPECT_EQ(k.wnd.closeRequests.size(), 2u);
  EXPECT_FALSE(k.wnd.IsWindow());
}

TEST(Keyboard, TheFocusRingShowsOnceTheKeyboardIsUsedAndGoesWithTheMouse) {
  Keyboard k(false);
  ASSERT_TRUE(k.created);
  auto& pm = k.wnd.GetPaintManager();
  const std::uint32_t ring = pm.GetFocusRingColor().argb;
  ASSERT_NE(ring, 0u) << "the skin names the ring's colour";
  k.wnd.FindControl(L"btn_install")->SetFocus();
  pm.UpdateLayout();
  const ui::Rect install = k.wnd.FindControl(L"btn_install")->GetPos();
  // A pixel of the ring: two pixels left of the button, halfway down.
  const ui::Point onRing{install.left - 2, install.top + install.Height() / 2};
  k.host.Render();
  EXPECT_NE(k.host.PixelAt(onRing), ring) << "no ring before any key";

  k.host.PressKey(ui::kKeyTab, true);  // back to closebtn
  k.host.PressKey(ui::kKeyTab);        // and on to Install
  ASSERT_EQ(k.Focused(), L"btn_install");
  k.host.Render();
  EXPECT_EQ(k.host.PixelAt(onRing), ring);
  k.host.SavePng((kit_test::ArtefactDir() / "focus-ring.png").string());

  k.host.ClickAt({300, 330});  // a press anywhere below the caption area
  k.host.Render();
  EXPECT_NE(k.host.PixelAt(onRing), ring);
}

}  // namespace

// Mouse input, notifications and the window services through the test host.
#include <gtest/gtest.h>

#include <thread>

#include "tests/uikit/KitTestWindow.h"
#include "uikit/Button.h"
#include "uikit/Container.h"
#include "uikit/Option.h"
#include "uikit/test/TestWindowHost.h"

namespace {

using kit_test::Note;
using kit_test::TestWindow;

// Each test gets a fresh host and window built from duilib.xml. host is declared first, so it is
// built before wnd and outlives it. A failed Create in SetUp aborts the test.
class Interaction : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(wnd.Create(host, L"Setup")); }
  ui::TestWindowHost host;
  TestWindow wnd{L"duilib.xml"};
};

TEST_F(Interaction, ACheckBoxClickTogglesItAndRaisesClickThenSelectChanged) {
  auto* agree = wnd.FindControl<ui::CCheckBoxUI>(L"chk_agree");
  ASSERT_NE(agree, nullptr);
  EXPECT_FALSE(agree->GetCheck());
  ASSERT_TRUE(host.Click(L"chk_agree"));
  EXPECT_TRUE(agree->GetCheck());
  // A click first focuses the check box, then raises click, then selectchanged, in that order.
  EXPECT_EQ(wnd.notes, (std::vector<Note>{{L"setfocus", L"chk_agree"},
                                          {L"click", L"chk_agree"},
                                          {L"selectchanged", L"chk_agree"}}));
  ASSERT_TRUE(host.Click(L"chk_agree"));
  EXPECT_FALSE(agree->GetCheck());
  // The second click unchecks it and raises a second selectchanged.
  EXPECT_EQ(wnd.Senders(L"selectchanged").size(), 2u);

  // A program's silent change raises nothing.
  wnd.notes.clear();
  // A second argument of false changes the state without any notification.
  agree->SetCheck(true, false);
  EXPECT_TRUE(wnd.notes.empty());
}

TEST_F(Interaction, OptionsOfOneGroupExcludeEachOther) {
  // The options sit on page 1 of the switch, inside buttonLayout, which starts hidden.
  ASSERT_TRUE(wnd.FindControl<ui::CTabLayoutUI>(L"switch")->SelectItem(1));
  wnd.FindControl(L"buttonLayout")->SetVisible(true);
  auto* first = wnd.FindControl<ui::COptionUI>(L"option_1");
  auto* second = wnd.FindControl<ui::COptionUI>(L"option_2");
  ASSERT_TRUE(host.Click(L"option_1"));
  EXPECT_TRUE(first->IsSelected());
  wnd.notes.clear();
  ASSERT_TRUE(host.Click(L"option_2"));
  EXPECT_TRUE(second->IsSelected());
  EXPECT_FALSE(first->IsSelected());
  // The deselected option reports its change before the newly selected one does.
  EXPECT_EQ(wnd.Senders(L"selectchanged"), (std::vector<std::wstring>{L"option_1", L"option_2"}));
  // Clicking the selected option of a group keeps it selected and raises no change.
  wnd.notes.clear();
  ASSERT_TRUE(host.Click(L"option_2"));
  EXPECT_TRUE(second->IsSelected());
  EXPECT_TRUE(wnd.Senders(L"selectchanged").empty());
  EXPECT_EQ(wnd.Senders(L"click"), (std::vector<std::wstring>{L"option_2"}));

  // Selecting in code also clears the others, silently when asked.
  wnd.notes.clear();
  // Selecting option_7 with notification off still clears option_2, which shows they share a
  // group.
  wnd.FindControl<ui::COptionUI>(L"option_7")->Selected(true, false);
  EXPECT_FALSE(second->IsSelected());
  EXPECT_TRUE(wnd.notes.empty());
}

TEST_F(Interaction, ADisabledButtonRaisesNoClickAndStaysCold) {
  auto* install = wnd.FindControl<ui::CButtonUI>(L"btn_install");
  install->SetEnabled(false);
  ASSERT_TRUE(host.Hover(L"btn_install"));
  // A disabled button ignores hover, and the click below raises no note at all, not even setfocus.
  EXPECT_FALSE(install->IsHot());
  ASSERT_TRUE(host.Click(L"btn_install"));
  EXPECT_TRUE(wnd.notes.empty());
  install->SetEnabled(true);
  ASSERT_TRUE(host.Click(L"btn_install"));
  EXPECT_EQ(wnd.Senders(L"click"), (std::vector<std::wstring>{L"btn_install"}));
}

TEST_F(Interaction, HotAndPushedFollowTheMouse) {
  auto* install = wnd.FindControl<ui::CButtonUI>(L"btn_install");
  // Updating the layout first gives the button a real position to aim at.
  wnd.GetPaintManager().UpdateLayout();
  const ui::Rect r = install->GetPos();
  auto& pm = wnd.GetPaintManager();
  pm.OnMouseMove(r.Center());
  EXPECT_TRUE(install->IsHot());
  pm.OnButtonDown(r.Center());
  EXPECT_TRUE(install->IsPushed());
  // Dragged off while pressed: not pushed, and releasing outside is no click.
  pm.OnMouseMove({r.left - 20, r.top});
  EXPECT_FALSE(install->IsPushed());
  EXPECT_FALSE(install->IsHot());
  pm.OnButtonUp({r.left - 20, r.top});
  EXPECT_TRUE(wnd.Senders(L"click").empty());
}

TEST_F(Interaction, DefaultClicksMinimiseAndCloseWithWParam1) {
  ASSERT_TRUE(host.Click(L"minbtn"));
  EXPECT_TRUE(host.IsMinimized());
  // Restore is the window's own call and clears the minimised state on the host.
  wnd.Restore();
  EXPECT_FALSE(host.IsMinimized());

  wnd.allowClose = false;
  ASSERT_TRUE(host.Click(L"closebtn"));
  // A close from closebtn carries 1. With allowClose false the request is refused and the window
  // remains.
  EXPECT_EQ(wnd.closeRequests, (std::vector<std::uintptr_t>{1}));
  EXPECT_TRUE(wnd.IsWindow()) << "a refused close keeps the window";

  // The window manager's close carries 0; an accepted close destroys the window.
  wnd.allowClose = true;
  host.RequestClose();
  EXPECT_EQ(wnd.closeRequests, (std::vector<std::uintptr_t>{1, 0}));
  EXPECT_FALSE(wnd.IsWindow());
  // An accepted close runs the destroy handler exactly once.
  EXPECT_EQ(wnd.destroyCalls, 1);
  // The controls outlive the native window.
  EXPECT_NE(wnd.FindControl(L"btn_install"), nullptr);
}

TEST_F(Interaction, TheCaptionAreaDragsExceptOverButtons) {
  host.ClickAt({300, 20});   // the top bar's spacer
  host.ClickAt({300, 150});  // the logo row, still inside the top 290 pixels
  // Both presses above are dragged as caption, and neither raises a note.
  ASSERT_EQ(host.Drags().size(), 2u);
  EXPECT_TRUE(wnd.notes.empty());
  ASSERT_TRUE(host.Click(L"minbtn"));
  ASSERT_TRUE(host.Click(L"btn_install"));
  // Presses on buttons inside the caption area do not start a drag.
  EXPECT_EQ(host.Drags().size(), 2u);
  host.ClickAt({300, 330});  // below the caption area: no drag
  EXPECT_EQ(host.Drags().size(), 2u);
}

TEST_F(Interaction, FocusRaisesSetFocusAndAHandlerMayMoveIt) {
  // As the setup does: a click into the read-only path field opens the folder dialog once
  // and hands the focus to Browse.
  wnd.FindControl(L"bottomLayout")->SetVisible(true);
  // Showing bottomLayout and growing the client area makes edit_path reachable for the click
  // below.
  wnd.ResizeClient({650, 435});
  // The queued answer is what the next folder dialog returns.
  host.QueueFolderAnswer(std::wstring(L"/opt/picked"));
  wnd.onNotify = [&](ui::TNotifyUI& msg) {
    if (msg.sType == L"setfocus" && msg.pSender->GetName() == L"edit_path") {
      std::wstring folder;
      if (wnd.BrowseForFolder(L"Select", folder)) {
        wnd.FindControl(L"edit_path")->SetText(folder);
      }
      wnd.FindControl(L"btn_browse")->SetFocus();
    }
  };
  ASSERT_TRUE(host.Click(L"edit_path"));
  EXPECT_EQ(host.FolderDialogCount(), 1);
  EXPECT_EQ(wnd.FindControl(L"edit_path")->GetText(), L"/opt/picked");
  EXPECT_EQ(wnd.GetPaintManager().GetFocus(), wnd.FindControl(L"btn_browse"));
  EXPECT_EQ(wnd.Senders(L"setfocus"), (std::vector<std::wstring>{L"edit_path", L"btn_browse"}));
  // The handler moves focus away during setfocus, and no click is reported for the edit.
  EXPECT_TRUE(wnd.Senders(L"click").empty());
}

TEST_F(Interaction, TextChangesOnlyFromTypingIntoAWritableEdit) {
  wnd.FindControl(L"bottomLayout")->SetVisible(true);
  wnd.ResizeClient({650, 435});
  auto* edit = wnd.FindControl(L"edit_path");
  edit->SetText(L"/opt");
  edit->SetFocus();
  auto& pm = wnd.GetPaintManager();
  pm.OnChar(L'/');
  pm.OnChar(L'x');
  // "/opt" plus '/' plus 'x', then Backspace removing the 'x', leaves "/opt/". Each of the three
  // edits raises textchanged.
  pm.OnKeyDown(ui::kKeyBackSpace);
  EXPECT_EQ(edit->GetText(), L"/opt/");
  EXPECT_EQ(wnd.Senders(L"textchanged").size(), 3u);
  edit->SetAttribute(L"readonly", L"true");
  // Once the edit is read-only, typing neither changes the text nor raises a note.
  pm.OnChar(L'y');
  EXPECT_EQ(edit->GetText(), L"/opt/");
  EXPECT_EQ(wnd.Senders(L"textchanged").size(), 3u);
}

TEST_F(Interaction, AttributesByNameAndCustomAttributes) {
  auto* layout = wnd.FindControl(L"bottomLayout");
  // SetAttribute also sets built-in properties by name, here visibility.
  layout->SetAttribute(L"visible", L"true");
  EXPECT_TRUE(layout->IsVisible());
  layout->SetAttribute(L"visible", L"false");
  EXPECT_FALSE(layout->IsVisible());

  auto* dot = wnd.FindControl(L"option_0");
  EXPECT_EQ(dot->GetCustomAttribute(L"imageIndex"), nullptr);
  EXPECT_TRUE(dot->AddCustomAttribute(L"imageIndex", L"1"));
  // A value the control already carries is kept by Add and replaced by Set.
  EXPECT_FALSE(dot->AddCustomAttribute(L"imageIndex", L"5"));
  EXPECT_EQ(*dot->GetCustomAttribute(L"imageIndex"), L"1");
  // A name that is not a built-in attribute is stored as a custom attribute, overwriting any value
  // already there.
  dot->SetAttribute(L"imageIndex", L"3");
  EXPECT_EQ(*dot->GetCustomAttribute(L"imageIndex"), L"3");
}

TEST_F(Interaction, TimersTickUntilKilled) {
  // The ids 11 and 13 are recorded with their intervals. FireTimer fires a timer on demand and
  // returns false for a timer that is not set.
  wnd.SetTimer(11, 4000);
  wnd.SetTimer(13, 1000);
  EXPECT_EQ(host.Timers().at(11), 4000u);
  EXPECT_TRUE(host.FireTimer(13));
  EXPECT_TRUE(host.FireTimer(11));
  wnd.KillTimer(13);
  EXPECT_FALSE(host.FireTimer(13));
  // Ticks are recorded in the order the timers were fired, not the order they were set.
  EXPECT_EQ(wnd.ticks, (std::vector<std::uintptr_t>{13, 11}));
  // Destroying the window stops every timer.
  wnd.DestroyWindow();
  EXPECT_FALSE(host.FireTimer(11));
}

TEST_F(Interaction, WorkPostedFromAnotherThreadRunsOnTheUiThreadInOrder) {
  const auto uiThread = std::this_thread::get_id();
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) {
      // Each task captures its own i. The tasks only queue here and run later on the thread that
      // drains the host.
      wnd.PostToUi([&, i] {
        order.push_back(i);
        threads.push_back(std::this_thread::get_id());
      });
    }
  });
  worker.join();
  EXPECT_TRUE(order.empty()) << "nothing runs before the UI thread drains";
  // WaitAndRunPending returns how many tasks it ran; here that is 3, in posting order.
  EXPECT_EQ(host.WaitAndRunPending(std::chrono::seconds(5)), 3);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  for (auto id : threads) {
    EXPECT_EQ(id, uiThread);
  }
  // After the window is gone, posted work is dropped.
  wnd.DestroyWindow();
  wnd.PostToUi([&] { order.push_back(9); });
  host.RunPending();
  EXPECT_EQ(order.size(), 3u);
}

TEST_F(Interaction, MessageBoxesReturnTheScriptedAnswerOrTheDismissal) {
  // The queued answer is consumed by the next message box.
  host.QueueMessageBoxAnswer(ui::IDRETRY);
  EXPECT_EQ(
      wnd.MessageBox(L"Network error", L"Setup", ui::MB_ICONWARNING | ui::MB_ABORTRETRYIGNORE),
      ui::IDRETRY);
  // Unscripted boxes are dismissed the way Escape would.
  EXPECT_EQ(wnd.MessageBox(L"Quit?", L"Setup", ui::MB_YESNO | ui::MB_ICONQUESTION), ui::IDNO);
  EXPECT_EQ(wnd.MessageBox(L"Sure?", L"Setup", ui::MB_OKCANCEL), ui::IDCANCEL);
  // The host records every box, scripted or not, with its text and type.
  ASSERT_EQ(host.MessageBoxes().size(), 3u);
  EXPECT_EQ(host.MessageBoxes()[0].type, ui::MB_ICONWARNING | ui::MB_ABORTRETRYIGNORE);
  EXPECT_EQ(host.MessageBoxes()[1].text, L"Quit?");
}

}  // namespace

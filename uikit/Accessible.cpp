/*
 * Describes the kit's controls for assistive technology. RoleOf picks a role from the control's
 * concrete type, DescribeAccessible fills an AccessibleInfo from that role, the control's own
 * state and the paint manager's focus and name lookup, and AccessibleControls lists the controls
 * in reading order with every role-less one dropped. Only reads the tree.
 */
#include "uikit/Accessible.h"

#include <algorithm>

#include "platform/TextConvert.h"
#include "uikit/Edit.h"
#include "uikit/Option.h"
#include "uikit/PaintManager.h"
#include "uikit/Progress.h"
#include "uikit/ReadingOrder.h"
#include "uikit/TextMarkup.h"

namespace ui {
namespace {

// The text a reader hears: markup tags removed where the control draws them as markup.
std::wstring PlainText(const CControlUI& control) {
  const std::wstring text = control.GetText();
  // Markup is removed only for labels that show HTML; any other control's text is returned
  // unchanged.
  const auto* label = dynamic_cast<const CLabelUI*>(&control);
  if (label == nullptr || !label->IsShowHtml()) {
    return text;
  }
  // ParseMarkup yields UTF-8 text, so it is turned back into a wide string.
  return platform::Utf8ToWide(ParseMarkup(text).text);
}

}  // namespace

// The first cast that succeeds decides the role, so the order of these tests matters when a
// control matches more than one of them.
AccessibleRole RoleOf(const CControlUI& control) {
  if (dynamic_cast<const CProgressUI*>(&control) != nullptr) {
    return AccessibleRole::kProgressBar;
  }
  if (dynamic_cast<const CEditUI*>(&control) != nullptr) {
    return AccessibleRole::kText;
  }
  if (dynamic_cast<const CCheckBoxUI*>(&control) != nullptr) {
    return AccessibleRole::kCheckBox;
  }
  if (const auto* option = dynamic_cast<const COptionUI*>(&control)) {
    // An option without a group acts alone and is a check box; one in a group is a radio button.
    return option->GetGroup().empty() ? AccessibleRole::kCheckBox : AccessibleRole::kRadioButton;
  }
  if (const auto* button = dynamic_cast<const CButtonUI*>(&control)) {
    return button->IsShowHtml() ? AccessibleRole::kLink : AccessibleRole::kPushButton;
  }
  if (dynamic_cast<const CLabelUI*>(&control) != nullptr) {
    return AccessibleRole::kLabel;
  }
  return AccessibleRole::kNone;
}

AccessibleInfo DescribeAccessible(const CControlUI& control, const CPaintManagerUI& manager) {
  AccessibleInfo info;
  info.role = RoleOf(control);
  const bool isEdit = info.role == AccessibleRole::kText;
  if (!control.GetAccessibleName().empty()) {
    info.name = control.GetAccessibleName();
  } else if (const CControlUI* label = manager.FindControl(control.GetLabelledBy())) {
    info.name = PlainText(*label);
  } else if (!isEdit) {
    info.name = PlainText(control);
  }
  if (isEdit || info.role == AccessibleRole::kLabel) {
    info.text = PlainText(control);
  }
  info.shown = control.IsShown();
  info.enabled = control.IsEnabled();
  info.focusable = control.IsFocusable();
  // Focus is compared by pointer identity with the manager's focused control.
  info.focused = manager.GetFocus() == &control;
  if (const auto* option = dynamic_cast<const COptionUI*>(&control)) {
    info.checkable = true;
    info.checked = option->IsSelected();
  }
  if (const auto* edit = dynamic_cast<const CEditUI*>(&control)) {
    info.readOnly = edit->IsReadOnly();
  }
  info.clickable = info.role == AccessibleRole::kPushButton ||
                   info.role == AccessibleRole::kCheckBox ||
                   info.role == AccessibleRole::kRadioButton || info.role == AccessibleRole::kLink;
  if (const auto* bar = dynamic_cast<const CProgressUI*>(&control)) {
    // Bounds are ordered so a bar with min 100 and max 0 reports 0 to 100.
    info.minimum = std::min(bar->GetMinValue(), bar->GetMaxValue());
    info.maximum = std::max(bar->GetMinValue(), bar->GetMaxValue());
    info.value = bar->GetShownValue();
  }
  return info;
}

std::vector<CControlUI*> AccessibleControls(const CPaintManagerUI& manager) {
  std::vector<CControlUI*> out = ReadingOrder(manager.GetRoot(), manager.IsRightToLeft());
  // Filtering happens after ordering, so hidden controls with a role stay in the list.
  std::erase_if(out, [](const CControlUI* c) { return RoleOf(*c) == AccessibleRole::kNone; });
  return out;
}

}  // namespace ui

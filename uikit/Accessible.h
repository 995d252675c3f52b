// What assistive technology (screen readers) learns about the kit's controls: a role, a
// name, states, an action and, for a progress bar, its value. A host turns these into its
// desktop's accessibility objects (the GTK host: ATK, hence AT-SPI).
//
// Pure: reads the tree, changes nothing. UI thread.
#pragma once

#include <string>
#include <vector>

namespace ui {

class CControlUI;
class CPaintManagerUI;

enum class AccessibleRole {
  kNone,         // layouts and pictures: not exposed
  kPushButton,   // Button
  kCheckBox,     // CheckBox, and an Option without a group
  kRadioButton,  // Option of a group (the banner dots)
  kLink,         // a Button drawn as marked-up text (showhtml), as the licence line
  kLabel,        // Label, Text
  kText,         // Edit
  kProgressBar,  // Progress
};

struct AccessibleInfo {
  AccessibleRole role = AccessibleRole::kNone;
  // The control's accessible name (set by the program), else the text of the control named
  // by its "labelledby", else its own text; markup removed. An edit's own text is its
  // content, never its name.
  std::wstring name;
  // The text content: an edit's text, a label's text without markup; else empty.
  std::wstring text;
  bool shown = false;  // visible with every container above it
  bool enabled = false;
  bool focusable = false;
  bool focused = false;
  bool checkable = false;
  bool checked = false;
  bool readOnly = false;
  // Buttons, check boxes, options and links: "click" activates them as a click would.
  bool clickable = false;
  // Progress bars: the value shown to the user (mirrored bars give the shown number).
  int value = 0;
  int minimum = 0;
  int maximum = 0;
};

AccessibleRole RoleOf(const CControlUI& control);
AccessibleInfo DescribeAccessible(const CControlUI& control, const CPaintManagerUI& manager);
// The controls with a role, hidden ones too, in reading order (ReadingOrder.h).
std::vector<CControlUI*> AccessibleControls(const CPaintManagerUI& manager);

}  // namespace ui

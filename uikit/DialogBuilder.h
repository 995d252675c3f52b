// Builds a control tree from a skin file: the <Window> element's attributes (size,
// sizebox, caption, defaultfontcolor), its <Font> elements (id, name, size in pixels,
// bold, italic, underline, default), and the controls below it. <Include source="x.xml"/>
// inserts the controls of another file of the skin at that place (its root element, or
// the controls of its <Window>); includes nest up to 8 deep.
//
// Tags: Control, Container, VerticalLayout, HorizontalLayout, TabLayout, Label, Text,
// Button, Option, CheckBox, Edit, Progress. An unknown tag is logged and skipped with its
// children.
#pragma once

#include <memory>
#include <string>

#include "uikit/Control.h"

namespace ui {

class CPaintManagerUI;
class SkinArchive;

class CDialogBuilder {
 public:
  // Reads `file` from `skin`, fills the manager's fonts and window attributes and returns
  // the root control (not yet attached), or null with `error` set.
  static std::unique_ptr<CControlUI> Create(const SkinArchive& skin, const std::wstring& file,
                                            CPaintManagerUI& manager, std::string& error);
  // A control for a skin tag name; null for an unknown one.
  static std::unique_ptr<CControlUI> CreateControl(std::string_view tag);
};

}  // namespace ui

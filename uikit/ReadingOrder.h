// The order in which a person reads a window's controls, used for Tab and for what
// assistive technology lists: depth first through the tree, top to bottom, and in each
// horizontal layout from the left, or from the right in a right-to-left window (whose
// skin already mirrors the children, so they are visited in reverse).
//
// Pure: walks the tree, changes nothing. UI thread.
#pragma once

#include <vector>

namespace ui {

class CControlUI;

// Every control below and including `root`, hidden ones too, in reading order.
std::vector<CControlUI*> ReadingOrder(CControlUI* root, bool rightToLeft);

// The controls Tab stops at, in reading order: tab stops that are shown and enabled.
std::vector<CControlUI*> TabOrder(CControlUI* root, bool rightToLeft);

// Whether Tab stops at `control` now: a tab stop that is shown and enabled.
bool IsTabStopNow(const CControlUI* control);

// The tab stop after (or before, when !forward) `from` in reading order, wrapping around.
// `from` need not be a tab stop itself (a read-only field focused by the mouse); without
// it the first (or last) tab stop. Null when the window has none.
CControlUI* NextTabStop(CControlUI* root, bool rightToLeft, const CControlUI* from, bool forward);

}  // namespace ui

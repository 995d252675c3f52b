/*
 * Flattens the control tree depth first, parent before children, and reverses the children of
 * horizontal layouts in right-to-left windows. TabOrder and NextTabStop filter that sequence with
 * IsTabStopNow, which needs a control to be a tab stop, enabled and shown.
 */
#include "uikit/ReadingOrder.h"

#include <algorithm>

#include "uikit/Container.h"

namespace ui {
namespace {

void Walk(CControlUI* control, bool rightToLeft, std::vector<CControlUI*>& out) {
  out.push_back(control);
  auto* container = dynamic_cast<CContainerUI*>(control);
  if (container == nullptr) {
    return;
  }
  // Only horizontal layouts reverse; vertical ones keep top-to-bottom order in either direction.
  const bool reverse = rightToLeft && dynamic_cast<CHorizontalLayoutUI*>(container) != nullptr;
  const int count = container->GetCount();
  for (int i = 0; i < count; ++i) {
    Walk(container->GetItemAt(reverse ? count - 1 - i : i), rightToLeft, out);
  }
}

}  // namespace

std::vector<CControlUI*> ReadingOrder(CControlUI* root, bool rightToLeft) {
  std::vector<CControlUI*> out;
  if (root != nullptr) {
    Walk(root, rightToLeft, out);
  }
  return out;
}

bool IsTabStopNow(const CControlUI* control) {
  return control->IsTabStop() && control->IsEnabled() && control->IsShown();
}

std::vector<CControlUI*> TabOrder(CControlUI* root, bool rightToLeft) {
  std::vector<CControlUI*> out = ReadingOrder(root, rightToLeft);
  std::erase_if(out, [](const CControlUI* c) { return !IsTabStopNow(c); });
  return out;
}

CControlUI* NextTabStop(CControlUI* root, bool rightToLeft, const CControlUI* from, bool forward) {
  // Uses the full order rather than TabOrder, so a start that is not a tab stop can still be
  // found.
  const std::vector<CControlUI*> order = ReadingOrder(root, rightToLeft);
  const std::size_t n = order.size();
  const auto at = std::find(order.begin(), order.end(), from);
  // Without a start, begin just before the first (or just after the last) control.
  std::size_t index = at != order.end() ? static_cast<std::size_t>(at - order.begin())
                      : forward         ? n - 1
                                        : 0;
  // At most n steps, so the search ends even when there is no tab stop; when `from` is the only
  // one, the last step comes back to it. Example: with five controls and `from` fourth, forward
  // tries the fifth, first, second, third, then fourth.
  for (std::size_t step = 0; step < n; ++step) {
    index = forward ? (index + 1) % n : (index + n - 1) % n;
    if (IsTabStopNow(order[index])) {
      return order[index];
    }
  }
  return nullptr;
}

}  // namespace ui

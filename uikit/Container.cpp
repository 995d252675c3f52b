/*
 * Lays out, hit-tests, paints and searches the children of container controls. CContainerUI owns
 * its children through unique_ptr, stacks each visible flow child over the whole inset rectangle
 * and places floating children from their pos. The vertical and horizontal layouts replace SetPos
 * to split the inner length along one axis, using FlowChildren for the order and ShareOf for the
 * free space. CTabLayoutUI keeps m_iCurSel and turns it into page visibility before reusing the
 * base layout. Changes here only request a new layout through NeedUpdate rather than placing
 * children at once.
 */
#include "uikit/Container.h"

#include <algorithm>

#include "uikit/PaintManager.h"

namespace ui {
namespace {

// Splits `free` among `count` flexible children: the first ones get one extra pixel.
int ShareOf(int free, int count, int index) {
  if (count <= 0 || free <= 0) {
    return 0;
  }
  // Example: free 10 among 3 gives 10 / 3 = 3 each, and only indices below 10 % 3 = 1 (index 0)
  // get one more, so 4, 3, 3. A negative free, when fixed sizes and padding exceed the inner size,
  // gives every flexible child 0.
  return free / count + (index < free % count ? 1 : 0);
}

}  // namespace

CControlUI* CContainerUI::Add(std::unique_ptr<CControlUI> child) {
  CControlUI* raw = child.get();
  // The child takes this container's manager and parent before joining, so a container child
  // passes them on to its own subtree through the overridden SetOwner.
  raw->SetOwner(m_pManager, this);
  m_items.push_back(std::move(child));
  // Only a relayout is requested; the new child has no position until the next SetPos.
  NeedUpdate();
  return raw;
}

CControlUI* CContainerUI::GetItemAt(int index) const {
  if (index < 0 || index >= GetCount()) {
    return nullptr;
  }
  return m_items[static_cast<std::size_t>(index)].get();
}

int CContainerUI::GetItemIndex(const CControlUI* child) const {
  for (int i = 0; i < GetCount(); ++i) {
    if (m_items[static_cast<std::size_t>(i)].get() == child) {
      return i;
    }
  }
  // Only direct children are compared; a grandchild gives -1.
  return -1;
}

CControlUI* CContainerUI::FindSubControl(std::wstring_view name) {
  for (auto& item : m_items) {
    // Depth-first in child order: a match anywhere in an earlier child's subtree wins over later
    // siblings.
    if (CControlUI* found = item->FindByName(name)) {
      return found;
    }
  }
  return nullptr;
}

void CContainerUI::SetAttribute(std::wstring_view name, std::wstring_view value) {
  if (name == L"inset") {
    m_rcInset = ParseRect(value);
    NeedUpdate();
  } else if (name == L"childpadding") {
    m_iChildPadding = ParseInt(value);
    NeedUpdate();
  } else {
    CControlUI::SetAttribute(name, value);
  }
}

void CContainerUI::SetOwner(CPaintManagerUI* manager, CContainerUI* parent) {
  CControlUI::SetOwner(manager, parent);
  for (auto& item : m_items) {
    // Recursing here lets one SetOwner call on a built tree reach every descendant.
    item->SetOwner(manager, this);
  }
}

std::vector<CControlUI*> CContainerUI::FlowChildren() const {
  std::vector<CControlUI*> out;
  for (const auto& item : m_items) {
    // Hidden children are dropped here, which is why they take neither space nor padding in the
    // layouts.
    if (item->IsVisible() && !item->IsFloat()) {
      out.push_back(item.get());
    }
  }
  return out;
}

void CContainerUI::PlaceFloat(CControlUI& child) {
  // The float pos is relative to the outer rectangle, not the inset one: pos (10,5,60,25) in a
  // container at (100,200) gives (110,205,160,225).
  child.SetPos(child.GetFloatPos().Offset(m_rcItem.left, m_rcItem.top));
}

void CContainerUI::SetPos(const Rect& rc) {
  CControlUI::SetPos(rc);
  // Every flow child of a plain container gets the same inner rectangle, so they overlap and later
  // ones paint on top.
  const Rect inner = rc.Deflate(m_rcInset);
  for (auto& item : m_items) {
    if (!item->IsVisible()) {
      continue;
    }
    if (item->IsFloat()) {
      PlaceFloat(*item);
    } else {
      item->SetPos(inner);
    }
  }
}

CControlUI* CContainerUI::FindControlAt(Point pt) {
  if (!m_bVisible) {
    return nullptr;
  }
  // Later children paint on top, so they are hit first. Floating children may lie
  // outside the container's rectangle.
  for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
    // A point outside the container skips non-floating children, which lie inside it; floating
    // children are always asked.
    if (!(*it)->IsFloat() && !m_rcItem.Contains(pt)) {
      continue;
    }
    if (CControlUI* hit = (*it)->FindControlAt(pt)) {
      return hit;
    }
  }
  // When no child is hit, the container itself is the hit if the point lies in it.
  return m_rcItem.Contains(pt) ? this : nullptr;
}

CControlUI* CContainerUI::FindByName(std::wstring_view name) {
  if (CControlUI* self = CControlUI::FindByName(name)) {
    return self;
  }
  return FindSubControl(name);
}

void CContainerUI::DoPaint(IPainter& painter, const Rect& dirty) {
  CControlUI::DoPaint(painter, dirty);
  // Flow children are clipped to the container; floating ones paint after the clip is popped, so
  // they can overflow it and appear above the flow.
  painter.PushClip(m_rcItem);
  for (auto& item : m_items) {
    if (!item->IsFloat()) {
      item->Paint(painter, dirty);
    }
  }
  painter.PopClip();
  for (auto& item : m_items) {
    if (item->IsFloat()) {
      item->Paint(painter, dirty);
    }
  }
}

void CVerticalLayoutUI::SetPos(const Rect& rc) {
  CControlUI::SetPos(rc);
  const Rect inner = rc.Deflate(m_rcInset);
  const auto flow = FlowChildren();
  int fixed = 0;
  int flexible = 0;
  for (CControlUI* c : flow) {
    if (c->GetFixedHeight() > 0) {
      fixed += c->GetFixedHeight();
    } else {
      ++flexible;
    }
  }
  // Padding goes only between children: n flow children have n - 1 gaps.
  const int padding = flow.empty() ? 0 : m_iChildPadding * static_cast<int>(flow.size() - 1);
  // Example: inner height 100 with children fixed 20, flexible, flexible and padding 5 gives gaps
  // 10, free 100 - 20 - 10 = 70, so each flexible child gets 35.
  const int free = inner.Height() - fixed - padding;
  int y = inner.top;
  int flexIndex = 0;
  for (CControlUI* c : flow) {
    const int h =
        c->GetFixedHeight() > 0 ? c->GetFixedHeight() : ShareOf(free, flexible, flexIndex++);
    // Across the axis a child aligns to the left edge and keeps its fixed width even when it is
    // wider than the inner rectangle.
    const int w = c->GetFixedWidth() > 0 ? c->GetFixedWidth() : inner.Width();
    c->SetPos({inner.left, y, inner.left + w, y + h});
    y += h + m_iChildPadding;
  }
  // Floats are placed after the flow and take no part in the free-space split.
  for (auto& item : m_items) {
    if (item->IsVisible() && item->IsFloat()) {
      PlaceFloat(*item);
    }
  }
}

void CHorizontalLayoutUI::SetPos(const Rect& rc) {
  CControlUI::SetPos(rc);
  const Rect inner = rc.Deflate(m_rcInset);
  const auto flow = FlowChildren();
  int fixed = 0;
  int flexible = 0;
  for (CControlUI* c : flow) {
    if (c->GetFixedWidth() > 0) {
      fixed += c->GetFixedWidth();
    } else {
      ++flexible;
    }
  }
  const int padding = flow.empty() ? 0 : m_iChildPadding * static_cast<int>(flow.size() - 1);
  // Same split as the vertical layout, along x with fixed widths.
  const int free = inner.Width() - fixed - padding;
  int x = inner.left;
  int flexIndex = 0;
  for (CControlUI* c : flow) {
    const int w =
        c->GetFixedWidth() > 0 ? c->GetFixedWidth() : ShareOf(free, flexible, flexIndex++);
    const int h = c->GetFixedHeight() > 0 ? c->GetFixedHeight() : inner.Height();
    c->SetPos({x, inner.top, x + w, inner.top + h});
    x += w + m_iChildPadding;
  }
  for (auto& item : m_items) {
    if (item->IsVisible() && item->IsFloat()) {
      PlaceFloat(*item);
    }
  }
}

bool CTabLayoutUI::SelectItem(int index) {
  if (index < 0 || index >= GetCount()) {
    return false;
  }
  // Reselecting the current page still reapplies visibility and requests a relayout, but sends no
  // tabselect.
  const bool changed = index != m_iCurSel;
  m_iCurSel = index;
  for (int i = 0; i < GetCount(); ++i) {
    GetItemAt(i)->SetVisible(i == m_iCurSel);
  }
  NeedUpdate();
  if (changed && m_pManager != nullptr) {
    m_pManager->SendNotify(this, kNotifyTabSelect, static_cast<std::uintptr_t>(index));
  }
  return true;
}

void CTabLayoutUI::SetAttribute(std::wstring_view name, std::wstring_view value) {
  if (name == L"selectedid") {
    // Only the index is stored; page visibility follows at the next SetPos.
    m_iCurSel = ParseInt(value);
    NeedUpdate();
  } else {
    CContainerUI::SetAttribute(name, value);
  }
}

void CTabLayoutUI::SetPos(const Rect& rc) {
  for (int i = 0; i < GetCount(); ++i) {
    CControlUI* page = GetItemAt(i);
    // Only pages whose visibility differs are touched, since each SetVisible change also requests
    // a relayout.
    if (page->IsVisible() != (i == m_iCurSel)) {
      page->SetVisible(i == m_iCurSel);
    }
  }
  // The base layout then gives the visible page the full inner rectangle.
  CContainerUI::SetPos(rc);
}

}  // namespace ui

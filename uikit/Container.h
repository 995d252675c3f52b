// Containers and layouts: children stacked (container), one above the other (vertical),
// side by side (horizontal) or one page at a time (tab).
//
// Layout rules: the inset shrinks the container's rectangle; visible, non-floating
// children are placed in order with `childpadding` between them; a child with a fixed
// size along the layout's axis gets it, the others share what is left (never less than
// 0, extra pixels to the first ones); across the axis a child takes its fixed size or the
// full inner size, from the top or left edge. Hidden children take no space and no
// padding. Floating children are placed at their pos relative to the container's
// top-left corner, outside the flow.
#pragma once

#include <memory>
#include <vector>

#include "uikit/Control.h"

namespace ui {

class CContainerUI : public CControlUI {
 public:
  std::wstring_view GetClass() const override { return L"Container"; }

  // Appends a child and takes ownership; returns it.
  CControlUI* Add(std::unique_ptr<CControlUI> child);
  int GetCount() const { return static_cast<int>(m_items.size()); }
  CControlUI* GetItemAt(int index) const;
  int GetItemIndex(const CControlUI* child) const;
  // Searches the children (not the container itself) by name.
  CControlUI* FindSubControl(std::wstring_view name);

  const Rect& GetInset() const { return m_rcInset; }
  int GetChildPadding() const { return m_iChildPadding; }

  void SetAttribute(std::wstring_view name, std::wstring_view value) override;
  void SetPos(const Rect& rc) override;
  void SetOwner(CPaintManagerUI* manager, CContainerUI* parent) override;
  CControlUI* FindControlAt(Point pt) override;
  CControlUI* FindByName(std::wstring_view name) override;

 protected:
  void DoPaint(IPainter& painter, const Rect& dirty) override;
  // Places the floating child `child` relative to this container.
  void PlaceFloat(CControlUI& child);
  // Visible children that take part in the flow.
  std::vector<CControlUI*> FlowChildren() const;

  std::vector<std::unique_ptr<CControlUI>> m_items;
  Rect m_rcInset;
  int m_iChildPadding = 0;
};

class CVerticalLayoutUI : public CContainerUI {
 public:
  std::wstring_view GetClass() const override { return L"VerticalLayout"; }
  void SetPos(const Rect& rc) override;
};

class CHorizontalLayoutUI : public CContainerUI {
 public:
  std::wstring_view GetClass() const override { return L"HorizontalLayout"; }
  void SetPos(const Rect& rc) override;
};

// Shows one child (page) at a time; every page fills the inner rectangle. Selecting a page
// makes it visible and hides the others, and raises "tabselect".
class CTabLayoutUI : public CContainerUI {
 public:
  std::wstring_view GetClass() const override { return L"TabLayout"; }
  int GetCurSel() const { return m_iCurSel; }
  // False when `index` is out of range.
  bool SelectItem(int index);
  void SetAttribute(std::wstring_view name, std::wstring_view value) override;
  // Pages added later than the selected one start hidden.
  void SetPos(const Rect& rc) override;

 private:
  int m_iCurSel = 0;
};

}  // namespace ui

/*
 * Implements the state and default behaviour shared by every control: attribute parsing into
 * fields, position, visibility, focus queries, custom attributes and the paint sequence. Setters
 * change a field, then call either Invalidate, which asks the manager to repaint the control's
 * current rectangle, or NeedUpdate, which asks for a relayout when the change can move or resize
 * controls. Both do nothing until SetOwner has given the control a manager. Painting goes from
 * Paint, which filters out hidden and off-dirty controls, to the virtual DoPaint, which subclasses
 * extend through the Paint hooks.
 */
#include "uikit/Control.h"

#include "uikit/Container.h"
#include "uikit/PaintManager.h"

namespace ui {

CControlUI::CControlUI() = default;
CControlUI::~CControlUI() = default;

void CControlUI::SetText(const std::wstring& text) {
  // Unchanged text causes no repaint.
  if (m_sText == text) {
    return;
  }
  m_sText = text;
  Invalidate();
}

void CControlUI::SetAttribute(std::wstring_view name, std::wstring_view value) {
  if (name == L"name") {
    m_sName = std::wstring(value);
  } else if (name == L"text") {
    SetText(std::wstring(value));
  } else if (name == L"pos") {
    // Also sets the fixed size: pos (10,5,60,25) gives width 50 and height 20, which the layouts
    // use even when float is off.
    m_rcFloat = ParseRect(value);
    // A floating control takes its size from pos.
    m_cxyFixed = {m_rcFloat.Width(), m_rcFloat.Height()};
    NeedUpdate();
  } else if (name == L"float") {
    m_bFloat = ParseBool(value);
    NeedUpdate();
  } else if (name == L"width") {
    SetFixedWidth(ParseInt(value));
  } else if (name == L"height") {
    SetFixedHeight(ParseInt(value));
  } else if (name == L"visible") {
    SetVisible(ParseBool(value));
  } else if (name == L"enabled") {
    SetEnabled(ParseBool(value));
  } else if (name == L"bkcolor") {
    // An unparsable colour falls back to a default-constructed Color.
    SetBkColor(ParseColor(value).value_or(Color{}));
  } else if (name == L"bkimage") {
    SetBkImage(std::wstring(value));
  } else if (name == L"bordersize") {
    m_nBorderSize = ParseInt(value);
    Invalidate();
  } else if (name == L"bordercolor") {
    m_dwBorderColor = ParseColor(value).value_or(Color{});
    Invalidate();
  } else if (name == L"focusbordercolor") {
    m_dwFocusBorderColor = ParseColor(value).value_or(Color{});
    Invalidate();
  } else if (name == L"labelledby") {
    m_sLabelledBy = std::wstring(value);
  } else if (name == L"borderround") {
    m_cxyBorderRound = ParseSize(value);
    Invalidate();
  } else {
    // Any other name lands here and overwrites an earlier value of the same name.
    SetCustomAttribute(std::wstring(name), std::wstring(value));
  }
}

bool CControlUI::AddCustomAttribute(const std::wstring& name, const std::wstring& value) {
  // emplace leaves an existing entry untouched and reports false then.
  return m_customAttributes.emplace(name, value).second;
}

void CControlUI::SetCustomAttribute(const std::wstring& name, const std::wstring& value) {
  m_customAttributes[name] = value;
}

const std::wstring* CControlUI::GetCustomAttribute(const std::wstring& name) const {
  auto it = m_customAttributes.find(name);
  // Points into the map, so it stays valid while the entry exists and sees later
  // SetCustomAttribute values.
  return it == m_customAttributes.end() ? nullptr : &it->second;
}

void CControlUI::SetPos(const Rect& rc) {
  if (!(m_rcItem == rc)) {
    // Invalidating before and after the move repaints both the old and the new area.
    Invalidate();
    m_rcItem = rc;
    Invalidate();
  }
}

void CControlUI::SetFixedWidth(int cx) {
  // Negative sizes clamp to 0, which the layouts treat as flexible.
  m_cxyFixed.cx = cx < 0 ? 0 : cx;
  NeedUpdate();
}

void CControlUI::SetFixedHeight(int cy) {
  m_cxyFixed.cy = cy < 0 ? 0 : cy;
  NeedUpdate();
}

void CControlUI::SetVisible(bool visible) {
  if (m_bVisible == visible) {
    return;
  }
  m_bVisible = visible;
  // The manager is told only on hiding, after the flag is cleared.
  if (!visible && m_pManager != nullptr) {
    m_pManager->OnControlHidden(this);
  }
  NeedUpdate();
}

bool CControlUI::IsShown() const {
  // Walks up m_pParent; a control not yet attached checks only itself.
  for (const CControlUI* c = this; c != nullptr; c = c->GetParent()) {
    if (!c->IsVisible()) {
      return false;
    }
  }
  return true;
}

void CControlUI::SetEnabled(bool enabled) {
  if (m_bEnabled == enabled) {
    return;
  }
  m_bEnabled = enabled;
  Invalidate();
}

bool CControlUI::IsFocused() const {
  return m_pManager != nullptr && m_pManager->GetFocus() == this;
}

void CControlUI::SetFocus() {
  if (m_pManager != nullptr) {
    m_pManager->SetFocus(this);
  }
}

void CControlUI::SetBkColor(Color c) {
  m_dwBkColor = c;
  Invalidate();
}

void CControlUI::SetBkImage(const std::wstring& image) {
  m_sBkImage = image;
  m_bkImage = ParseImageRef(image);
  Invalidate();
}

void CControlUI::SetOwner(CPaintManagerUI* manager, CContainerUI* parent) {
  m_pManager = manager;
  m_pParent = parent;
}

CControlUI* CControlUI::FindControlAt(Point pt) {
  return m_bVisible && m_rcItem.Contains(pt) ? this : nullptr;
}

CControlUI* CControlUI::FindByName(std::wstring_view name) {
  // An empty name never matches, so an empty query never returns an unnamed control.
  return !name.empty() && m_sName == name ? this : nullptr;
}

void CControlUI::Paint(IPainter& painter, const Rect& dirty) {
  // A container skipped here skips its whole subtree too.
  if (!m_bVisible || m_rcItem.Intersect(dirty).IsEmpty()) {
    return;
  }
  DoPaint(painter, dirty);
}

void CControlUI::DoPaint(IPainter& painter, const Rect&) {
  // A rounded clip needs both radii positive.
  const bool round = m_cxyBorderRound.cx > 0 && m_cxyBorderRound.cy > 0;
  if (round) {
    painter.PushClip(m_rcItem, m_cxyBorderRound.cx, m_cxyBorderRound.cy);
  }
  PaintBkColor(painter);
  PaintBkImage(painter);
  PaintStatusImage(painter);
  PaintText(painter);
  if (round) {
    painter.PopClip();
  }
  // The border is drawn after the clip is popped, so the rounded clip does not cut its stroke.
  PaintBorder(painter);
}

void CControlUI::PaintBkColor(IPainter& painter) {
  if (m_dwBkColor.IsSet()) {
    painter.FillRect(m_rcItem, m_dwBkColor, m_cxyBorderRound.cx, m_cxyBorderRound.cy);
  }
}

void CControlUI::PaintBkImage(IPainter& painter) {
  DrawImageRef(painter, m_bkImage);
}

void CControlUI::PaintStatusImage(IPainter&) {}
void CControlUI::PaintText(IPainter&) {}

void CControlUI::PaintBorder(IPainter& painter) {
  if (m_nBorderSize <= 0) {
    return;
  }
  Color color = m_dwBorderColor;
  // The focus colour replaces the border colour only while focused and set.
  if (IsFocused() && m_dwFocusBorderColor.IsSet()) {
    color = m_dwFocusBorderColor;
  }
  if (color.IsSet()) {
    painter.StrokeRect(m_rcItem, m_nBorderSize, color, m_cxyBorderRound.cx, m_cxyBorderRound.cy);
  }
}

bool CControlUI::DrawImageRef(IPainter& painter, const ImageRef& ref) {
  if (ref.IsEmpty() || m_pManager == nullptr) {
    return false;
  }
  auto image = m_pManager->GetImage(ref.file);
  if (!image) {
    return false;
  }
  Rect dest = m_rcItem;
  if (ref.dest) {
    // dest is relative to the control: (0,0,16,16) on a control at (40,30) draws at (40,30,56,46).
    dest = ref.dest->Offset(m_rcItem.left, m_rcItem.top);
  }
  painter.DrawImage(*image, dest, ref.source, ref.corner);
  return true;
}

void CControlUI::DoEvent(TEventUI&) {}

bool CControlUI::Activate() {
  // The base performs no action; it only reports whether a subclass may act.
  return m_bEnabled && IsShown();
}

void CControlUI::Invalidate() {
  if (m_pManager != nullptr) {
    m_pManager->Invalidate(m_rcItem);
  }
}

void CControlUI::NeedUpdate() {
  if (m_pManager != nullptr) {
    m_pManager->NeedUpdate();
  }
}

}  // namespace ui

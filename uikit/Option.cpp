/*
 * Handles option attributes, selection and its group, and state-dependent pictures and text
 * colour. Activate and Selected use the manager to find the other options of the group and to send
 * notifications.
 */
#include "uikit/Option.h"

#include "uikit/PaintManager.h"

namespace ui {

void COptionUI::SetAttribute(std::wstring_view name, std::wstring_view value) {
  if (name == L"group") {
    m_sGroupName = std::wstring(value);
  } else if (name == L"selected") {
    // Silent, so a skin that sets the initial selection raises no selectchanged.
    Selected(ParseBool(value), false);
  } else if (name == L"selectedimage") {
    m_selectedImage = ParseImageRef(value);
  } else if (name == L"selectedhotimage") {
    m_selectedHotImage = ParseImageRef(value);
  } else if (name == L"selectedpushedimage") {
    m_selectedPushedImage = ParseImageRef(value);
  } else if (name == L"foreimage") {
    m_foreImage = ParseImageRef(value);
  } else if (name == L"selectedtextcolor") {
    m_dwSelectedTextColor = ParseColor(value).value_or(Color{});
  } else {
    CButtonUI::SetAttribute(name, value);
    // The base class handles the attribute entirely, so the Invalidate below is skipped.
    return;
  }
  Invalidate();
}

bool COptionUI::Activate() {
  if (!CButtonUI::Activate()) {
    return false;
  }
  // A grouped option only selects. Clicking the one already selected changes nothing, because
  // Selected returns early.
  Selected(m_sGroupName.empty() ? !m_bSelected : true);
  return true;
}

void COptionUI::Selected(bool selected, bool notify) {
  // This early return also ends the group walk: options that are already off neither recurse nor
  // notify.
  if (m_bSelected == selected) {
    return;
  }
  m_bSelected = selected;
  Invalidate();
  if (selected && !m_sGroupName.empty() && m_pManager != nullptr) {
    for (COptionUI* other : m_pManager->GetOptionGroup(m_sGroupName)) {
      if (other != this) {
        other->Selected(false, notify);
      }
    }
  }
  if (notify && m_pManager != nullptr) {
    // Deselected group members have already notified, so this option's notification comes last.
    m_pManager->SendNotify(this, kNotifySelectChanged);
  }
}

void COptionUI::PaintStatusImage(IPainter& painter) {
  if (m_bSelected) {
    bool drawn = false;
    // A pressed option falls back to the hot picture, then to selectedimage. A disabled selected
    // option uses selectedimage alone.
    if (m_bEnabled && IsPushed()) {
      drawn =
          DrawImageRef(painter, m_selectedPushedImage) || DrawImageRef(painter, m_selectedHotImage);
    } else if (m_bEnabled && m_bHot) {
      drawn = DrawImageRef(painter, m_selectedHotImage);
    }
    if (!drawn && !DrawImageRef(painter, m_selectedImage)) {
      CButtonUI::PaintStatusImage(painter);
    }
  } else {
    CButtonUI::PaintStatusImage(painter);
  }
  // The fore image is drawn on top in every state.
  DrawImageRef(painter, m_foreImage);
}

Color COptionUI::CurrentTextColor() const {
  if (m_bSelected && m_bEnabled && m_dwSelectedTextColor.IsSet()) {
    return m_dwSelectedTextColor;
  }
  return CButtonUI::CurrentTextColor();
}

}  // namespace ui

/*
 * A push button on top of the label. DoEvent tracks hot and pushed state from mouse events and
 * repaints on each change, Activate sends the "click" notification, and the paint and text-colour
 * overrides choose a state image or colour, falling back to the label's look. Disabling or hiding
 * clears hot and pushed.
 */
#include "uikit/Button.h"

#include "uikit/PaintManager.h"

namespace ui {

// A recognised attribute is stored and repaints. Any other attribute goes to the label, which
// repaints on its own. A colour that fails to parse becomes a default Color.
void CButtonUI::SetAttribute(std::wstring_view name, std::wstring_view value) {
  if (name == L"normalimage") {
    m_normalImage = ParseImageRef(value);
  } else if (name == L"hotimage") {
    m_hotImage = ParseImageRef(value);
  } else if (name == L"pushedimage") {
    m_pushedImage = ParseImageRef(value);
  } else if (name == L"focusedimage") {
    m_focusedImage = ParseImageRef(value);
  } else if (name == L"disabledimage") {
    m_disabledImage = ParseImageRef(value);
  } else if (name == L"hottextcolor") {
    m_dwHotTextColor = ParseColor(value).value_or(Color{});
  } else if (name == L"pushedtextcolor") {
    m_dwPushedTextColor = ParseColor(value).value_or(Color{});
  } else if (name == L"focusedtextcolor") {
    m_dwFocusedTextColor = ParseColor(value).value_or(Color{});
  } else {
    CLabelUI::SetAttribute(name, value);
    return;
  }
  Invalidate();
}

void CButtonUI::DoEvent(TEventUI& event) {
  // A disabled button ignores every event, including key presses.
  if (!m_bEnabled) {
    return;
  }
  switch (event.type) {
    case EventType::kMouseEnter:
      m_bHot = true;
      Invalidate();
      break;
    case EventType::kMouseLeave:
      m_bHot = false;
      Invalidate();
      break;
    case EventType::kButtonDown:
      m_bPushed = true;
      m_bPressInside = true;
      Invalidate();
      break;
    case EventType::kMouseMove:
      // Flips the inside flag only when the pointer crosses the edge while pressed, so dragging
      // out shows the unpushed look without ending the press.
      if (m_bPushed && m_bPressInside != m_rcItem.Contains(event.pt)) {
        m_bPressInside = !m_bPressInside;
        Invalidate();
      }
      break;
    case EventType::kButtonUp:
      if (m_bPushed) {
        m_bPushed = false;
        Invalidate();
        // Releasing outside ends the press without a click.
        if (m_rcItem.Contains(event.pt)) {
          Activate();
        }
      }
      break;
    case EventType::kKeyDown:
      // Keys activate at once without entering the pushed state.
      if (event.key == kKeySpace || event.key == kKeyReturn) {
        Activate();
      }
      break;
    case EventType::kChar:
      break;
  }
}

bool CButtonUI::Activate() {
  // The base class decides whether activation is allowed; when it refuses, no click is sent.
  if (!CControlUI::Activate()) {
    return false;
  }
  if (m_pManager != nullptr) {
    m_pManager->SendNotify(this, kNotifyClick);
  }
  return true;
}

void CButtonUI::SetEnabled(bool enabled) {
  // Hot and pushed are cleared so a re-enabled or re-shown button does not keep a stale look.
  if (!enabled) {
    m_bHot = false;
    m_bPushed = false;
  }
  CLabelUI::SetEnabled(enabled);
}

void CButtonUI::SetVisible(bool visible) {
  if (!visible) {
    m_bHot = false;
    m_bPushed = false;
  }
  CLabelUI::SetVisible(visible);
}

void CButtonUI::PaintStatusImage(IPainter& painter) {
  if (!m_bEnabled) {
    if (DrawImageRef(painter, m_disabledImage)) {
      return;
    }
  } else if (IsPushed()) {
    // Pushed falls back to the hot image, then to the normal image.
    if (DrawImageRef(painter, m_pushedImage) || DrawImageRef(painter, m_hotImage)) {
      return;
    }
  } else if (m_bHot) {
    if (DrawImageRef(painter, m_hotImage)) {
      return;
    }
  } else if (IsFocused()) {
    if (DrawImageRef(painter, m_focusedImage)) {
      return;
    }
  }
  DrawImageRef(painter, m_normalImage);
}

Color CButtonUI::CurrentTextColor() const {
  if (m_bEnabled) {
    // Pushed beats hot, which beats focused; an unset colour passes to the next state, and a
    // disabled button uses the label's colour.
    if (IsPushed() && m_dwPushedTextColor.IsSet()) {
      return m_dwPushedTextColor;
    }
    if ((m_bHot || IsPushed()) && m_dwHotTextColor.IsSet()) {
      return m_dwHotTextColor;
    }
    if (IsFocused() && m_dwFocusedTextColor.IsSet()) {
      return m_dwFocusedTextColor;
    }
  }
  return CLabelUI::CurrentTextColor();
}

}  // namespace ui

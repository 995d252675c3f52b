// The base of every control of the kit: name, position, size, visibility, background,
// border, text and custom attributes, and the hooks that layouts, painting and input use.
//
// Threads: controls belong to the UI thread; nothing here may be called from a worker.
// Ownership: a container owns its children; the paint manager owns the root. Pointers to
// controls stay valid until the window object that loaded the skin is destroyed.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "uikit/Geometry.h"
#include "uikit/Painter.h"
#include "uikit/SkinValue.h"

namespace ui {

class CPaintManagerUI;
class CContainerUI;

enum class EventType {
  kMouseEnter,
  kMouseLeave,
  kMouseMove,
  kButtonDown,
  kButtonUp,
  kChar,
  kKeyDown
};

// Keys the kit reacts to (kKeyDown).
enum Key : unsigned { kKeyReturn = 1, kKeySpace, kKeyBackSpace, kKeyTab, kKeyEscape };

struct TEventUI {
  EventType type = EventType::kMouseMove;
  Point pt;
  wchar_t ch = 0;    // kChar
  unsigned key = 0;  // kKeyDown
};

class CControlUI {
 public:
  CControlUI();
  virtual ~CControlUI();
  CControlUI(const CControlUI&) = delete;
  CControlUI& operator=(const CControlUI&) = delete;

  // The skin's tag name of this kind of control ("Control", "Button", ...).
  virtual std::wstring_view GetClass() const { return L"Control"; }

  const std::wstring& GetName() const { return m_sName; }
  void SetName(std::wstring name) { m_sName = std::move(name); }

  virtual std::wstring GetText() const { return m_sText; }
  virtual void SetText(const std::wstring& text);

  // Sets a skin attribute by name, as the skin file does ("visible", "width", "bkimage",
  // ...). Names the control does not know are kept as custom attributes.
  virtual void SetAttribute(std::wstring_view name, std::wstring_view value);

  // Custom attributes: any name/value a skin or a program attaches ("imageIndex").
  // AddCustomAttribute keeps an existing value and returns false then;
  // SetCustomAttribute replaces it. GetCustomAttribute gives null when absent.
  bool AddCustomAttribute(const std::wstring& name, const std::wstring& value);
  void SetCustomAttribute(const std::wstring& name, const std::wstring& value);
  const std::wstring* GetCustomAttribute(const std::wstring& name) const;

  // Layout. GetPos is the rectangle in client coordinates after the last layout.
  const Rect& GetPos() const { return m_rcItem; }
  virtual void SetPos(const Rect& rc);
  int GetFixedWidth() const { return m_cxyFixed.cx; }  // 0: shares the free space
  int GetFixedHeight() const { return m_cxyFixed.cy; }
  void SetFixedWidth(int cx);
  void SetFixedHeight(int cy);
  bool IsFloat() const { return m_bFloat; }
  // For floating controls: the rectangle relative to the parent's top-left corner.
  const Rect& GetFloatPos() const { return m_rcFloat; }

  bool IsVisible() const { return m_bVisible; }
  // Visible itself and every container above it (a control on a hidden tab page is not).
  bool IsShown() const;
  virtual void SetVisible(bool visible);
  bool IsEnabled() const { return m_bEnabled; }
  virtual void SetEnabled(bool enabled);
  bool IsFocused() const;
  void SetFocus();
  // True for controls that take the mouse (buttons, options, edits); a press on any other
  // control inside the caption area drags the window.
  virtual bool WantsMouse() const { return false; }
  virtual bool IsFocusable() const { return false; }
  // Whether Tab stops here (while shown and enabled). Read-only fields take the focus from
  // the mouse but are passed by Tab: their text is read through accessibility instead.
  virtual bool IsTabStop() const { return IsFocusable(); }

  // What assistive technology calls the control when it has no text of its own (an image
  // button): set by the program, in the user's language.
  const std::wstring& GetAccessibleName() const { return m_sAccessibleName; }
  void SetAccessibleName(std::wstring name) { m_sAccessibleName = std::move(name); }
  // The name of the control whose text labels this one (skin attribute "labelledby"), as
  // the licence line labels its check box; empty when none.
  const std::wstring& GetLabelledBy() const { return m_sLabelledBy; }

  void SetBkColor(Color c);
  Color GetBkColor() const { return m_dwBkColor; }
  // An image reference (see ImageRef); an absolute path names a file on disk.
  void SetBkImage(const std::wstring& image);
  std::wstring GetBkImage() const { return m_sBkImage; }

  CPaintManagerUI* GetManager() const { return m_pManager; }
  CContainerUI* GetParent() const { return m_pParent; }
  // Called by containers and the manager when the control joins a tree.
  virtual void SetOwner(CPaintManagerUI* manager, CContainerUI* parent);

  // Hit test: the deepest visible control under `pt`, or null.
  virtual CControlUI* FindControlAt(Point pt);
  // Depth-first search by name below and including this control; null when absent.
  virtual CControlUI* FindByName(std::wstring_view name);

  void Paint(IPainter& painter, const Rect& dirty);
  virtual void DoEvent(TEventUI& event);
  // Performs the control's action as a click would; false when disabled or not shown.
  virtual bool Activate();

  void Invalidate();
  // The layout of the whole tree is redone before the next paint.
  void NeedUpdate();

 protected:
  virtual void DoPaint(IPainter& painter, const Rect& dirty);
  virtual void PaintBkColor(IPainter& painter);
  virtual void PaintBkImage(IPainter& painter);
  virtual void PaintStatusImage(IPainter& painter);
  virtual void PaintText(IPainter& painter);
  virtual void PaintBorder(IPainter& painter);
  // Draws an image attribute: `dest` of the reference is relative to the control.
  bool DrawImageRef(IPainter& painter, const ImageRef& ref);

  CPaintManagerUI* m_pManager = nullptr;
  CContainerUI* m_pParent = nullptr;
  std::wstring m_sName;
  std::wstring m_sText;
  Rect m_rcItem;
  Size m_cxyFixed;
  Rect m_rcFloat;
  bool m_bFloat = false;
  bool m_bVisible = true;
  bool m_bEnabled = true;
  Color m_dwBkColor;
  std::wstring m_sBkImage;
  ImageRef m_bkImage;
  int m_nBorderSize = 0;
  Color m_dwBorderColor;
  Color m_dwFocusBorderColor;
  Size m_cxyBorderRound;
  std::map<std::wstring, std::wstring> m_customAttributes;
  std::wstring m_sAccessibleName;
  std::wstring m_sLabelledBy;
};

}  // namespace ui

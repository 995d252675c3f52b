// The paint manager of one window: it owns the control tree, the skin's fonts, images and
// window attributes; it lays the tree out, paints it, turns the host's mouse and key input
// into control events (hot, pushed, focus, clicks), and delivers notifications.
//
// Threads: UI thread only. Ownership: owns the root (and through it every control) and
// the image cache; notifiers and filters are borrowed and must be removed before they go.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "uikit/Control.h"
#include "uikit/Image.h"
#include "uikit/Notify.h"
#include "uikit/Painter.h"

namespace ui {

class COptionUI;
class SkinArchive;

class CPaintManagerUI {
 public:
  CPaintManagerUI();
  ~CPaintManagerUI();
  CPaintManagerUI(const CPaintManagerUI&) = delete;
  CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

  // --- Skin resources
  void SetSkin(std::shared_ptr<const SkinArchive> skin);
  const SkinArchive* GetSkin() const { return m_skin.get(); }
  // Images: "/..." is a file on disk (re-read when it changes), anything else a file of the
  // skin ("\" and "/" alike, case-insensitive). Null when missing or not a PNG, when the
  // file is larger than 16 MiB or the picture larger than Image::kMaxPixels (refused before
  // it is decoded); a missing image is logged once. At a window scale of 2 or more a skin
  // file's larger picture ("name@2x.png", PictureScale.h) is used where the skin has a
  // readable one.
  std::shared_ptr<const Image> GetImage(const std::wstring& name);
  // Puts an image decoded elsewhere (on a worker thread) into the cache under the absolute
  // file name it was decoded from, so GetImage does not decode it again while the file
  // stays as it is now.
  void AddImage(const std::wstring& name, std::shared_ptr<const Image> image);
  void AddFont(int id, FontSpec font, bool isDefault);
  // Unknown ids give the default font (the one marked default, else Segoe UI 12 px).
  FontSpec GetFont(int id) const;
  void SetDefaultTextColor(Color c) { m_defaultTextColor = c; }
  Color GetDefaultTextColor() const { return m_defaultTextColor; }
  // Language of the texts (BCP 47, e.g. "ja"), so CJK text gets its regional glyphs.
  void SetTextLanguage(std::string tag);
  const std::string& GetTextLanguage() const { return m_textLanguage; }
  // A right-to-left window: Tab and assistive technology read its rows from the right.
  void SetRightToLeft(bool rtl) { m_bRightToLeft = rtl; }
  bool IsRightToLeft() const { return m_bRightToLeft; }
  // The ring drawn around the focused control once the keyboard is in use (skin window
  // attribute "focusring"); unset: no ring.
  void SetFocusRingColor(Color c) { m_focusRing = c; }
  Color GetFocusRingColor() const { return m_focusRing; }

  // The window's scale (GTK's scale factor: device pixels per unit of the skin), which the
  // host sets. It chooses the skin's pictures; layout and input stay in the skin's units.
  void SetScale(int scale);
  int GetScale() const { return m_scale; }

  // --- Window attributes of the skin
  Size GetInitSize() const { return m_initSize; }
  void SetInitSize(Size size) { m_initSize = size; }
  // Caption area: left, top, right, bottom; right counts from the right edge, so
  // "0,0,0,290" is the full width of the top 290 pixels.
  Rect GetCaptionRect() const { return m_caption; }
  void SetCaptionRect(const Rect& rc) { m_caption = rc; }
  Rect GetSizeBox() const { return m_sizeBox; }
  void SetSizeBox(const Rect& rc) { m_sizeBox = rc; }

  // --- The tree
  void AttachRoot(std::unique_ptr<CControlUI> root);
  CControlUI* GetRoot() const { return m_root.get(); }
  // Null for an unknown or empty name.
  CControlUI* FindControl(std::wstring_view name) const;
  // The deepest visible control at `pt` (after bringing the layout up to date).
  CControlUI* FindControl(Point pt);
  std::vector<COptionUI*> GetOptionGroup(std::wstring_view group) const;

  // --- Layout and painting
  void SetClientSize(Size size);
  Size GetClientSize() const { return m_clientSize; }
  void NeedUpdate() {
    m_bUpdateNeeded = true;
    RequestRedraw();
  }
  void UpdateLayout();
  void Invalidate(const Rect& rc);
  // Called (on the UI thread) whenever something needs repainting; the host schedules a
  // paint. May be empty.
  void SetInvalidateHandler(std::function<void()> handler) { m_onInvalidate = std::move(handler); }
  void Paint(IPainter& painter, const Rect& dirty);

  // --- Input in client coordinates
  void OnMouseMove(Point pt);
  // True when a control that takes the mouse received the press.
  bool OnButtonDown(Point pt);
  void OnButtonUp(Point pt);
  void OnMouseLeave();
  void OnChar(wchar_t ch);
  // Tab and Shift+Tab move the focus through TabOrder (wrapping); Return, Space and
  // Backspace go to the focused control. Any key makes the focus ring visible, a mouse
  // press hides it again.
  void OnKeyDown(unsigned key, bool shift = false);
  // True when a press at `pt` should drag the window: inside the caption area and not on a
  // control that takes the mouse.
  bool IsCaptionAt(Point pt);

  // --- Focus
  CControlUI* GetFocus() const { return m_pFocus; }
  // Raises "killfocus" on the old control and "setfocus" on the new one.
  void SetFocus(CControlUI* control);
  // Moves the focus to the next (or previous) tab stop; false when there is none.
  bool MoveFocus(bool forward);
  // True while the focus ring is drawn: after a key press, until the next mouse press.
  bool IsFocusVisible() const { return m_bFocusVisible; }
  // Drops hover, capture and focus that point into a subtree that became hidden.
  void OnControlHidden(CControlUI* control);

  // --- Notifications and filters
  void AddNotifier(INotifyUI* notifier);
  void RemoveNotifier(INotifyUI* notifier);
  void SendNotify(CControlUI* sender, const wchar_t* type, std::uintptr_t wParam = 0,
                  std::intptr_t lParam = 0);
  void AddMessageFilter(IMessageFilterUI* filter);
  void RemoveMessageFilter(IMessageFilterUI* filter);
  // True when a filter handled the message.
  bool FilterMessage(const TMessageUI& msg);

 private:
  struct CachedImage {
    std::shared_ptr<const Image> image;
    long long mtime = 0;
    long long size = -1;
    int scale = 1;  // the picture scale it was chosen for (skin files)
  };
  void RequestRedraw();
  void PaintFocusRing(IPainter& painter);
  static bool IsInside(const CControlUI* control, const CControlUI* ancestor);

  std::shared_ptr<const SkinArchive> m_skin;
  std::map<std::wstring, CachedImage> m_images;
  std::map<std::wstring, bool> m_missingLogged;
  std::map<int, FontSpec> m_fonts;
  FontSpec m_defaultFont;
  Color m_defaultTextColor{0xff000000u};
  std::string m_textLanguage;
  int m_scale = 1;
  bool m_bRightToLeft = false;
  Color m_focusRing;
  bool m_bFocusVisible = false;
  Size m_initSize;
  Rect m_caption;
  Rect m_sizeBox;

  std::unique_ptr<CControlUI> m_root;
  Size m_clientSize;
  bool m_bUpdateNeeded = true;
  bool m_bLayingOut = false;
  std::function<void()> m_onInvalidate;

  CControlUI* m_pHover = nullptr;
  CControlUI* m_pCapture = nullptr;
  CControlUI* m_pFocus = nullptr;
  std::vector<INotifyUI*> m_notifiers;
  std::vector<IMessageFilterUI*> m_filters;
};

}  // namespace ui

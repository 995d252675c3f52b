// Notifications from controls to the window, and the kit's messages to message filters.
#pragma once

#include <cstdint>
#include <string>

namespace ui {

class CControlUI;

// Notification types.
inline constexpr const wchar_t* kNotifyClick = L"click";
inline constexpr const wchar_t* kNotifySelectChanged = L"selectchanged";
inline constexpr const wchar_t* kNotifyTextChanged = L"textchanged";
inline constexpr const wchar_t* kNotifySetFocus = L"setfocus";
inline constexpr const wchar_t* kNotifyKillFocus = L"killfocus";
inline constexpr const wchar_t* kNotifyTabSelect = L"tabselect";

struct TNotifyUI {
  std::wstring sType;
  CControlUI* pSender = nullptr;  // borrowed; valid for the window's lifetime
  std::uintptr_t wParam = 0;
  std::intptr_t lParam = 0;
};

// Receives every notification of a window, on the UI thread, synchronously: the control
// that raised it is in a consistent state and the receiver may change the tree's state
// (texts, visibility, selection) or open a modal dialog.
class INotifyUI {
 public:
  virtual ~INotifyUI() = default;
  virtual void Notify(TNotifyUI& msg) = 0;
};

// Messages the host delivers to a window (the kit's counterpart of window messages).
enum class MessageType {
  kTimer,    // wParam: timer id
  kClose,    // wParam: the close request's parameter (0 from the window manager)
  kDestroy,  // the native window is gone
};

struct TMessageUI {
  MessageType type = MessageType::kTimer;
  std::uintptr_t wParam = 0;
  std::intptr_t lParam = 0;
};

// Sees a window's messages before the window's own handlers. Returning true marks the
// message handled: the window's handler does not run.
class IMessageFilterUI {
 public:
  virtual ~IMessageFilterUI() = default;
  virtual bool MessageFilter(const TMessageUI& msg) = 0;
};

}  // namespace ui

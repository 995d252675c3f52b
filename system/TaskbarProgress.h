// Progress on the setup's launcher (dock or task bar) icon, sent over the session D-Bus
// as com.canonical.Unity.LauncherEntry "Update" signals, which KDE Plasma, Dash to Dock,
// Plank and others show.
//
// Without a session bus every operation does nothing. SetState and SetValue may be called
// from any thread; each sends one signal and keeps no state.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

typedef struct _GDBusConnection GDBusConnection;

// The states callers pass; the values are those of the taskbar flags they stand for.
enum TaskbarState {
  kTaskbar_NoProgress = 0,     // progress hidden, no attention wanted
  kTaskbar_Indeterminate = 1,  // progress hidden (launchers have no busy display)
  kTaskbar_Normal = 2,         // progress shown
  kTaskbar_Error = 4,          // progress shown, icon asks for attention
  kTaskbar_Paused = 8,         // progress shown, icon asks for attention (a question waits)
};

class CTaskbarProgress {
 public:
  // `desktopId` names the .desktop file the launcher knows the setup by.
  explicit CTaskbarProgress(std::string desktopId = "vexmora-setup.desktop");
  ~CTaskbarProgress();
  CTaskbarProgress(const CTaskbarProgress&) = delete;
  CTaskbarProgress& operator=(const CTaskbarProgress&) = delete;

  // Connects to the session bus ($DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus).
  // Never starts a bus. A failure leaves the object without a bus.
  void Create();
  // Remembers the window (not needed by launchers, which know the application), tries
  // Create once more when there is no bus, then sets kTaskbar_Indeterminate.
  void Attach(const void* window);
  void SetState(int state);
  // Shows completed/total (callers pass a percentage and 100). Nothing when total is 0.
  void SetValue(std::uint64_t completed, std::uint64_t total);

  // The object path the signals are sent from and the application they name
  // ("application://<desktop id>").
  std::string ObjectPath() const;
  std::string AppUri() const { return m_strAppUri; }
  bool HasBus() const;

 private:
  void SendUpdate(void* properties);

  const std::string m_strAppUri;
  mutable std::mutex m_mutex;  // guards m_pConnection against Create on another thread
  GDBusConnection* m_pConnection = nullptr;
  const void* m_pWindow = nullptr;
};

// The setup's entry point. It reads no command line.
//
// Start-up: the window object and the one-time environment (work directory, log, language
// tables); then the single-instance rule: a second copy asks the first one to bring its
// window forward and exits with -1. The first copy creates the window on the desktop,
// centres it and runs it until it is closed, then exits with 0. A window that cannot be
// made (no display, unreadable skin), or a work directory that another user could change,
// ends the program with 1 and a message; so does an executable whose resources are
// missing or damaged, before anything else is set up.
#include <chrono>
#include <cstdio>
#include <string>

#include "Window/DuiFrameWnd.h"
#include "Window/SingleInstance.h"
#include "log/Log.h"
#include "platform/ExecutablePath.h"
#include "platform/ResourceBundle.h"
#include "platform/TextConvert.h"
#include "uikit/gtk/GtkWindowHost.h"

namespace {
constexpr int kExitAnotherCopy = -1;
constexpr int kExitNoWindow = 1;
constexpr int kExitNoResources = 1;
constexpr std::chrono::seconds kAnalyticsExitWait{20};
}  // namespace

int main() {
  if (const std::string& damage = platform::OwnResourcesError(); !damage.empty()) {
    std::fprintf(stderr, "vexmora-setup: cannot read its own resources: %s\n", damage.c_str());
    return kExitNoResources;
  }
  // The host outlives the window object, which outlives the restore listener.
  ui::GtkWindowHost host;
  CDuiFrameWnd window;
  window.InitEnvironment();
  if (!window.EnvironmentError().empty()) {
    std::fprintf(stderr, "vexmora-setup: %s; not starting\n", window.EnvironmentError().c_str());
    return kExitNoWindow;
  }
  const std::wstring title = window.GetWindowTitle();

  const std::wstring instanceName =
      GetInstanceName(platform::Utf8ToWide(platform::ExecutablePath()));
  CInstanceLock lock;
  std::string error;
  if (!lock.Acquire(instanceName, error)) {
    const bool restored = RequestRestore(title);
    LOG_INFO("Another instance is running (%s); window restored: %s", error.c_str(),
             restored ? "yes" : "no");
    if (!restored) {
      std::fprintf(stderr, "vexmora-setup: not started: %s\n", error.c_str());
    }
    return kExitAnotherCopy;
  }

  if (!ui::GtkWindowHost::InitGtk() || !window.Create(host, title)) {
    LOG_INFO("The setup window cannot be created");
    std::fprintf(stderr, "vexmora-setup: cannot open the setup window (is a display set?)\n");
    return kExitNoWindow;
  }
  window.CenterWindow();

  CRestoreListener listener;
  const bool listening = listener.Start(
      title,
      [&window] {
        window.PostToUi([&window] {
          LOG_INFO("Another instance asked to restore the window");
          window.Restore();
          window.Present();
        });
      },
      error);
  if (!listening) {
    LOG_INFO("Restore requests are not received: %s", error.c_str());
  }

  window.ShowModal();
  listener.Stop();
  // The last events may still be on their way (the finish page does not wait for them):
  // with the window gone, they get the time one post may take to leave.
  if (!CDuiFrameWnd::WaitForAnalyticsWorkers(kAnalyticsExitWait)) {
    LOG_INFO("analytics events still under way at exit");
  }
  return 0;
}

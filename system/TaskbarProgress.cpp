/*
 * Shows the setup's progress on a desktop launcher through D-Bus Update signals of the
 * LauncherEntry interface, keyed by an application URI built from the desktop id. Create opens a
 * connection to a session bus address found without starting a bus. Attach records the window,
 * connects, and sets the indeterminate state. SetState and SetValue build property dictionaries
 * and hand them to SendUpdate, which emits them from an object path unique to this process, or
 * drops them when there is no connection. m_mutex guards the connection and the window.
 */
#include "system/TaskbarProgress.h"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";

// The bus address without starting anything: GLib's own lookup may autolaunch a bus on
// X11, which a setup must not do.
std::string SessionBusAddress() {
  // An explicit bus address wins. Otherwise the bus socket under the runtime folder is used, and
  // only if it is a socket.
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
      address != nullptr && *address != '\0') {
    return address;
  }
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
    const std::string socket = std::string(runtime) + "/bus";
    struct stat info {};
    if (::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
      return "unix:path=" + socket;
    }
  }
  return {};
}

}  // namespace

CTaskbarProgress::CTaskbarProgress(std::string desktopId)
    : m_strAppUri("application://" + std::move(desktopId)) {}

CTaskbarProgress::~CTaskbarProgress() {
  std::lock_guard lock(m_mutex);
  if (m_pConnection != nullptr) {
    // Signals still queued are sent before the connection goes.
    g_dbus_connection_flush_sync(m_pConnection, nullptr, nullptr);
    g_object_unref(m_pConnection);
  }
}

void CTaskbarProgress::Create() {
  std::lock_guard lock(m_mutex);
  // A second call keeps the existing connection. A failed call leaves it null, so a later call
  // tries again.
  if (m_pConnection != nullptr) {
    return;
  }
  const std::string address = SessionBusAddress();
  if (address.empty()) {
    return;
  }
  // The address is a raw address, so the flags ask to authenticate as a client and register with
  // the bus as a message bus connection.
  const auto flags =
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  GError* error = nullptr;
  m_pConnection =
      g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, &error);
  if (m_pConnection == nullptr) {
    g_clear_error(&error);
    return;
  }
  // The process must not end because the bus went away.
  g_dbus_connection_set_exit_on_close(m_pConnection, FALSE);
}

bool CTaskbarProgress::HasBus() const {
  std::lock_guard lock(m_mutex);
  return m_pConnection != nullptr;
}

std::string CTaskbarProgress::ObjectPath() const {
  // The process id in the path keeps two setups running at once from sharing one object path.
  return "/com/vexmora/setup/launcher_entry_" + std::to_string(::getpid());
}

void CTaskbarProgress::Attach(const void* window) {
  {
    std::lock_guard lock(m_mutex);
    m_pWindow = window;
  }
  Create();
  // The indeterminate state is not among the visible states, so the bar stays hidden until
  // SetValue shows it.
  SetState(kTaskbar_Indeterminate);
}

void CTaskbarProgress::SetState(int state) {
  // Only Normal, Error and Paused show the bar, and Error and Paused also mark it urgent. Any
  // other state hides it and clears urgent.
  const bool visible =
      state == kTaskbar_Normal || state == kTaskbar_Error || state == kTaskbar_Paused;
  const bool urgent = state == kTaskbar_Error || state == kTaskbar_Paused;
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", "progress-visible", g_variant_new_boolean(visible));
  g_variant_builder_add(&builder, "{sv}", "urgent", g_variant_new_boolean(urgent));
  SendUpdate(&builder);
}

void CTaskbarProgress::SetValue(std::uint64_t completed, std::uint64_t total) {
  // A zero total would divide by zero, so the update is skipped. The fraction is capped at 1.0: 50
  // of 200 gives 0.25, and 150 of 100 gives 1.0.
  if (total == 0) {
    return;
  }
  const double fraction =
      std::min(1.0, static_cast<double>(completed) / static_cast<double>(total));
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", "progress", g_variant_new_double(fraction));
  g_variant_builder_add(&builder, "{sv}", "progress-visible", g_variant_new_boolean(TRUE));
  SendUpdate(&builder);
}

void CTaskbarProgress::SendUpdate(void* properties) {
  auto* builder = static_cast<GVariantBuilder*>(properties);
  GDBusConnection* connection = nullptr;
  {
    std::lock_guard lock(m_mutex);
    // A reference is taken under the lock so the connection outlives a concurrent destructor while
    // the signal is emitted outside the lock.
    if (m_pConnection != nullptr) {
      connection = G_DBUS_CONNECTION(g_object_ref(m_pConnection));
    }
  }
  if (connection == nullptr) {
    // The builder is cleared here because nothing consumes it; on the sending path g_variant_new
    // ends it.
    g_variant_builder_clear(builder);
    return;
  }
  GVariant* parameters = g_variant_new("(sa{sv})", m_strAppUri.c_str(), builder);
  // Fails only when the connection is closed; there is nothing to tell anyone then.
  g_dbus_connection_emit_signal(connection, nullptr, ObjectPath().c_str(), kInterface, "Update",
                                parameters, nullptr);
  g_object_unref(connection);
}

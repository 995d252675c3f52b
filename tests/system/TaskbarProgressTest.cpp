// The launcher progress against a private session bus, and without any bus.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include "system/TaskbarProgress.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace {

using testing_support::TempDir;

TEST(TaskbarProgress, WithoutABusEveryCallDoesNothing) {
  TempDir runtime;  // a runtime folder without a bus socket
  struct Case {
    const char* address;  // null: unset
  } cases[] = {{nullptr}, {"unix:path=/nonexistent/vexmora-bus"}, {"not an address"}};
  for (const auto& c : cases) {
    if (c.address == nullptr) {
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    } else {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", c.address, 1);
    }
    ::setenv("XDG_RUNTIME_DIR", runtime.str().c_str(), 1);
    CTaskbarProgress taskbar;
    taskbar.Create();
    EXPECT_FALSE(taskbar.HasBus()) << (c.address ? c.address : "(unset)");
    taskbar.Attach(&taskbar);
    taskbar.SetState(kTaskbar_Normal);
    taskbar.SetValue(50, 100);
    taskbar.SetValue(1, 0);
    EXPECT_FALSE(taskbar.HasBus());
  }
}

// A dbus-daemon of our own, ended with the test.
class PrivateBus {
 public:
  PrivateBus() {
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0) {
      return;
    }
    int fds[2];
    if (::pipe(fds) != 0) {
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // Its complaints about this environment (fd limits) are of no interest here.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>("/usr/bin/dbus-daemon"), const_cast<char*>("--session"),
                    const_cast<char*>("--nofork"), const_cast<char*>("--print-address=1"), nullptr};
    const int rc = ::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
      m_pid = 0;
      ::close(fds[0]);
      return;
    }
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') {
      m_address += c;
    }
    ::close(fds[0]);
  }
  ~PrivateBus() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  const std::string& Address() const { return m_address; }

 private:
  pid_t m_pid = 0;
  std::string m_address;
};

struct Update {
  std::string appUri;
  std::optional<double> progress;
  std::optional<bool> visible;
  std::optional<bool> urgent;
};

void OnUpdate(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
              GVariant* parameters, gpointer data) {
  auto* updates = static_cast<std::vector<Update>*>(data);
  const gchar* uri = nullptr;
  GVariantIter* properties = nullptr;
  g_variant_get(parameters, "(&sa{sv})", &uri, &properties);
  Update update{uri, {}, {}, {}};
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  while (g_variant_iter_loop(properties, "{&sv}", &key, &value)) {
    const std::string k = key;
    if (k == "progress")
      update.progress = g_variant_get_double(value);
    if (k == "progress-visible")
      update.visible = g_variant_get_boolean(value);
    if (k == "urgent")
      update.urgent = g_variant_get_boolean(value);
  }
  g_variant_iter_free(properties);
  updates->push_back(update);
}

TEST(TaskbarProgress, SendsLauncherEntryUpdates) {
  ::unsetenv("XDG_RUNTIME_DIR");
  PrivateBus bus;
  if (bus.Address().empty()) {
    GTEST_SKIP() << "cannot start a private dbus-daemon";
  }
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str(), 1);
  ::unsetenv("XDG_RUNTIME_DIR");

  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GError* error = nullptr;
  GDBusConnection* listener = g_dbus_connection_new_for_address_sync(
      bus.Address().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  ASSERT_NE(listener, nullptr) << (error ? error->message : "");
  std::vector<Update> updates;
  const guint subscription = g_dbus_connection_signal_subscribe(
      listener, nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, OnUpdate, &updates, nullptr);
  // The match rule is in place once a round trip to the bus has completed.
  GVariant* reply = g_dbus_connection_call_sync(
      listener, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
      nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (reply != nullptr)
    g_variant_unref(reply);

  {
    CTaskbarProgress taskbar("vexmora-test.desktop");
    taskbar.Create();
    ASSERT_TRUE(taskbar.HasBus());
    taskbar.Attach(&taskbar);
    taskbar.SetState(kTaskbar_Normal);
    taskbar.SetValue(55, 100);
    taskbar.SetState(kTaskbar_Error);
    taskbar.SetState(kTaskbar_Paused);
    taskbar.SetValue(250, 100);
    taskbar.SetValue(5, 0);  // nothing
    taskbar.SetState(kTaskbar_NoProgress);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (updates.size() < 7 && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(context, FALSE);
    g_usleep(10000);
  }
  g_dbus_connection_signal_unsubscribe(listener, subscription);
  g_object_unref(listener);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);

  ASSERT_EQ(updates.size(), 7u);
  for (const auto& u : updates) {
    EXPECT_EQ(u.appUri, "application://vexmora-test.desktop");
  }
  struct Expected {
    std::optional<double> progress;
    std::optional<bool> visible;
    std::optional<bool> urgent;
  } expected[] = {
      {{}, false, false},                    // Attach: indeterminate
      {{}, true, false},                     // normal
      {0.55, true, {}},   {{}, true, true},  // error
      {{}, true, true},                      // paused: a question waits
      {1.0, true, {}},                       // beyond the total: full
      {{}, false, false},
  };
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(updates[i].visible, expected[i].visible) << i;
    EXPECT_EQ(updates[i].urgent, expected[i].urgent) << i;
    ASSERT_EQ(updates[i].progress.has_value(), expected[i].progress.has_value()) << i;
    if (expected[i].progress) {
      EXPECT_DOUBLE_EQ(*updates[i].progress, *expected[i].progress) << i;
    }
  }
}

}  // namespace

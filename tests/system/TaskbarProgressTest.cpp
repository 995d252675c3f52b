// The launcher progress against a private session bus, and without any bus.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "system/TaskbarProgress.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#if defined(__SANITIZE_THREAD__)
// GLib is not built with ThreadSanitizer: its own thread hand-offs (the GDBus worker, the
// slice allocator) are invisible to it and read as races. Only calls made from inside
// these libraries are exempt; this code stays checked.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libglib-2.0.so.0\n"
         "called_from_lib:libgobject-2.0.so.0\n"
         "called_from_lib:libgio-2.0.so.0\n";
}
#endif

namespace {

using testing_support::ScopedEnv;
using testing_support::TempDir;

TEST(TaskbarProgress, WithoutABusEveryCallDoesNothing) {
  TempDir runtime;  // a runtime folder without a bus socket
  struct Case {
    const char* address;  // null: unset
  } cases[] = {{nullptr}, {"unix:path=/nonexistent/vexmora-bus"}, {"not an address"}};
  for (const auto& c : cases) {
    const ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", c.address);
    const ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.str());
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
    // Forked by hand so the daemon goes with the test even when a failure ends the test
    // before its destructor runs (the parent-death signal).
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) {
        ::_exit(127);
      }
      ::dup2(fds[1], 1);
      // Its complaints about this environment (fd limits) are of no interest here.
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      ::close(fds[0]);
      ::close(fds[1]);
      ::execl("/usr/bin/dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    if (m_pid < 0) {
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

// A private bus with a listener for launcher updates, which collects them in order.
class LauncherUpdates : public ::testing::Test {
 protected:
  void SetUp() override {
    if (m_bus.Address().empty()) {
      GTEST_SKIP() << "cannot start a private dbus-daemon";
    }
    m_busEnv.Set(m_bus.Address().c_str());
    m_context = g_main_context_new();
    g_main_context_push_thread_default(m_context);
    GError* error = nullptr;
    m_listener = g_dbus_connection_new_for_address_sync(
        m_bus.Address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_NE(m_listener, nullptr) << (error ? error->message : "");
    m_subscription = g_dbus_connection_signal_subscribe(
        m_listener, nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, OnUpdate, &m_updates, nullptr);
    // The match rule is in place once a round trip to the bus has completed.
    GVariant* reply = g_dbus_connection_call_sync(
        m_listener, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply != nullptr) {
      g_variant_unref(reply);
    }
  }
  void TearDown() override {
    if (m_listener != nullptr) {
      g_dbus_connection_signal_unsubscribe(m_listener, m_subscription);
      g_object_unref(m_listener);
    }
    if (m_context != nullptr) {
      g_main_context_pop_thread_default(m_context);
      g_main_context_unref(m_context);
    }
  }

  // Waits (bounded) until `count` updates have arrived, then a little for any extra one.
  const std::vector<Update>& Collect(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m_updates.size() < count && std::chrono::steady_clock::now() < deadline) {
      g_main_context_iteration(m_context, FALSE);
      g_usleep(5000);
    }
    for (int i = 0; i < 10; ++i) {
      g_main_context_iteration(m_context, FALSE);
      g_usleep(5000);
    }
    return m_updates;
  }

  PrivateBus m_bus;
  ScopedEnv m_runtimeEnv{"XDG_RUNTIME_DIR", nullptr};
  ScopedEnv m_busEnv{"DBUS_SESSION_BUS_ADDRESS", nullptr};
  GMainContext* m_context = nullptr;
  GDBusConnection* m_listener = nullptr;
  guint m_subscription = 0;
  std::vector<Update> m_updates;
};

TEST_F(LauncherUpdates, OneUpdatePerCall) {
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
  const auto& updates = Collect(7);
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

// The window thread and the workers report without a lock of their own.
TEST_F(LauncherUpdates, CallsFromSeveralThreads) {
  constexpr int kThreads = 4;
  constexpr int kCalls = 25;
  {
    CTaskbarProgress taskbar("vexmora-test.desktop");
    taskbar.Create();
    ASSERT_TRUE(taskbar.HasBus());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&taskbar, t] {
        for (int i = 0; i < kCalls; ++i) {
          if (t % 2 == 0) {
            taskbar.SetValue(static_cast<std::uint64_t>(i), 100);
          } else {
            taskbar.SetState(kTaskbar_Normal);
          }
        }
      });
    }
    for (auto& thread : threads) {
      thread.join();
    }
  }
  EXPECT_EQ(Collect(kThreads * kCalls).size(), static_cast<std::size_t>(kThreads * kCalls));
}

}  // namespace

// The whole installation through the real window object on the kit's test host: a verified
// HTTPS server on 127.0.0.1 serves a copy of the demo installer and its signature, the
// installer runs for real, and the finish page launches the demo product.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Window/DuiFrameWnd.h"
#include "platform/Signature.h"
#include "platform/TextConvert.h"
#include "platform/http/HttpEnvironment.h"
#include "system/Processes.h"
#include "tests/http_local/LocalTinyproxy.h"
#include "tests/server/TestServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/Xvfb.h"
#include "uikit/Edit.h"
#include "uikit/Progress.h"
#include "uikit/test/TestWindowHost.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;
using testserver::TestServer;

// The real window; only the browser is kept out.
class FlowWnd : public CDuiFrameWnd {
 public:
  bool ShellOpen(const std::wstring& target) override {
    opened.push_back(target);
    return true;
  }
  std::vector<std::wstring> opened;
};

struct Signed {
  std::string publicKey;
  std::string installer;  // the demo installer's bytes
  std::string signature;
};

const Signed& SignedInstaller() {
  static const Signed s = [] {
    Signed out;
    std::string privatePem;
    std::string error;
    EXPECT_TRUE(platform::GenerateSigningKey(privatePem, out.publicKey, error)) << error;
    std::vector<std::uint8_t> sig;
    EXPECT_TRUE(platform::SignFile(privatePem, DEMO_INSTALLER, sig, error)) << error;
    out.signature.assign(sig.begin(), sig.end());
    out.installer = ReadFileBytes(DEMO_INSTALLER);
    return out;
  }();
  return s;
}

testserver::Reply Body(const std::string& bytes) {
  testserver::Reply reply = testserver::Text(bytes);
  reply.honourRange = true;
  return reply;
}

// One window, one server, one install folder.
struct Flow {
  explicit Flow(std::function<void(TestServer&)> routes) : server(TestServer::Tls::kTrusted) {
    ::setenv("LANGUAGE", "en_US", 1);
    ::setenv("VEXMORA_DEMO_INSTALL_MS", "600", 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("XDG_RUNTIME_DIR");
    platform::http::SetDefaultExtraCaFile(TestServer::CaFile());
    routes(server);
    wnd.SetSigningPublicKey(SignedInstaller().publicKey);
    wnd.InitEnvironment();
    opened = wnd.Create(host, wnd.GetWindowTitle());
    url = platform::Utf8ToWide(server.Url("/setup.exe"));
    wnd.SetDownloadUrl(url);
    wnd.FindControl<ui::CEditUI>(L"edit_path")
        ->SetText(platform::Utf8ToWide(installDir.path().string()));
  }

  // Pumps posted work and fires the progress timer until `done` or the deadline.
  bool RunUntil(const std::function<bool()>& done,
                std::chrono::seconds limit = std::chrono::seconds(15)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) {
        return true;
      }
      host.WaitAndRunPending(std::chrono::milliseconds(50));
      if (host.HasTimer(kTimerInstallProgress)) {
        host.FireTimer(kTimerInstallProgress);
      }
      const int value = Progress();
      if (bars.empty() || bars.back() != value) {
        bars.push_back(value);
      }
    }
    return done();
  }
  int Progress() const {
    return wnd.FindControl<ui::CProgressUI>(L"progress_download")->GetValue();
  }
  int Boxes() const { return static_cast<int>(host.MessageBoxes().size()); }
  std::string Log() const {
    return ReadFileBytes(fs::path(platform::WideToUtf8(wnd.WorkDirectory())) / "Log" /
                         "vexmora_down.log");
  }
  fs::path InstallerPath() const { return platform::WideToUtf8(wnd.InstallerFile()); }
  fs::path ProductDir() const { return installDir.path() / "Vexmora Voxalune"; }

  TempDir installDir;
  TestServer server;
  ui::TestWindowHost host;
  FlowWnd wnd;
  bool opened = false;
  std::wstring url;
  std::vector<int> bars;
};

void ExpectInOrder(const std::string& log, const std::vector<std::string>& lines) {
  std::size_t at = 0;
  for (const auto& line : lines) {
    const auto found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line;
    at = found + line.size();
  }
}

TEST(InstallFlow, InstallsVerifiesFinishesAndStartsTheProduct) {
  const Signed& s = SignedInstaller();
  Flow f([&](TestServer& server) {
    server.Route("/setup.exe", Body(s.installer));
    server.Route("/setup.exe.sig", testserver::Text(s.signature));
  });
  ASSERT_TRUE(f.opened);
  ASSERT_TRUE(f.host.Click(L"btn_install"));
  EXPECT_EQ(f.wnd.GetWindowState(), kWindow_Downloading);
  ASSERT_TRUE(f.RunUntil([&] { return f.wnd.GetWindowState() == kWindow_Finish; }));

  // The bar only rises, passes through the installation share and ends full.
  for (std::size_t i = 1; i < f.bars.size(); ++i) {
    EXPECT_LE(f.bars[i - 1], f.bars[i]);
  }
  // The installation share was shown from the progress file (90 + progress / 10).
  EXPECT_GT(f.bars.back(), 90);
  EXPECT_EQ(f.Boxes(), 0);
  EXPECT_TRUE(f.wnd.FindControl(L"btn_start")->IsVisible());
  EXPECT_EQ(ReadFileBytes(f.ProductDir() / "domain"), "com_zelto");
  EXPECT_TRUE(fs::exists(f.ProductDir() / "Voxalune.exe"));
  EXPECT_FALSE(fs::exists(f.InstallerPath()));
  EXPECT_FALSE(fs::exists(platform::WideToUtf8(f.wnd.ProgressFile())));
  // The UI thread's lines and the preparation worker's lines, each in order.
  ExpectInOrder(f.Log(), {"OnClickInstall", "sel path:", "sel path end", "send ga begin",
                          "send ga end", "change page downloading begin",
                          "change page downloading end", "InstallExeFinish"});
  ExpectInOrder(f.Log(),
                {"sel path end", "get file size begin", "get file size end", "get disk size begin",
                 "get disk size end", "installer signature verified",
                 "HttpDownloadEnd\xEF\xBC\x9A"
                 "Success",
                 "StartInstallExe\xEF\xBC\x9A"
                 "SilentInstallation",
                 "InstallExeFinish"});

  // Start launches the installed product (on a private display) and closes the window.
  testing_support::Xvfb xvfb;
  if (xvfb.Display().empty()) {
    GTEST_SKIP() << "no Xvfb for the product's window";
  }
  ::setenv("DISPLAY", xvfb.Display().c_str(), 1);
  ASSERT_TRUE(f.host.Click(L"btn_start"));
  std::uint32_t pid = 0;
  const bool started =
      f.RunUntil([&] { return FindProcessByName(L"Voxalune.exe", pid); }, std::chrono::seconds(10));
  ::unsetenv("DISPLAY");
  ASSERT_TRUE(started);
  KillProcess(pid);
  EXPECT_FALSE(f.wnd.IsWindow());
}

TEST(InstallFlow, FailuresNeverRunTheInstallerAndOfferAbortRetryIgnore) {
  const Signed& s = SignedInstaller();
  std::string tampered = s.installer;
  tampered[tampered.size() / 2] ^= 0x01;
  struct Case {
    const char* name;
    std::function<void(TestServer&)> routes;
    int answer;
    const char* logged;
  } cases[] = {
      {"tampered installer",
       [&](TestServer& server) {
         server.Route("/setup.exe", Body(tampered));
         server.Route("/setup.exe.sig", testserver::Text(s.signature));
       },
       ui::IDABORT, "installer refused"},
      {"missing signature",
       [&](TestServer& server) { server.Route("/setup.exe", Body(s.installer)); }, ui::IDABORT,
       "signature not found (status 404)"},
      {"404, ignored", [](TestServer&) {}, ui::IDIGNORE,
       "HttpDownloadEnd\xEF\xBC\x9A"
       "Failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Flow f(c.routes);
    ASSERT_TRUE(f.opened);
    f.host.QueueMessageBoxAnswer(c.answer);
    ASSERT_TRUE(f.host.Click(L"btn_install"));
    ASSERT_TRUE(f.RunUntil([&] { return f.Boxes() == 1; }));
    f.host.RunPending();
    const auto& box = f.host.MessageBoxes()[0];
    EXPECT_EQ(box.type, ui::MB_ICONWARNING | ui::MB_ABORTRETRYIGNORE);
    EXPECT_NE(box.text.find(f.wnd.Language().GetText(L"STR_NETWORK_ERROR")), std::wstring::npos);
    EXPECT_FALSE(fs::exists(f.InstallerPath()));
    EXPECT_FALSE(fs::exists(f.ProductDir() / "Voxalune.exe"));
    EXPECT_NE(f.Log().find(c.logged), std::string::npos);
    if (c.answer == ui::IDIGNORE) {
      EXPECT_EQ(f.wnd.opened, std::vector<std::wstring>{f.url});
      EXPECT_EQ(f.wnd.GetWindowState(), kWindow_Init);
      EXPECT_EQ(f.Progress(), 0);
    } else {
      EXPECT_FALSE(f.wnd.IsWindow());
    }
  }
}

// Behind an HTTP proxy: every request of the installation goes through it, the log names
// the decision, and a proxy that wants credentials ends at the network-error box.
TEST(InstallFlow, InstallsThroughTheDesktopProxy) {
  if (!testing_support::LocalTinyproxy::Installed()) {
    GTEST_SKIP() << "tinyproxy is not installed (scripts/install-deps.sh installs it)";
  }
  const Signed& s = SignedInstaller();
  for (const bool credentials : {true, false}) {
    SCOPED_TRACE(credentials ? "with credentials" : "without credentials");
    testing_support::LocalTinyproxy proxy("vexuser", "pr0xy-pass");
    ASSERT_TRUE(proxy.Running());
    ::setenv("https_proxy", proxy.Url(credentials).c_str(), 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    Flow f([&](TestServer& server) {
      server.Route("/setup.exe", Body(s.installer));
      server.Route("/setup.exe.sig", testserver::Text(s.signature));
    });
    ASSERT_TRUE(f.opened);
    f.host.QueueMessageBoxAnswer(ui::IDABORT);
    ASSERT_TRUE(f.host.Click(L"btn_install"));
    ASSERT_TRUE(f.RunUntil([&] {
      return f.wnd.GetWindowState() == kWindow_Finish || f.Boxes() > 0 || !f.wnd.IsWindow();
    }));
    f.host.RunPending();
    const std::string tunnel = "CONNECT 127.0.0.1:" + std::to_string(f.server.Port());
    EXPECT_NE(proxy.Log().find(tunnel), std::string::npos) << proxy.Log();
    EXPECT_EQ(f.Log().find("pr0xy-pass"), std::string::npos);
    if (credentials) {
      EXPECT_EQ(f.Boxes(), 0);
      EXPECT_TRUE(fs::exists(f.ProductDir() / "Voxalune.exe"));
      EXPECT_NE(f.Log().find("download connection: proxy 127.0.0.1:" +
                             std::to_string(proxy.Port()) + " (environment)"),
                std::string::npos)
          << f.Log();
    } else {
      ASSERT_EQ(f.Boxes(), 1);
      EXPECT_NE(f.host.MessageBoxes()[0].text.find(f.wnd.Language().GetText(L"STR_NETWORK_ERROR")),
                std::wstring::npos);
      EXPECT_FALSE(fs::exists(f.ProductDir() / "Voxalune.exe"));
      EXPECT_NE(f.Log().find("requires authentication (407), and no credentials are configured"),
                std::string::npos)
          << f.Log();
    }
  }
  ::unsetenv("https_proxy");
}

TEST(InstallFlow, RetryAfterAFailedDownloadStartsANewAttempt) {
  Flow f([](TestServer&) {});
  ASSERT_TRUE(f.opened);
  f.host.QueueMessageBoxAnswer(ui::IDRETRY);
  f.host.QueueMessageBoxAnswer(ui::IDABORT);
  ASSERT_TRUE(f.host.Click(L"btn_install"));
  ASSERT_TRUE(f.RunUntil([&] { return f.Boxes() == 2; }));
  int gets = 0;
  for (const auto& request : f.server.Requests()) {
    gets += request.method == "GET" && request.target == "/setup.exe" ? 1 : 0;
  }
  EXPECT_GE(gets, 2);
}

TEST(InstallFlow, TooLittleSpaceShowsTheRequiredMegabytesAndReturnsHome) {
  Flow f([](TestServer& server) { server.Route("/setup.exe", testserver::Generated(700 << 20)); });
  ASSERT_TRUE(f.opened);
  // The request object asks the default port only: the size query reaches the server
  // through a connection override. No download starts, so the downloader never connects.
  platform::http::SetConnectOverrides(
      {"localhost:443:127.0.0.1:" + std::to_string(f.server.Port())});
  f.wnd.SetDownloadUrl(L"https://localhost/setup.exe");
  f.wnd.SetDiskFreeQuery([](const std::wstring&, std::uint64_t& mb) {
    mb = 2099;
    return true;
  });
  f.host.QueueMessageBoxAnswer(ui::IDOK);
  ASSERT_TRUE(f.host.Click(L"btn_install"));
  ASSERT_TRUE(f.RunUntil([&] { return f.wnd.GetWindowState() == kWindow_Init; }));
  ASSERT_EQ(f.Boxes(), 1);
  EXPECT_EQ(f.host.MessageBoxes()[0].text, L"Insuficient storage. Storage required: 2100 MB");
  EXPECT_EQ(f.Progress(), 0);
  for (const auto& request : f.server.Requests()) {
    EXPECT_EQ(request.method, "HEAD");
  }
}

TEST(InstallFlow, DroppedConnectionsStillGiveAnIntactInstaller) {
  const Signed& s = SignedInstaller();
  Flow f([&](TestServer& server) {
    auto drop = Body(s.installer);
    drop.dropAfterBodyBytes = 64 * 1024;
    server.Route("/setup.exe", std::vector<testserver::Reply>{drop, Body(s.installer)});
    server.Route("/setup.exe.sig", testserver::Text(s.signature));
  });
  ASSERT_TRUE(f.opened);
  ASSERT_TRUE(f.host.Click(L"btn_install"));
  ASSERT_TRUE(f.RunUntil([&] { return f.wnd.GetWindowState() == kWindow_Finish; },
                         std::chrono::seconds(60)));
  EXPECT_EQ(f.Boxes(), 0);
  EXPECT_TRUE(fs::exists(f.ProductDir() / "Voxalune.exe"));
}

TEST(InstallFlow, RunningProductIsEndedOnOkAndCancelCloses) {
  const Signed& s = SignedInstaller();
  for (const int answer : {ui::IDOK, ui::IDCANCEL}) {
    SCOPED_TRACE(answer);
    Flow f([&](TestServer& server) {
      server.Route("/setup.exe", Body(s.installer));
      server.Route("/setup.exe.sig", testserver::Text(s.signature));
    });
    ASSERT_TRUE(f.opened);
    // A stand-in for the running product: a sleeping process with the product's name.
    TempDir bin;
    fs::copy_file("/bin/sleep", bin.path() / "Voxalune.exe");
    const pid_t child = ::fork();
    if (child == 0) {
      const std::string exe = (bin.path() / "Voxalune.exe").string();
      ::execl(exe.c_str(), "Voxalune.exe", "30", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::uint32_t pid = 0;
    ASSERT_TRUE(f.RunUntil([&] { return FindProcessByName(L"Voxalune.exe", pid); },
                           std::chrono::seconds(5)));
    f.host.QueueMessageBoxAnswer(answer);
    ASSERT_TRUE(f.host.Click(L"btn_install"));
    if (answer == ui::IDOK) {
      ASSERT_TRUE(f.RunUntil([&] { return f.wnd.GetWindowState() == kWindow_Finish; }));
    } else {
      ASSERT_TRUE(f.RunUntil([&] { return !f.wnd.IsWindow(); }));
      EXPECT_FALSE(fs::exists(f.InstallerPath()));
      ::kill(child, SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(f.Boxes(), 1);
    EXPECT_EQ(f.host.MessageBoxes()[0].type, ui::MB_OKCANCEL | ui::MB_ICONWARNING);
  }
}

}  // namespace

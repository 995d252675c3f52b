// The whole installation through the real window object on the kit's test host: a verified
// HTTPS server on 127.0.0.1 serves a copy of the demo installer and its signature, the
// installer runs for real, and the finish page launches the demo product.
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Window/DuiFrameWnd.h"
#include "Window/InstallRequests.h"
#include "common/GA.h"
#include "platform/Signature.h"
#include "platform/TextConvert.h"
#include "platform/http/HttpEnvironment.h"
#include "system/Processes.h"
#include "tests/analytics/AnalyticsExpect.h"
#include "tests/http_local/LocalTinyproxy.h"
#include "tests/server/TestServer.h"
#include "tests/support/Process.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/Xvfb.h"
#include "uikit/Edit.h"
#include "uikit/Option.h"
#include "uikit/Progress.h"
#include "uikit/test/TestWindowHost.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFileBytes;
using testserver::TestServer;

// The real window; only the browser is kept out.
class FlowWnd : public CDuiFrameWnd {
 public:
  // Records the target instead of opening it and reports success, so the window goes on as after a
  // real open.
  bool ShellOpen(const std::wstring& target) override {
    opened.push_back(target);
    return true;
  }
  std::vector<std::wstring> opened;
};

// A signing key pair made for the test run, the demo installer's bytes, and their signature.
struct Signed {
  std::string privatePem;
  std::string publicKey;
  std::string installer;  // the demo installer's bytes
  std::string signature;
};

// Built once on the first call and shared by every test in the process; EXPECT rather than ASSERT
// is used because the lambda must return a value.
const Signed& SignedInstaller() {
  static const Signed s = [] {
    Signed out;
    std::string error;
    EXPECT_TRUE(platform::GenerateSigningKey(out.privatePem, out.publicKey, error)) << error;
    std::vector<std::uint8_t> sig;
    EXPECT_TRUE(platform::SignFile(out.privatePem, DEMO_INSTALLER, sig, error)) << error;
    out.signature.assign(sig.begin(), sig.end());
    out.installer = ReadFileBytes(DEMO_INSTALLER);
    return out;
  }();
  return s;
}

// The signature of `bytes` with the key that signed the demo installer.
std::string SignatureOf(const std::string& bytes) {
  // SignFile takes a path, so the bytes are written to a temporary folder, which is removed again
  // on return.
  TempDir dir;
  WriteFileBytes(dir / "file", bytes);
  std::vector<std::uint8_t> sig;
  std::string error;
  EXPECT_TRUE(platform::SignFile(SignedInstaller().privatePem, (dir / "file").string(), sig, error))
      << error;
  return std::string(sig.begin(), sig.end());
}

// A small installer: it takes the switches, counts its runs in "<install folder>runs",
// reports 100 % and then runs `body`.
std::string InstallerScript(const std::string& body) {
  // The script appends "runs" and "Vexmora Voxalune" straight to the /path= value, so it needs the
  // folder with a trailing separator; the tests then read installDir/runs and ProductDir() from
  // the same place.
  return "#!/bin/sh\n"
         "for a in \"$@\"; do\n"
         "  case \"$a\" in\n"
         "    /path=*) dir=\"${a#/path=}\" ;;\n"
         "    /progress=*) progress=\"${a#/progress=}\" ;;\n"
         "  esac\n"
         "done\n"
         "echo run >> \"${dir}runs\"\n"
         "printf 100 > \"$progress\"\n"
         "product=\"${dir}Vexmora Voxalune\"\n" +
         body + "\n";
}

// Marks the reply as honouring Range requests, so a download that was cut off can ask for the
// rest.
testserver::Reply Body(const std::string& bytes) {
  testserver::Reply reply = testserver::Text(bytes);
  reply.honourRange = true;
  return reply;
}

// One window, one server, one install folder. `before` runs just before the window is made.
struct Flow {
  // Order matters: the CA file is set before any request, the routes and the public key before the
  // window exists, `before` just ahead of InitEnvironment, and the URLs and install path only
  // after Create, where they replace what the window set up for itself.
  explicit Flow(std::function<void(TestServer&)> routes,
                std::function<void(FlowWnd&, TestServer&)> before = {})
      : server(TestServer::Tls::kTrusted), carousel(TestServer::Tls::kTrusted) {
    platform::http::SetDefaultExtraCaFile(TestServer::CaFile());
    routes(server);
    wnd.SetSigningPublicKey(SignedInstaller().publicKey);
    if (before) {
      before(wnd, server);
    }
    wnd.InitEnvironment();
    opened = wnd.Create(host, wnd.GetWindowTitle());
    url = platform::Utf8ToWide(server.Url("/setup.exe"));
    wnd.SetDownloadUrl(url);
    wnd.SetCarouselUrl(platform::Utf8ToWide(carousel.Url("/downloader/carousel")));
    wnd.FindControl<ui::CEditUI>(L"edit_path")
        ->SetText(platform::Utf8ToWide(installDir.path().string()));
  }

  ~Flow() {
    // The carousel worker may still be asking its server; it must not outlive the test.
    for (int i = 0; i < 3000 && CDuiFrameWnd::RunningBannerWorkers() > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Nor may an analytics thread: it reads the process's statics until it returns.
    for (int i = 0; i < 6000 && CDuiFrameWnd::RunningAnalyticsWorkers() > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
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
      // Once the window has closed, its controls are no longer read; the loop keeps waiting for
      // `done`.
      if (!wnd.IsWindow()) {
        continue;
      }
      if (host.HasTimer(kTimerInstallProgress)) {
        host.FireTimer(kTimerInstallProgress);
      }
      const int value = Progress();
      if (bars.empty() || bars.back() != value) {
        bars.push_back(value);
      }
    }
    // One last check at the deadline, so a condition met in the final round still counts.
    return done();
  }
  int Progress() const {
    return wnd.FindControl<ui::CProgressUI>(L"progress_download")->GetValue();
  }
  int Boxes() const { return static_cast<int>(host.MessageBoxes().size()); }
  // The window's log file in its work folder, read in full on each call.
  std::string Log() const {
    return ReadFileBytes(fs::path(platform::WideToUtf8(wnd.WorkDirectory())) / "Log" /
                         "vexmora_down.log");
  }
  fs::path InstallerPath() const { return platform::WideToUtf8(wnd.InstallerFile()); }
  fs::path ProductDir() const { return installDir.path() / "Vexmora Voxalune"; }

  // The window's language, a quick demo installer, no session bus and no runtime folder.
  ScopedEnv language{"LANGUAGE", "en_US"};
  // The demo installer reads this variable; 600 keeps its run short.
  ScopedEnv installMs{"VEXMORA_DEMO_INSTALL_MS", "600"};
  // The members are destroyed in reverse order, so these variables are restored only after the
  // window and the servers are gone.
  ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", nullptr};
  ScopedEnv runtimeDir{"XDG_RUNTIME_DIR", nullptr};
  TempDir installDir;
  TestServer server;
  TestServer carousel;  // lists nothing: the download page keeps its default picture
  ui::TestWindowHost host;
  FlowWnd wnd;
  bool opened = false;
  std::wstring url;
  // Successive distinct bar values recorded by RunUntil.
  std::vector<int> bars;
};

// Each line is searched for after the end of the previous match, so the log must contain them in
// this order; the lines need not be adjacent.
void ExpectInOrder(const std::string& log, const std::vector<std::string>& lines) {
  std::size_t at = 0;
  for (const auto& line : lines) {
    const auto found = log.find(line, at);
    // An ASSERT in a void helper only returns from the helper; the calling test goes on.
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line;
    at = found + line.size();
  }
}

// The whole path: Install, download, signature check, silent installation and finish page; then
// Start launches the installed product on a private display and closes the window.
TEST(InstallFlow, InstallsVerifiesFinishesAndStartsTheProduct) {
  const Signed& s = SignedInstaller();
  Flow f([&](TestServer& server) {
    server.Route("/setup.exe", Body(s.installer));
    server.Route("/setup.exe.sig", testserver::Text(s.signature));
  });
  ASSERT_TRUE(f.opened);
  // The click moves to the download page at once, before any network work has finished.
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
  // The installation leaves a file in the product folder that holds the window's domain.
  EXPECT_EQ(ReadFileBytes(f.ProductDir() / "domain"), "com_zelto");
  EXPECT_TRUE(fs::exists(f.ProductDir() / "Voxalune.exe"));
  // After a successful finish neither the installer nor its progress file remains.
  EXPECT_FALSE(fs::exists(f.InstallerPath()));
  EXPECT_FALSE(fs::exists(platform::WideToUtf8(f.wnd.ProgressFile())));
  // The UI thread's lines and the preparation worker's lines, each in order.
  ExpectInOrder(f.Log(), {"OnClickInstall", "sel path:", "sel path end", "send ga begin",
                          "send ga end", "change page downloading begin",
                          "change page downloading end", "InstallExeFinish"});
  // The worker's sequence starts at "sel path end" and ends at "InstallExeFinish", lines that also
  // appear in the UI thread's sequence, which ties the two orders together.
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
  // Without Xvfb the product cannot show a window, so the launch part is skipped; the checks above
  // still count.
  if (xvfb.Display().empty()) {
    GTEST_SKIP() << "no Xvfb for the product's window";
  }
  ScopedEnv display("DISPLAY", xvfb.Display());
  ASSERT_TRUE(f.host.Click(L"btn_start"));
  std::uint32_t pid = 0;
  // RunUntil also pumps the window while it waits up to 10 seconds for the product's process to
  // appear.
  const bool started =
      f.RunUntil([&] { return FindProcessByName(L"Voxalune.exe", pid); }, std::chrono::seconds(10));
  // DISPLAY is removed as soon as the wait ends, before the assertion can leave the test.
  display.Set(nullptr);
  ASSERT_TRUE(started);
  // The product is ended by the test so it does not outlive it.
  KillProcess(pid);
  EXPECT_FALSE(f.wnd.IsWindow());
}

// The table's primary address is down: the mirror serves the installer and its signature,
// and the installation goes through as from the primary.
TEST(InstallFlow, AMirrorServesTheInstallerAndItsSignatureWhenThePrimaryIsDown) {
  // The download table's primary address refuses connections, and the mirror, the flow's own
  // server, must serve both the installer and its signature; the log must name the dropped source,
  // the one used and where the signature came from.
  const Signed& s = SignedInstaller();
  Flow f([&](TestServer& server) {
    server.Route("/setup.exe", Body(s.installer));
    server.Route("/setup.exe.sig", testserver::Text(s.signature));
  });
  ASSERT_TRUE(f.opened);
  std::uint16_t closed = 0;
  {
    TestServer gone(TestServer::Tls::kTrusted);
    closed = gone.Port();
  }
  const std::string primary = "https://127.0.0.1:" + std::to_string(closed) + "/setup.exe";
  f.wnd.SetDownloadUrl(platform::Utf8ToWide(primary));
  f.wnd.SetDownloadMirrors({f.url});
  ASSERT_TRUE(f.host.Click(L"btn_install"));
  ASSERT_TRUE(f.RunUntil([&] { return f.wnd.GetWindowState() == kWindow_Finish; }));
  EXPECT_EQ(f.Boxes(), 0);
  EXPECT_TRUE(fs::exists(f.ProductDir() / "Voxalune.exe"));
  const std::string mirror = platform::WideToUtf8(f.url);
  ExpectInOrder(f.Log(),
                {"download source " + primary + " dropped: ", "download source " + mirror + " used",
                 "signature fetched from the mirror " + mirror, "installer signature verified"});
}

// A download that fails offers Abort, Retry and Ignore; an installer that fails its check
// says so and offers Retry and Cancel. Each box says why on a line below its text, and the
// log names the technical cause.
TEST(InstallFlow, FailuresNeverRunTheInstallerAndAskWhatToDo) {
  // Each failure type leads to its box before the installer could run: a bad or missing signature
  // to the verification box (Retry, Cancel), a download fault to the network box (Abort, Retry,
  // Ignore); the reason sits after a blank line and the log holds the technical cause.
  const Signed& s = SignedInstaller();
  std::string tampered = s.installer;
  // One bit flipped in the middle keeps the size, so only the signature check can notice.
  tampered[tampered.size() / 2] ^= 0x01;
  constexpr unsigned kNetworkBox = ui::MB_ICONWARNING | ui::MB_ABORTRETRYIGNORE;
  constexpr unsigned kVerifyBox = ui::MB_ICONERROR | ui::MB_RETRYCANCEL;
  // Faults at other addresses than the flow's server: a closed port and a server whose
  // certificate has expired.
  std::string closedUrl;
  {
    // A plain server is destroyed again right away, leaving a URL whose port refuses connections.
    TestServer gone;
    closedUrl = gone.Url("/setup.exe");
  }
  // Kept for the whole loop, so its expired certificate is there when the case reaches it.
  TestServer expired(TestServer::Tls::kExpired);
  struct Case {
    const char* name;
    std::function<void(TestServer&)> routes;
    std::string url;  // empty: the flow's server
    unsigned type;
    const wchar_t* text;    // the key of the box's text
    const wchar_t* reason;  // the key of the line below it
    int answer;
    std::string logged;
  } cases[] = {
      {"tampered installer",
       [&](TestServer& server) {
         server.Route("/setup.exe", Body(tampered));
         server.Route("/setup.exe.sig", testserver::Text(s.signature));
       },
       "", kVerifyBox, L"STR_VERIFY_FAILED", L"STR_REASON_SIGNATURE", ui::IDCANCEL,
       "installer refused: "},
      {"missing signature",
       [&](TestServer& server) { server.Route("/setup.exe", Body(s.installer)); }, "", kVerifyBox,
       L"STR_VERIFY_FAILED", L"STR_REASON_SERVER", ui::IDCANCEL,
       "signature not found (status 404)"},
      {"404, ignored", [](TestServer&) {}, "", kNetworkBox, L"STR_NETWORK_ERROR",
       L"STR_REASON_SERVER", ui::IDIGNORE,
       "download failed: server answered 404 Not found (HTTP:404 Not found)"},
      {"closed port", [](TestServer&) {}, closedUrl, kNetworkBox, L"STR_NETWORK_ERROR",
       L"STR_REASON_CONNECT", ui::IDABORT,
       "download failed: connection refused by 127.0.0.1:" +
           closedUrl.substr(17, closedUrl.find('/', 17) - 17)},
      {"expired certificate", [](TestServer&) {}, expired.Url("/setup.exe"), kNetworkBox,
       L"STR_NETWORK_ERROR", L"STR_REASON_CERT_DATE", ui::IDABORT,
       "download failed: certificate of 127.0.0.1 has expired"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh window and server per case, so no state carries over.
    Flow f(c.routes);
    ASSERT_TRUE(f.opened);
    if (!c.url.empty()) {
      f.wnd.SetDownloadUrl(platform::Utf8ToWide(c.url));
    }
    // Queued before the click, so the box gets its answer as soon as it is shown.
    f.host.QueueMessageBoxAnswer(c.answer);
    ASSERT_TRUE(f.host.Click(L"btn_install"));
    ASSERT_TRUE(f.RunUntil([&] { return f.Boxes() == 1; }));
    // Runs what the answer left posted, such as the window closing or returning home.
    f.host.RunPending();
    const auto& box = f.host.MessageBoxes()[0];
    EXPECT_EQ(box.type, c.type);
    EXPECT_EQ(box.text.find(f.wnd.Language().GetText(c.text)), 0u);
    std::wstring reason = f.wnd.Language().GetText(c.reason);
    // The server reason has a {n} placeholder, filled with 404 for comparison; the other reasons
    // have none and stay as they are.
    if (const auto at = reason.find(L"{n}"); at != std::wstring::npos) {
      reason.replace(at, 3, L"404");
    }
    EXPECT_TRUE(box.text.ends_with(L"\n\n" + reason)) << platform::WideToUtf8(box.text);
    EXPECT_FALSE(fs::exists(f.InstallerPath()));
    EXPECT_FALSE(fs::exists(f.ProductDir() / "Voxalune.exe"));
    EXPECT_NE(f.Log().find(c.logged), std::string::npos) << f.Log();
    // Ignore opens the download address in the browser and returns home with the bar at 0; Abort
    // and Cancel close the window.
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
  // Needs tinyproxy; the skip message names the script that installs it.
  if (!testing_support::LocalTinyproxy::Installed()) {
    GTEST_SKIP() << "tinyproxy is not installed (scripts/install-deps.sh installs it)";
  }
  const Signed& s = SignedInstaller();
  // The same proxy with and without credentials in its URL: with them the installation succeeds
  // and the log names the proxy taken from the environment; without them it ends at the network
  // box with the proxy authentication reason.
  for (const bool credentials : {true, false}) {
    SCOPED_TRACE(credentials ? "with credentials" : "without credentials");
    testing_support::LocalTinyproxy proxy("vexuser", "pr0xy-pass");
    ASSERT_TRUE(proxy.Running());
    const ScopedEnv httpsProxy("https_proxy", proxy.Url(credentials));
    const ScopedEnv noProxy("no_proxy", nullptr);
    const ScopedEnv noProxyUpper("NO_PROXY", nullptr);
    Flow f([&](TestServer& server) {
      server.Route("/setup.exe", Body(s.installer));
      server.Route("/setup.exe.sig", testserver::Text(s.signature));
    });
    ASSERT_TRUE(f.opened);
    // Only the case without credentials shows a box; Abort then closes the window.
    f.host.QueueMessageBoxAnswer(ui::IDABORT);
    ASSERT_TRUE(f.host.Click(L"btn_install"));
    // Ends on the first of finish, a box, or a closed window, whichever the case leads to.
    ASSERT_TRUE(f.RunUntil([&] {
      return f.wnd.GetWindowState() == kWindow_Finish || f.Boxes() > 0 || !f.wnd.IsWindow();
    }));
    f.host.RunPending();
    // The trailing proxy line is a CONNECT to the flow's server in both cases; a refused one still
    // reached the proxy.
    const std::string tunnel = "CONNECT 127.0.0.1:" + std::to_string(f.server.Port());
    EXPECT_NE(proxy.Log().find(tunnel), std::string::npos) << proxy.Log();
    // The proxy password must never reach the window's log.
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
      EXPECT_TRUE(f.host.MessageBoxes()[0].text.ends_with(
          L"\n\n" + f.wnd.Language().GetText(L"STR_REASON_PROXY_AUTH")));
      EXPECT_FALSE(fs::exists(f.ProductDir() / "Voxalune.exe"));
      EXPECT_NE(f.Log().find("requires authentication (407), and no credentials are configured"),
                std::string::npos)
          << f.Log();
    }
  }
}

// A Retry answer must fetch the installer again: two boxes of the same kind appear and at least
// two GETs reach /setup.exe, then the second answer closes the window.
TEST(InstallFlow, RetryAfterAFailedDownloadOrCheckDownloadsAgain) {
  const Signed& s = SignedInstaller();
  std::string tampered = s.installer;
  tampered[0] ^= 0x01;
  struct Case {
    const char* name;
    std::function<void(TestServer&)> routes;
    // Abort ends the network box, Cancel the verification box.
    int quit;  // the box's way out after one retry
  } cases[] = {
      {"network error", [](TestServer&) {}, ui::IDABORT},
      {"tampered installer",
       [&](TestServer& server) {
         server.Route("/setup.exe", Body(tampered));
         server.Route("/setup.exe.sig", testserver::Text(s.signature));
       },
       ui::IDCANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Flow f(c.routes);
    ASSERT_TRUE(f.opened);
    // Both answers are queued in the order the boxes will appear.
    f.host.QueueMessageBoxAnswer(ui::IDRETRY);
    f.host.QueueMessageBoxAnswer(c.quit);
    ASSERT_TRUE(f.host.Click(L"btn_install"));
    ASSERT_TRUE(f.RunUntil([&] { return f.Boxes() == 2; }));
    EXPECT_EQ(f.host.MessageBoxes()[0].type, f.host.MessageBoxes()[1].type);
    int gets = 0;
    for (const auto& request : f.server.Requests()) {
      gets += request.method == "GET" && request.target == "/setup.exe" ? 1 : 0;
    }
    EXPECT_GE(gets, 2);
    ASSERT_TRUE(f.RunUntil([&] { return !f.wnd.IsWindow(); }));
  }
}

// A folder that the test's user cannot add to: for a user who is not root one without write
// permission; root writes anywhere, so for root a read-only tmpfs.
class ReadOnlyFolder {
 public:
  // Root ignores permission bits, so as root a read-only tmpfs is mounted on the folder; otherwise
  // mode 0555 is enough. Ready reports whether either worked.
  ReadOnlyFolder() {
    fs::create_directory(m_path);
    if (::geteuid() == 0) {
      m_mounted = ::mount("tmpfs", m_path.c_str(), "tmpfs", MS_RDONLY, "size=1m") == 0;
      m_ready = m_mounted;
    } else {
      m_ready = ::chmod(m_path.c_str(), 0555) == 0;
    }
  }
  // The tmpfs is detached lazily and the mode restored, so the temporary folder can then be
  // removed.
  ~ReadOnlyFolder() {
    if (m_mounted) {
      ::umount2(m_path.c_str(), MNT_DETACH);
    }
    ::chmod(m_path.c_str(), 0755);
  }
  // Not copyable, so the mount and its undoing happen exactly once.
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  bool Ready() const { return m_ready; }
  const fs::path& Path() const { return m_path; }

 private:
  // Declared before m_path, whose initializer uses it; declaration order guarantees m_dir exists
  // first.
  TempDir m_dir;
  fs::path m_path = m_dir / "readonly";
  bool m_mounted = false;
  bool m_ready = false;
};

// A folder the user cannot write is refused on the click: the window stays home with the
// path-invalid tip, and the server never sees a request.
TEST(InstallFlow, AFolderTheUserCannotWriteIsRefusedBeforeAnyDownload) {
  const Signed& s = SignedInstaller();
  Flow f([&](TestServer& server) {
    server.Route("/setup.exe", Body(s.installer));
    server.Route("/setup.exe.sig", testserver::Text(s.signature));
  });
  ASSERT_TRUE(f.opened);
  ReadOnlyFolder folder;
  if (!folder.Ready()) {
    GTEST_SKIP() << "no read-only folder can be made here (mounting a tmpfs failed)";
  }
  f.wnd.FindControl<ui::CEditUI>(L"edit_path")
      ->SetText(platform::Utf8ToWide(folder.Path().string()));
  ASSERT_TRUE(f.host.Click(L"btn_install"));
  // A predicate that never holds turns RunUntil into one second of pumping, enough for any work
  // the click might have started; its result is not needed.
  f.RunUntil([] { return false; }, std::chrono::seconds(1));
  EXPECT_EQ(f.wnd.GetWindowState(), kWindow_Init);
  const ui::CControlUI* tip = f.wnd.FindControl(L"label_tip");
  EXPECT_TRUE(tip->IsVisible());
  EXPECT_EQ(tip->GetText(), f.wnd.Language().GetText(L"STR_PATH_INVALID"));
  EXPECT_TRUE(f.server.Requests().empty());
  EXPECT_FALSE(fs::exists(f.InstallerPath()));
}

// CheckPathExists for each path, asked as a user who is not root: the test's own user, or,
// when the test runs as root, a child process of "nobody". Each answer is two characters:
// usable and exists, "1" or "0".
std::optional<std::string> CheckPathsAsNonRoot(const std::vector<std::wstring>& paths) {
  // Each path adds two characters, CheckPathExists's return and its `exists` output, so "10" would
  // mean usable but not existing.
  const auto check = [&paths] {
    std::string answers;
    for (const auto& path : paths) {
      bool exists = false;
      answers += CheckPathExists(path, exists) ? '1' : '0';
      answers += exists ? '1' : '0';
    }
    return answers;
  };
  if (::geteuid() != 0) {
    return check();
  }
  // As root the check runs in a child process as uid 65534, and the answers come back as this
  // string; the optional is empty if no answer came back.
  return testing_support::RunInChildAs(65534, check);
}

// Builds folders of modes 0777, 0555 and 0 plus a plain file, then checks which paths a user who
// is not root may install into.
TEST(InstallFlow, ThePathCheckWantsAFolderTheUserCanAddTo) {
  TempDir dir;
  ::chmod(dir.str().c_str(), 0755);
  for (const auto& [name, mode] : {std::pair{"open", 0777}, {"readonly", 0555}, {"locked", 0}}) {
    fs::create_directory(dir / name);
    ::chmod((dir / name).c_str(), static_cast<mode_t>(mode));
  }
  WriteFileBytes(dir / "file", "x");
  struct Case {
    std::string path;
    bool usable;
    bool exists;
  } cases[] = {
      {(dir / "open").string(), true, true},
      {(dir / "open").string() + "/", true, true},
      {(dir / "readonly").string(), false, true},
      {(dir / "locked" / "inner").string(), false, false},  // cannot be reached
      {(dir / "missing").string(), false, false},
      {(dir / "file").string(), false, false},
  };
  std::vector<std::wstring> paths;
  for (const Case& c : cases) {
    paths.push_back(platform::Utf8ToWide(c.path));
  }
  const auto answers = CheckPathsAsNonRoot(paths);
  ::chmod((dir / "locked").c_str(), 0755);
  ASSERT_TRUE(answers.has_value());
  ASSERT_EQ(answers->size(), 2 * std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].path);
    // Even indices hold usable and odd ones hold exists, two per case in the cases' order.
    EXPECT_EQ((*answers)[2 * i] == '1', cases[i].usable);
    EXPECT_EQ((*answers)[2 * i + 1] == '1', cases[i].exists);
  }
}

// An installer that exits with an error or leaves no product executable is no success: the finish
// page never shows, the incomplete-installation box appears, Retry runs the installer again and
// Cancel closes the window.
TEST(InstallFlow, AnInstallationThatDidNotCompleteIsNoSuccess) {
  struct Case {
    const char* name;
    std::string body;  // of the installer script
    const char* logged;
    std::wstring reason;  // the line below the box's text
  } cases[] = {
      {"exits 3",
       "mkdir -p \"$product\" && cp /bin/true \"$product/Voxalune.exe\"\n"
       "exit 3",
       "the installer exited with status 3", L"The installer ended with error code 3."},
      {"installs nothing", "exit 0",
       "the product executable is missing: ", L"The installer stopped before it finished."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string script = InstallerScript(c.body);
    Flow f([&](TestServer& server) {
      server.Route("/setup.exe", Body(script));
      server.Route("/setup.exe.sig", testserver::Text(SignatureOf(script)));
    });
    ASSERT_TRUE(f.opened);
    f.host.QueueMessageBoxAnswer(ui::IDRETRY);
    f.host.QueueMessageBoxAnswer(ui::IDCANCEL);
    ASSERT_TRUE(f.host.Click(L"btn_install"));
    bool finishPage = false;
    // Remembers whether the finish page showed in any round, not only in the last.
    ASSERT_TRUE(f.RunUntil([&] {
      finishPage |= f.wnd.IsWindow() && f.wnd.GetWindowState() == kWindow_Finish;
      return !f.wnd.IsWindow();
    }));
    EXPECT_FALSE(finishPage);
    // Retry ran the installer again; Cancel closed the window and removed the installer.
    ASSERT_EQ(f.Boxes(), 2);
    for (const auto& box : f.host.MessageBoxes()) {
      EXPECT_EQ(box.text, f.wnd.Language().GetText(L"STR_INSTALL_INCOMPLETE") + L"\n\n" + c.reason);
      EXPECT_EQ(box.type, ui::MB_RETRYCANCEL | ui::MB_ICONERROR);
    }
    // Two lines show that the installer ran twice, once more for Retry.
    EXPECT_EQ(ReadFileBytes(f.installDir / "runs"), "run\nrun\n");
    EXPECT_NE(f.Log().find(c.logged), std::string::npos) << f.Log();
    EXPECT_FALSE(fs::exists(f.InstallerPath()));
  }
}

// The installation succeeds, but Start finds no program in the product file: an error box, and the
// window stays on the finish page.
TEST(InstallFlow, AProductThatCannotStartIsReportedAndTheWindowStays) {
  // The "product" the installer leaves is no program.
  const std::string script = InstallerScript(
      "mkdir -p \"$product\" && printf 'not a program' > \"$product/Voxalune.exe\"\n"
      "exit 0");
  Flow f([&](TestServer& server) {
    server.Route("/setup.exe", Body(script));
    server.Route("/setup.exe.sig", testserver::Text(SignatureOf(script)));
  });
  ASSERT_TRUE(f.opened);
  ASSERT_TRUE(f.host.Click(L"btn_install"));
  ASSERT_TRUE(f.RunUntil([&] { return f.wnd.GetWindowState() == kWindow_Finish; }));
  ASSERT_EQ(f.Boxes(), 0);

  // The error box is answered with OK before Start is clicked.
  f.host.QueueMessageBoxAnswer(ui::IDOK);
  ASSERT_TRUE(f.host.Click(L"btn_start"));
  f.host.RunPending();
  EXPECT_TRUE(f.wnd.IsWindow());
  EXPECT_EQ(f.wnd.GetWindowState(), kWindow_Finish);
  ASSERT_EQ(f.Boxes(), 1);
  EXPECT_EQ(f.host.MessageBoxes()[0].text, L"Vexmora Voxalune could not be started.");
  EXPECT_EQ(f.host.MessageBoxes()[0].type, ui::MB_OK | ui::MB_ICONERROR);
  EXPECT_NE(f.Log().find("cannot start "), std::string::npos);
}

// The size query finds a 700 MiB installer while the disk-free stub reports 2099 MB; the box asks
// for 2100 MB, the window returns home with the bar at 0, and no GET is ever sent.
TEST(InstallFlow, TooLittleSpaceShowsTheRequiredMegabytesAndReturnsHome) {
  Flow f([](TestServer& server) { server.Route("/setup.exe", testserver::Generated(700 << 20)); });
  ASSERT_TRUE(f.opened);
  // The request object asks the default port only: the size query reaches the server
  // through a connection override. No download starts, so the downloader never connects.
  platform::http::SetConnectOverrides(
      {"localhost:443:127.0.0.1:" + std::to_string(f.server.Port())});
  f.wnd.SetDownloadUrl(L"https://localhost/setup.exe");
  // Replaces the real query for any path, reporting 2099 MB free.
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
  // Only HEAD requests were made, so no download began.
  for (const auto& request : f.server.Requests()) {
    EXPECT_EQ(request.method, "HEAD");
  }
}

// The first reply breaks off after 64 KiB, the next one is whole; the installation must still
// reach the finish page with the installer intact.
TEST(InstallFlow, DroppedConnectionsStillGiveAnIntactInstaller) {
  const Signed& s = SignedInstaller();
  Flow f([&](TestServer& server) {
    auto drop = Body(s.installer);
    drop.dropAfterBodyBytes = 64 * 1024;
    // Replies are given in the order listed, one per request.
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

// Schemes compare without case: the download, the signature fetch and the TLS decision all
// take "HTTPS://" for https.
TEST(InstallFlow, AnUpperCaseSchemeInstalls) {
  const Signed& s = SignedInstaller();
  Flow f([&](TestServer& server) {
    server.Route("/setup.exe", Body(s.installer));
    server.Route("/setup.exe.sig", testserver::Text(s.signature));
  });
  ASSERT_TRUE(f.opened);
  std::wstring upper = f.url;
  ASSERT_EQ(upper.rfind(L"https://", 0), 0u);
  upper.replace(0, 8, L"HTTPS://");
  f.wnd.SetDownloadUrl(upper);
  ASSERT_TRUE(f.host.Click(L"btn_install"));
  ASSERT_TRUE(f.RunUntil([&] { return f.wnd.GetWindowState() == kWindow_Finish; }));
  EXPECT_EQ(f.Boxes(), 0);
  EXPECT_TRUE(fs::exists(f.ProductDir() / "Voxalune.exe"));
}

// A stand-in for a running program: a sleeping copy of /bin/sleep at `exe`, as `uid`
// (needs root) when given.
struct RunningProduct {
  // The copy is made executable for everyone so a child running as another uid can start it; the
  // child drops supplementary groups and group before the uid, since after setuid it could no
  // longer change them, and exits with 126 or 127 when a step fails.
  explicit RunningProduct(const fs::path& exe, std::optional<uid_t> uid = std::nullopt) {
    fs::create_directories(exe.parent_path());
    fs::copy_file("/bin/sleep", exe);
    fs::permissions(exe, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    pid = ::fork();
    if (pid == 0) {
      if (uid && (::setgroups(0, nullptr) != 0 || ::setgid(*uid) != 0 || ::setuid(*uid) != 0)) {
        ::_exit(126);
      }
      ::execl(exe.c_str(), exe.filename().c_str(), "30", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  // Ends and reaps the child on every path out of the test.
  ~RunningProduct() {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  RunningProduct(const RunningProduct&) = delete;
  RunningProduct& operator=(const RunningProduct&) = delete;
  // 0 from a WNOHANG waitpid means the child has not exited yet.
  bool Running() const {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == 0;
  }
  pid_t pid = -1;
};

// A product running from the chosen folder brings up the OK/Cancel warning on Install: OK ends it
// and installs, Cancel closes the window and removes the installer.
TEST(InstallFlow, RunningProductIsEndedOnOkAndCancelCloses) {
  const Signed& s = SignedInstaller();
  for (const int answer : {ui::IDOK, ui::IDCANCEL}) {
    SCOPED_TRACE(answer);
    Flow f([&](TestServer& server) {
      server.Route("/setup.exe", Body(s.installer));
      server.Route("/setup.exe.sig", testserver::Text(s.signature));
    });
    ASSERT_TRUE(f.opened);
    // The product of the chosen install folder runs.
    RunningProduct product(f.ProductDir() / "Voxalune.exe");
    std::uint32_t pid = 0;
    // Install is clicked only once the process is visible, so the question is certain to come.
    ASSERT_TRUE(f.RunUntil([&] { return FindProcessByName(L"Voxalune.exe", pid); },
                           std::chrono::seconds(5)));
    f.host.QueueMessageBoxAnswer(answer);
    ASSERT_TRUE(f.host.Click(L"btn_install"));
    if (answer == ui::IDOK) {
      ASSERT_TRUE(f.RunUntil([&] { return f.wnd.GetWindowState() == kWindow_Finish; }));
      EXPECT_FALSE(product.Running());
    } else {
      ASSERT_TRUE(f.RunUntil([&] { return !f.wnd.IsWindow(); }));
      EXPECT_FALSE(fs::exists(f.InstallerPath()));
    }
    ASSERT_EQ(f.Boxes(), 1);
    EXPECT_EQ(f.host.MessageBoxes()[0].type, ui::MB_OKCANCEL | ui::MB_ICONWARNING);
  }
}

// Programs that merely share the product's file name, elsewhere or of another user, are
// neither asked about nor ended.
TEST(InstallFlow, AProgramNamedLikeTheProductElsewhereIsLeftRunning) {
  const Signed& s = SignedInstaller();
  Flow f([&](TestServer& server) {
    server.Route("/setup.exe", Body(s.installer));
    server.Route("/setup.exe.sig", testserver::Text(s.signature));
  });
  ASSERT_TRUE(f.opened);
  TempDir elsewhere;
  // Lets another account reach the executables below this folder.
  fs::permissions(elsewhere.path(),
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  RunningProduct ours(elsewhere / "ours" / "Voxalune.exe");
  // A second program running as nobody is only possible as root with that account; without it that
  // check is skipped after the rest has run.
  const passwd* nobody = ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr;
  std::optional<RunningProduct> theirs;
  if (nobody != nullptr) {
    theirs.emplace(elsewhere / "theirs" / "Voxalune.exe", nobody->pw_uid);
  }
  std::uint32_t pid = 0;
  ASSERT_TRUE(
      f.RunUntil([&] { return FindProcessByName(L"Voxalune.exe", pid); }, std::chrono::seconds(5)));
  ASSERT_TRUE(f.host.Click(L"btn_install"));
  ASSERT_TRUE(f.RunUntil([&] { return f.wnd.GetWindowState() == kWindow_Finish; }));
  EXPECT_EQ(f.Boxes(), 0);
  EXPECT_TRUE(ours.Running());
  if (!theirs) {
    GTEST_SKIP() << "another user's program needs root and the account 'nobody'";
  }
  EXPECT_TRUE(theirs->Running());
}

// While the running-product question is open, the installer's path is replaced by another script;
// the installation must run the verified bytes, so the product exists and the marker the swapped
// script would create does not.
TEST(InstallFlow, AnInstallerSwappedAfterItsCheckNeverRuns) {
  const Signed& s = SignedInstaller();
  Flow f([&](TestServer& server) {
    server.Route("/setup.exe", Body(s.installer));
    server.Route("/setup.exe.sig", testserver::Text(s.signature));
  });
  ASSERT_TRUE(f.opened);
  RunningProduct product(f.ProductDir() / "Voxalune.exe");
  std::uint32_t pid = 0;
  ASSERT_TRUE(
      f.RunUntil([&] { return FindProcessByName(L"Voxalune.exe", pid); }, std::chrono::seconds(5)));
  // While the running-product question is open, whoever could write the work folder puts
  // another program under the verified installer's name.
  TempDir scratch;
  const fs::path marker = scratch / "swapped-installer-ran";
  // Written beside the installer and renamed over it, so the installer's path at once names the
  // new file.
  f.host.QueueMessageBoxAnswer(ui::IDOK, [&] {
    const fs::path swapped = f.InstallerPath().string() + ".new";
    WriteFileBytes(swapped, "#!/bin/sh\ntouch '" + marker.string() + "'\n");
    fs::permissions(swapped, fs::perms::owner_all);
    fs::rename(swapped, f.InstallerPath());
  });
  ASSERT_TRUE(f.host.Click(L"btn_install"));
  ASSERT_TRUE(f.RunUntil([&] { return f.wnd.GetWindowState() == kWindow_Finish; }));
  ASSERT_EQ(f.Boxes(), 1);
  // The verified bytes ran: the product is installed, the swapped program never started.
  EXPECT_TRUE(fs::exists(f.ProductDir() / "Voxalune.exe"));
  EXPECT_FALSE(fs::exists(marker));
}

// Install folders or product folders that others can write, that belong to another user, or that
// are links are refused on the click: the window stays home with the tip, logs the refusal, sends
// no request and writes nothing through a link.
TEST(InstallFlow, FoldersThatOthersControlAreRefusedAtInstall) {
  const passwd* nobody = ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr;
  if (nobody == nullptr) {
    GTEST_SKIP() << "needs root and the account 'nobody'";
  }
  TempDir outside;
  struct Case {
    const char* name;
    // Prepares the temporary install folder and returns the path to type into the field.
    std::function<fs::path(const fs::path&)> plant;  // the install path to type
  } cases[] = {
      {"install folder everyone may write",
       [](const fs::path& at) {
         ::chmod(at.c_str(), 0777);
         return at;
       }},
      {"install folder of another user",
       [&](const fs::path& at) {
         ::chown(at.c_str(), nobody->pw_uid, nobody->pw_gid);
         return at;
       }},
      {"install folder is a link",
       [&](const fs::path& at) {
         fs::create_directory_symlink(outside.path(), at / "link");
         return at / "link";
       }},
      {"product folder is a link",
       [&](const fs::path& at) {
         fs::create_directory_symlink(outside.path(), at / "Vexmora Voxalune");
         return at;
       }},
      {"product folder of another user",
       [&](const fs::path& at) {
         fs::create_directory(at / "Vexmora Voxalune");
         ::chown((at / "Vexmora Voxalune").c_str(), nobody->pw_uid, nobody->pw_gid);
         return at;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Flow f([](TestServer&) {});
    ASSERT_TRUE(f.opened);
    const fs::path path = c.plant(f.installDir.path());
    f.wnd.FindControl<ui::CEditUI>(L"edit_path")->SetText(platform::Utf8ToWide(path.string()));
    ASSERT_TRUE(f.host.Click(L"btn_install"));
    EXPECT_EQ(f.wnd.GetWindowState(), kWindow_Init);
    EXPECT_TRUE(f.wnd.FindControl(L"label_tip")->IsVisible());
    EXPECT_NE(f.Log().find("install path refused: the folder "), std::string::npos);
    EXPECT_EQ(f.server.RequestCount(), 0u);
    // The folder the links point to must stay empty.
    EXPECT_TRUE(fs::is_empty(outside.path()));
  }
}

// --- Analytics: the four events of a whole installation, posted to the test server.

constexpr char kFlowApiSecret[] = "Flow7ApiSecret0x9Qz2Lm";
// Distinct values, so their absence from the log can be checked.
constexpr char kFlowLookupSecret[] = "Flow7LookupSecr3t";
// The order in which the events must arrive.
const std::vector<std::string> kFourEvents = {kEvent_OpenDownloader, kEvent_StartInstall,
                                              kEvent_DownloaderInstalled, kEvent_InstalledSucceed};

// Points collection and lookup at local test servers by address and port; the lookup deadline
// bounds how long the lookup is waited for.
AnalyticsSettings LocalAnalytics(const TestServer& collect, const TestServer& lookup,
                                 int lookupDeadlineMs) {
  AnalyticsSettings s;
  s.collectHost = "127.0.0.1:" + std::to_string(collect.Port());
  s.measurementId = "G-FLOWTEST01";
  s.apiSecret = kFlowApiSecret;
  s.lookupHost = "127.0.0.1:" + std::to_string(lookup.Port());
  s.lookupSecret = kFlowLookupSecret;
  s.lookupDeadlineMs = lookupDeadlineMs;
  return s;
}

void InstallerAndCollectRoutes(TestServer& server) {
  server.Route("/setup.exe", Body(SignedInstaller().installer));
  server.Route("/setup.exe.sig", testserver::Text(SignedInstaller().signature));
  // Collection posts get an empty 204 answer.
  server.Route("/mp/collect", testserver::Text("", 204));
}

// The events `server` received, each exactly as the collection endpoint must get it.
void ExpectFourEvents(const TestServer& server, const std::string& ip) {
  // The posts are compared by position, so the count and the order must both match kFourEvents.
  const auto posts = analytics_test::RequestsTo(server, "/mp/collect");
  ASSERT_EQ(posts.size(), kFourEvents.size());
  const std::string id = CGA::Instance().ClientId();
  EXPECT_FALSE(id.empty());
  for (std::size_t i = 0; i < posts.size(); ++i) {
    SCOPED_TRACE(kFourEvents[i]);
    EXPECT_EQ(posts[i].target,
              std::string("/mp/collect?measurement_id=G-FLOWTEST01&api_secret=") + kFlowApiSecret);
    // The payload carries the client id, the event name and the country; an empty country means
    // the lookup gave none.
    EXPECT_EQ(posts[i].body, analytics_test::Payload(id, kFourEvents[i], ip));
    EXPECT_EQ(posts[i].Header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(posts[i].Header("Accept-Language"), "zh-CN,zh;q=0.9");
  }
}

// A whole installation posts the four events in order with the looked-up country, logs one status
// line per post, and keeps the API secret, the lookup secret and the lookup token out of the log.
TEST(InstallFlow, TheFourEventsOfAnInstallationArriveInOrder) {
  Flow f(
      [](TestServer& server) {
        InstallerAndCollectRoutes(server);
        server.Route("/api/tool/ip_info", testserver::Text(R"({"data":{"countryCode":"DE"}})"));
      },
      [](FlowWnd& wnd, TestServer& server) {
        wnd.SetAnalyticsSettings(LocalAnalytics(server, server, 15000));
      });
  ASSERT_TRUE(f.opened);
  ASSERT_TRUE(f.host.Click(L"btn_install"));
  ASSERT_TRUE(f.RunUntil([&] { return f.wnd.GetWindowState() == kWindow_Finish; }));
  // "Installed_Succeed" leaves on a thread of its own once the finish page shows.
  ASSERT_TRUE(CDuiFrameWnd::WaitForAnalyticsWorkers(std::chrono::seconds(60)));
  ExpectFourEvents(f.server, "DE");
  const std::string log = f.Log();
  std::size_t statusLines = 0;
  for (auto at = log.find("request ret Code: 204\n"); at != std::string::npos;
       at = log.find("request ret Code: 204\n", at + 1)) {
    ++statusLines;
  }
  EXPECT_EQ(statusLines, 4u);
  EXPECT_EQ(log.find(kFlowApiSecret), std::string::npos);
  EXPECT_EQ(log.find(kFlowLookupSecret), std::string::npos);
  const auto lookups = analytics_test::RequestsTo(f.server, "/api/tool/ip_info");
  ASSERT_EQ(lookups.size(), 1u);
  EXPECT_EQ(log.find(lookups[0].Header("token")), std::string::npos);
}

// A lookup host that takes the request and never answers must not hold up the window: it paints
// and answers clicks, no event leaves while the lookup is open, and once the lookup ends without a
// country all four events go out in order.
TEST(InstallFlow, ASilentLookupHostNeitherHoldsTheWindowNorLosesTheEvents) {
  // The lookup host takes the request and never answers.
  TestServer lookup(TestServer::Tls::kTrusted);
  auto silent = testserver::Text(R"({"data":{"countryCode":"DE"}})");
  // Ten minutes before any header, far beyond the test's waits.
  silent.headerDelay = std::chrono::minutes(10);
  lookup.Route("/api/tool/ip_info", silent);
  Flow f(InstallerAndCollectRoutes, [&](FlowWnd& wnd, TestServer& server) {
    wnd.SetAnalyticsSettings(LocalAnalytics(server, lookup, 60000));
  });
  // The window was made, painted and answers a click while the lookup waits.
  ASSERT_TRUE(f.opened);
  // The lookup must have been asked before the window's responsiveness is checked.
  ASSERT_TRUE(f.RunUntil([&] { return lookup.RequestCount() == 1; }));
  EXPECT_NE(f.host.Render(), nullptr);
  auto* agree = f.wnd.FindControl<ui::CCheckBoxUI>(L"chk_agree");
  ASSERT_TRUE(f.host.Click(L"chk_agree"));
  EXPECT_FALSE(agree->GetCheck());
  EXPECT_FALSE(f.wnd.FindControl(L"btn_install")->IsEnabled());
  ASSERT_TRUE(f.host.Click(L"chk_agree"));
  ASSERT_TRUE(f.host.Click(L"btn_install"));
  EXPECT_EQ(f.wnd.GetWindowState(), kWindow_Downloading);
  // No event has left: each waits for the lookup and for the one before it.
  EXPECT_TRUE(analytics_test::RequestsTo(f.server, "/mp/collect").empty());
  // The lookup ends without a country; every event then goes out, in order.
  lookup.Stop();
  ASSERT_TRUE(f.RunUntil([&] { return f.wnd.GetWindowState() == kWindow_Finish; },
                         std::chrono::seconds(60)));
  ASSERT_TRUE(CDuiFrameWnd::WaitForAnalyticsWorkers(std::chrono::seconds(60)));
  ExpectFourEvents(f.server, "");
}

// A collection endpoint that takes every post and never answers holds no page: the finish
// page shows while "Installed_Succeed" still waits behind the posts before it, and all four
// events still leave, in their order.
TEST(InstallFlow, TheFinishPageNeverWaitsForAnalytics) {
  // The collection host takes every post and delays its answer by ten minutes; the finish page
  // must still show while not all four posts have arrived.
  TestServer collect(TestServer::Tls::kTrusted);
  testserver::Reply silent = testserver::Text("", 204);
  silent.headerDelay = std::chrono::minutes(10);
  collect.Route("/mp/collect", silent);
  collect.Route("/api/tool/ip_info", testserver::Text(R"({"data":{"countryCode":"DE"}})"));
  Flow f(
      [](TestServer& server) {
        server.Route("/setup.exe", Body(SignedInstaller().installer));
        server.Route("/setup.exe.sig", testserver::Text(SignedInstaller().signature));
      },
      [&](FlowWnd& wnd, TestServer&) {
        wnd.SetAnalyticsSettings(LocalAnalytics(collect, collect, 15000));
      });
  ASSERT_TRUE(f.opened);
  ASSERT_TRUE(f.host.Click(L"btn_install"));
  ASSERT_TRUE(f.RunUntil([&] { return f.wnd.GetWindowState() == kWindow_Finish; }));
  EXPECT_TRUE(f.wnd.FindControl(L"btn_start")->IsVisible());
  // Fewer than four posts at the finish page shows the page did not wait for them.
  EXPECT_LT(analytics_test::RequestsTo(collect, "/mp/collect").size(), kFourEvents.size());
  ASSERT_TRUE(CDuiFrameWnd::WaitForAnalyticsWorkers(std::chrono::seconds(90)));
  ExpectFourEvents(collect, "DE");
}

// Count of `needle` in `text`.
std::size_t Occurrences(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    ++n;
  }
  return n;
}

// On a network that allows only the proxy, every request of a whole installation goes
// through it: the redirect lookup, the size query, the download, the signature, the
// carousel list and its image, the country lookup and the four events. Each connection
// either server accepted is a tunnel the proxy opened for a CONNECT; none came directly.
TEST(InstallFlow, EveryRequestOfAnInstallationGoesThroughTheProxy) {
  // Needs tinyproxy, like the proxy test above.
  if (!testing_support::LocalTinyproxy::Installed()) {
    GTEST_SKIP() << "tinyproxy is not installed (scripts/install-deps.sh installs it)";
  }
  testing_support::LocalTinyproxy proxy;
  ASSERT_TRUE(proxy.Running());
  // Held in optionals so the proxy variables can be removed before the checks, as soon as all
  // network work is over.
  std::optional<ScopedEnv> httpsProxy(std::in_place, "https_proxy", proxy.Url());
  std::optional<ScopedEnv> httpProxy(std::in_place, "http_proxy", proxy.Url());
  const ScopedEnv noProxy("no_proxy", nullptr);
  const ScopedEnv noProxyUpper("NO_PROXY", nullptr);
  Flow f(
      [](TestServer& server) {
        InstallerAndCollectRoutes(server);
        server.Route("/api/tool/ip_info", testserver::Text(R"({"data":{"countryCode":"DE"}})"));
        // A 302 to /setup.exe, so the download starts from a redirect lookup.
        server.Route("/lookup/setup", testserver::Redirect(302, server.Url("/setup.exe")));
      },
      [](FlowWnd& wnd, TestServer& server) {
        wnd.SetAnalyticsSettings(LocalAnalytics(server, server, 15000));
      });
  ASSERT_TRUE(f.opened);
  // Routes the download through the redirect lookup instead of the direct address.
  f.wnd.SetDownloadUrlEx(platform::Utf8ToWide(f.server.Url("/lookup/setup")));
  // The carousel lists one picture, so the list and the image are both fetched.
  f.carousel.Route("/downloader/carousel",
                   testserver::Text(R"({"code":1,"message":"ok","data":{"list":[{"url":")" +
                                    f.carousel.Url("/img/1.png") + R"("}]}})"));
  f.carousel.Route("/img/1.png", testserver::Text("picture"));
  ASSERT_TRUE(f.host.Click(L"btn_install"));
  ASSERT_TRUE(f.RunUntil([&] { return f.wnd.GetWindowState() == kWindow_Finish; },
                         std::chrono::seconds(60)));
  ASSERT_TRUE(CDuiFrameWnd::WaitForAnalyticsWorkers(std::chrono::seconds(60)));
  // Waits for the carousel workers too, up to 30 seconds, so all traffic has ended before the
  // proxy's log is read.
  for (int i = 0; i < 3000 && CDuiFrameWnd::RunningBannerWorkers() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  httpsProxy.reset();
  httpProxy.reset();

  const std::pair<const TestServer*, std::vector<std::string>> servers[] = {
      {&f.server,
       {"/lookup/setup", "/setup.exe", "/setup.exe.sig", "/api/tool/ip_info", "/mp/collect"}},
      {&f.carousel, {"/downloader/carousel", "/img/1.png"}},
  };
  const std::string log = proxy.Log();
  for (const auto& [server, targets] : servers) {
    for (const std::string& target : targets) {
      bool asked = false;
      for (const auto& request : server->Requests()) {
        // A prefix match, so a target with a query string still counts.
        asked = asked || request.target.rfind(target, 0) == 0;
      }
      EXPECT_TRUE(asked) << target;
    }
    // The trailing space keeps one port from matching a longer one that starts with the same
    // digits.
    const std::string tunnel = "CONNECT 127.0.0.1:" + std::to_string(server->Port()) + " ";
    EXPECT_GT(server->ConnectionCount(), 0);
    // Every connection either server accepted must match one CONNECT in the proxy's log, so none
    // came directly.
    EXPECT_EQ(static_cast<std::size_t>(server->ConnectionCount()), Occurrences(log, tunnel))
        << server->Url("/") << "\n"
        << log;
  }
  EXPECT_EQ(analytics_test::RequestsTo(f.server, "/mp/collect").size(), kFourEvents.size());
}

// With DO_NOT_TRACK set or an empty measurement id, only the installer and its signature are
// requested, the log says analytics are off, and no identifier is made in the state folder.
TEST(InstallFlow, NoAnalyticsTrafficWhenTrackingIsRefusedOrUnconfigured) {
  struct Case {
    const char* name;
    const char* doNotTrack;
    const char* measurementId;
  };
  const Case cases[] = {{"DO_NOT_TRACK=1", "1", "G-FLOWTEST01"},
                        {"no measurement id", nullptr, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir state;
    // An empty state folder per case, so the check below sees only what this run made.
    const ScopedEnv stateDir("VEXMORA_STATE_DIR", state.str());
    ScopedEnv doNotTrack("DO_NOT_TRACK", c.doNotTrack);
    Flow f(
        [](TestServer& server) {
          InstallerAndCollectRoutes(server);
          server.Route("/api/tool/ip_info", testserver::Text(R"({"data":{"countryCode":"DE"}})"));
        },
        [&](FlowWnd& wnd, TestServer& server) {
          AnalyticsSettings settings = LocalAnalytics(server, server, 15000);
          settings.measurementId = c.measurementId;
          wnd.SetAnalyticsSettings(settings);
        });
    ASSERT_TRUE(f.opened);
    ASSERT_TRUE(f.host.Click(L"btn_install"));
    ASSERT_TRUE(f.RunUntil([&] { return f.wnd.GetWindowState() == kWindow_Finish; }));
    // Cleared once the installation is over, before the checks run.
    doNotTrack.Set(nullptr);
    for (const auto& request : f.server.Requests()) {
      // Both /setup.exe and /setup.exe.sig start with this prefix; anything else would be
      // analytics traffic.
      EXPECT_EQ(request.target.rfind("/setup.exe", 0), 0u) << request.target;
    }
    EXPECT_NE(f.Log().find("analytics off"), std::string::npos);
    // The identifier was neither made nor read.
    EXPECT_FALSE(fs::exists(state / "vexmora"));
  }
}

}  // namespace

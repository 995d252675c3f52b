// Starting the product and the desktop opener, for the setup's own user and, as root, for
// the user the setup works for.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "platform/TextConvert.h"
#include "system/Launch.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/system/Poll.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WaitForFile;
using testing_support::WriteFileBytes;

// Paths are handed over as wide text converted from UTF-8.
std::wstring W(const std::filesystem::path& p) {
  return platform::Utf8ToWide(p.string());
}

// Scripts that report who ran them, where, and with which arguments, into "<name>.out" in a
// scratch folder every user may write (written whole, then renamed). The scripts live in a
// folder only root may change, as a product that root may start does.
class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The report folder is opened to everyone so a script run as another user can write its
    // report; the script folder gets 0755, writable by its owner alone.
    std::filesystem::permissions(m_dir.path(), std::filesystem::perms::all);
    ::chmod(m_bin.path().c_str(), 0755);
  }

  // Each report holds the uid, HOME, USER, working folder and argument count, then one argument
  // per line. The .part file is renamed into place so a report is never read half written.
  std::filesystem::path Reporter(const std::string& name) {
    const auto path = m_bin / name;
    const auto out = m_dir / (name + ".out");
    WriteFileBytes(path,
                   "#!/bin/sh\n"
                   "out='" +
                       out.string() +
                       "'\n"
                       "{ id -u; echo \"$HOME\"; echo \"$USER\"; pwd; echo \"$#\";\n"
                       "  for a in \"$@\"; do echo \"$a\"; done; } > \"$out.part\"\n"
                       "mv \"$out.part\" \"$out\"\n");
    ::chmod(path.c_str(), 0755);
    return path;
  }

  // The report lines of `name`, or empty after a bounded wait.
  std::vector<std::string> Report(const std::string& name) {
    const auto out = m_dir / (name + ".out");
    // WaitForFile gives up after a bounded time, and an empty vector tells the caller no report
    // came.
    if (!WaitForFile(out)) {
      return {};
    }
    std::vector<std::string> lines;
    std::string text = ReadFileBytes(out);
    // Splits on newlines; text after the last one is dropped, and there is none, since every line
    // the script writes ends in one.
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  }

  TempDir m_dir;
  TempDir m_bin;
  // Set by the tests; what the process had comes back after each.
  ScopedEnv m_path{"PATH", std::getenv("PATH")};
  // Both variables start removed in every test, so only what a test sets decides whose user is
  // meant.
  ScopedEnv m_sudoUid{"SUDO_UID", nullptr};
  ScopedEnv m_pkexecUid{"PKEXEC_UID", nullptr};
};

// As root, the opener runs for "nobody"; otherwise for the test's own user.
bool ActForNobodyWhenRoot() {
  // Returns false only as root without a nobody account; the SUDO_UID set here is undone by
  // m_sudoUid when the test ends.
  if (::geteuid() != 0) {
    return true;
  }
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) {
    return false;
  }
  ::setenv("SUDO_UID", std::to_string(nobody->pw_uid).c_str(), 1);
  return true;
}

// Null both when not root and when the account is missing, so callers skip in either case.
const passwd* NobodyForRoot() {
  if (::geteuid() != 0) {
    return nullptr;
  }
  return ::getpwnam("nobody");
}

TEST_F(LaunchTest, ProductRunsAsTheUserTheSetupWorksFor) {
  const passwd* nobody = NobodyForRoot();
  if (nobody == nullptr) {
    GTEST_SKIP() << "needs root and the account 'nobody'";
  }
  const std::string uid = std::to_string(nobody->pw_uid);
  const std::string home = nobody->pw_dir;
  // The expected working folder: the home folder when it exists, else /.
  const std::string folder = std::filesystem::is_directory(home) ? home : "/";
  struct Case {
    const char* variable;
    std::string value;
    bool elevated;
    std::vector<std::string> expected;  // uid, HOME, USER, working folder
  } cases[] = {
      {"SUDO_UID", uid, false, {uid, home, "nobody", folder}},
      {"PKEXEC_UID", uid, false, {uid, home, "nobody", folder}},
      // Elevated: the setup's own rights and environment.
      {"SUDO_UID", uid, true, {"0"}},
      // No usable user: a plain start, never a crash.
      {"SUDO_UID", "not-a-number", false, {"0"}},
      {"SUDO_UID", "4000000000", false, {"0"}},
      {"SUDO_UID", "0", false, {"0"}},
      {"PKEXEC_UID", "", false, {"0"}},
  };
  // Each case gets its own script name so a report left by an earlier case is never read again.
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "product" + std::to_string(n++);
    {
      // Scoped to the start alone; the next case begins without the variable.
      const ScopedEnv user(c.variable, c.value);
      EXPECT_TRUE(RunProduct(W(Reporter(name)), c.elevated)) << c.variable << "=" << c.value;
    }
    const auto report = Report(name);
    // Only the leading lines listed in expected are compared; the fallback cases check just that
    // the uid is 0, a start as root.
    ASSERT_GE(report.size(), 4u) << c.variable << "=" << c.value;
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(report[i], c.expected[i]) << c.variable << "=" << c.value << " line " << i;
    }
  }
}

TEST_F(LaunchTest, ProductThatCannotStart) {
  WriteFileBytes(m_bin / "not-executable", "#!/bin/sh\n");
  std::filesystem::permissions(m_bin / "not-executable", std::filesystem::perms::owner_read);
  // A missing file, a file readable but not executable, and a folder all fail, as does an empty
  // path, even elevated.
  for (const auto& path : {m_bin / "missing", m_bin / "not-executable", m_bin.path()}) {
    EXPECT_FALSE(RunProduct(W(path), true)) << path;
  }
  EXPECT_FALSE(RunProduct(L"", true));
}

TEST_F(LaunchTest, OpenerGetsTheTargetAsOneArgument) {
  // Text a shell would act on must arrive unchanged.
  const std::string target = "https://example.test/a b?x=1&y=$(touch /tmp/vx-pwned);'\"`id`";
  // The expected lines after the four fixed ones: xdg-open receives the target as its single
  // argument, gio receives open and the target.
  struct Case {
    const char* opener;
    std::vector<std::string> arguments;
  } cases[] = {
      {"xdg-open", {"1", target}},
      {"gio", {"2", "open", target}},
  };
  if (!ActForNobodyWhenRoot()) {
    GTEST_SKIP() << "root without the account 'nobody'";
  }
  for (const auto& c : cases) {
    // Each opener sits alone in its own folder, which PATH lists before /bin.
    const auto bin = m_dir / (std::string("bin-") + c.opener);
    std::filesystem::create_directories(bin);
    std::filesystem::permissions(bin, std::filesystem::perms::all);
    // The reporter is written under the opener's name, so its report is <opener>.out in the report
    // folder.
    std::filesystem::copy_file(Reporter(c.opener), bin / c.opener);
    // Only the fake opener is found; the shell tools come from /bin.
    m_path.Set((bin.string() + ":/bin").c_str());
    std::string why;
    const bool opened = OpenWithShell(platform::Utf8ToWide(target), &why);
    ASSERT_TRUE(opened) << c.opener << ": " << why;
    const auto report = Report(c.opener);
    // Four fixed lines, then the count and arguments listed in the case.
    ASSERT_EQ(report.size(), 4u + c.arguments.size()) << c.opener;
    EXPECT_EQ(std::vector<std::string>(report.begin() + 4, report.end()), c.arguments);
  }
}

TEST_F(LaunchTest, OpenerRunsAsTheUserAndNeverAsRootForSomeoneUnknown) {
  const passwd* nobody = NobodyForRoot();
  if (nobody == nullptr) {
    GTEST_SKIP() << "needs root and the account 'nobody'";
  }
  const auto bin = m_dir / "bin";
  std::filesystem::create_directories(bin);
  std::filesystem::permissions(bin, std::filesystem::perms::all);
  std::filesystem::copy_file(Reporter("xdg-open"), bin / "xdg-open");
  m_path.Set((bin.string() + ":/bin").c_str());

  // No account has this uid, so OpenWithShell must refuse rather than fall back to root.
  m_sudoUid.Set("999999999");  // no such account
  EXPECT_FALSE(OpenWithShell(L"https://example.test/"));
  m_sudoUid.Set(std::to_string(nobody->pw_uid).c_str());
  EXPECT_TRUE(OpenWithShell(L"https://example.test/"));

  const auto report = Report("xdg-open");
  // Six lines from the one accepted start: uid, HOME, USER, folder, count 1 and the target.
  ASSERT_EQ(report.size(), 6u);
  EXPECT_EQ(report[0], std::to_string(nobody->pw_uid));
  EXPECT_EQ(report[2], "nobody");
  EXPECT_EQ(report[5], "https://example.test/");
}

TEST_F(LaunchTest, NoOpenerFound) {
  // PATH names only the report folder, which holds no opener.
  m_path.Set(m_dir.str().c_str());
  EXPECT_FALSE(OpenWithShell(L"https://example.test/"));
  EXPECT_FALSE(OpenWithShell(L""));
}

// Only http and https addresses reach the opener, and as root only when some other user is named.
TEST_F(LaunchTest, OnlyWebAddressesAreOpenedAndNeverByRoot) {
  if (!ActForNobodyWhenRoot()) {
    GTEST_SKIP() << "root without the account 'nobody'";
  }
  const auto bin = m_dir / "bin";
  std::filesystem::create_directories(bin);
  std::filesystem::permissions(bin, std::filesystem::perms::all);
  std::filesystem::copy_file(Reporter("xdg-open"), bin / "xdg-open");
  m_path.Set((bin.string() + ":/bin").c_str());
  // What a server's Location could carry to the failure box's Ignore.
  for (const char* target :
       {"file:///etc/shadow", "--help", "-x", "javascript:alert(1)", "ftp://example.test/",
        "/etc/passwd", "https://", "http:///path", "https://example.test/a\nb", ""}) {
    // Every target here is refused for the same reason: another scheme, option-like text, a plain
    // path, a missing host, a line break or nothing at all.
    std::string why;
    EXPECT_FALSE(OpenWithShell(platform::Utf8ToWide(target), &why)) << target;
    EXPECT_EQ(why, "not an http or https address") << target;
  }
  if (::geteuid() == 0) {
    // As root, an empty or zero SUDO_UID leaves nobody to act for, and the opener is refused
    // rather than run as root.
    for (const char* uid : {"", "0"}) {
      m_sudoUid.Set(uid);
      std::string why;
      EXPECT_FALSE(OpenWithShell(L"https://example.test/as-root", &why)) << "SUDO_UID=" << uid;
      EXPECT_NE(why.find("no browser as root"), std::string::npos) << why;
    }
    // Points SUDO_UID back at nobody for the accepted case that follows.
    ASSERT_TRUE(ActForNobodyWhenRoot());
  }
  // The scheme matches without regard to case, and the target reaches the opener unchanged.
  EXPECT_TRUE(OpenWithShell(L"HTTPS://example.test/ok"));
  const auto report = Report("xdg-open");
  ASSERT_EQ(report.size(), 6u);
  EXPECT_EQ(report[5], "HTTPS://example.test/ok");
}

TEST_F(LaunchTest, RootNeverStartsAProductThatOthersCanChange) {
  const passwd* nobody = NobodyForRoot();
  if (nobody == nullptr) {
    GTEST_SKIP() << "needs root and the account 'nobody'";
  }
  // A folder that the third case hands to nobody.
  const auto theirs = m_bin / "theirs";
  std::filesystem::create_directories(theirs);
  struct Case {
    const char* name;
    std::function<std::filesystem::path()> make;
    const char* says;
  } cases[] = {
      {"writable by everyone",
       [&] {
         const auto p = Reporter("open");
         ::chmod(p.c_str(), 0777);
         return p;
       },
       "may be written by another user"},
      {"owned by another user",
       [&] {
         const auto p = Reporter("owned");
         ::chown(p.c_str(), nobody->pw_uid, nobody->pw_gid);
         return p;
       },
       "belongs to another user"},
      {"in a folder of another user",
       [&] {
         // The script moves out of the root-owned folder into one owned by nobody.
         std::filesystem::rename(Reporter("inside"), theirs / "inside");
         ::chown(theirs.c_str(), nobody->pw_uid, nobody->pw_gid);
         return theirs / "inside";
       },
       "belongs to another user"},
      {"a link",
       [&] {
         std::filesystem::create_symlink(Reporter("target"), m_bin / "link");
         return m_bin / "link";
       },
       "is a symbolic link"},
      {"in a folder everyone may write",
       [&] {
         // The report folder is writable by everyone, so a file inside it counts as changeable by
         // others.
         std::filesystem::copy_file(Reporter("shared"), m_dir / "shared");
         return m_dir / "shared";
       },
       "may be written by another user"},
  };
  for (const auto& c : cases) {
    const auto path = c.make();
    for (const bool elevated : {true, false}) {  // not elevated, but no user to run it as
      std::string why;
      // Both starts are refused with a reason naming the problem: elevated, and unelevated with no
      // user set, which would also start as root.
      EXPECT_FALSE(RunProduct(W(path), elevated, &why)) << c.name;
      EXPECT_NE(why.find(c.says), std::string::npos) << c.name << ": " << why;
    }
  }
  // The same product from a folder only root may change does start.
  EXPECT_TRUE(RunProduct(W(Reporter("fine")), true));
  ASSERT_FALSE(Report("fine").empty());
  // No refused script wrote a report, so none of them ran even briefly.
  for (const char* name : {"open", "owned", "inside", "target", "shared"}) {
    EXPECT_FALSE(std::filesystem::exists(m_dir / (std::string(name) + ".out"))) << name;
  }
}

}  // namespace

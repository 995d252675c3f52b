// The client identifier and the state store it lives in, on real folders.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "common/ClientId.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// The shape of a newly made identifier. It has five hex groups of 8-4-4-4-12, all upper case
// except the third. The third starts with the version digit 4 and has lower-case digits. The
// fourth starts with 8, 9, A or B.
const std::regex kNewIdShape("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9a-f]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");

// The value file below a state folder. The mode, content and planting tests all read or build this
// exact layout.
fs::path GuidFile(const TempDir& dir) {
  return dir / "vexmora" / "VexmoraDown" / "GUID";
}

// Keeps the permission bits plus setuid, setgid and sticky. If stat fails, the zero-initialised
// struct yields 0, so a mode check fails instead of reading garbage.
unsigned Mode(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// The expected text shows the layout: data1 as eight digits and data2 as four, then data3 in lower
// case. data4 is split after its second byte into four and twelve digits.
TEST(ClientId, TextHasFiveGroupsWithTheThirdInLowerCase) {
  ClientGuid g;
  g.data1 = 0x0123ABCD;
  g.data2 = 0xBEEF;
  g.data3 = 0x4ACE;
  g.data4 = {0x9F, 0x0A, 0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x01};
  EXPECT_EQ(FormatClientId(g), "0123ABCD-BEEF-4ace-9F0A-DEADBEEF0001");
  EXPECT_EQ(FormatClientId(ClientGuid{}), "00000000-0000-0000-0000-000000000000");
  const std::string a = FormatClientId(NewClientGuid());
  EXPECT_TRUE(std::regex_match(a, kNewIdShape)) << a;
  EXPECT_NE(a, FormatClientId(NewClientGuid()));
}

// Checks the first call against the second. The first call creates the folders and the value; the
// second reads back the same text.
TEST(ClientId, FirstRunCreatesSecondRunReuses) {
  TempDir state;
  const std::string first = LoadClientId(state.str() + "/");
  EXPECT_TRUE(std::regex_match(first, kNewIdShape)) << first;
  // The file holds exactly the identifier text, with no line break or terminator after it.
  EXPECT_EQ(ReadFileBytes(GuidFile(state)), first);
  // Only the owner reads the store.
  EXPECT_EQ(Mode(state / "vexmora"), 0700u);
  EXPECT_EQ(Mode(state / "vexmora" / "VexmoraDown"), 0700u);
  EXPECT_EQ(Mode(GuidFile(state)), 0600u);
  EXPECT_EQ(LoadClientId(state.str() + "/"), first);
  // Nothing but the value is left in the key (no temporary files).
  EXPECT_EQ(std::distance(fs::directory_iterator(state / "vexmora" / "VexmoraDown"),
                          fs::directory_iterator()),
            1);
}

// The cases show the accepted shape. Letters, digits and hyphens in any length are kept, and
// anything from the first zero byte on is ignored. Braces, blanks, line breaks, an empty value or
// a leading zero byte bring a fresh identifier, which is written back.
TEST(ClientId, StoredValuesThatFailThePatternAreReplaced) {
  struct Case {
    const char* name;
    std::string stored;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"braces", "{0123ABCD-BEEF-4ace-9F0A-DEADBEEF0001}", false},
      {"blank inside", "0123ABCD BEEF", false},
      {"line break at the end", "0123ABCD-BEEF\n", false},
      {"empty", "", false},
      {"only a zero byte", std::string("\0abc", 4), false},
      {"letters and hyphens, any length", "abc-DEF-ghi-jklmnopqrstuvwxyz-", true},
      {"one digit", "7", true},
      {"cut at the first zero byte", std::string("Abc-123\0{junk}", 14), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir state;
    fs::create_directories(state / "vexmora" / "VexmoraDown");
    WriteFileBytes(GuidFile(state), c.stored);
    const std::string id = LoadClientId(state.str() + "/");
    if (c.kept) {
      // When there is no zero byte, find returns npos and substr keeps the whole stored text.
      EXPECT_EQ(id, c.stored.substr(0, c.stored.find('\0')));
    } else {
      EXPECT_TRUE(std::regex_match(id, kNewIdShape)) << id;
      EXPECT_EQ(ReadFileBytes(GuidFile(state)), id);
    }
  }
}

// Each case breaks one level of the store. LoadClientId then returns an empty string rather than
// an identifier it could not keep.
TEST(ClientId, AStoreThatCannotBeWrittenGivesNoIdentifier) {
  struct Case {
    const char* name;
    std::function<std::string(const TempDir&)> prepare;  // returns the state folder
  };
  const std::vector<Case> cases = {
      {"state folder is a file",
       [](const TempDir& d) {
         WriteFileBytes(d / "file", "x");
         // A trailing slash after a regular file's name makes every path below it fail as "not a
         // directory".
         return (d / "file").string() + "/";
       }},
      {"key is a file",
       [](const TempDir& d) {
         fs::create_directories(d / "vexmora");
         WriteFileBytes(d / "vexmora" / "VexmoraDown", "x");
         return d.str() + "/";
       }},
      {"value is a folder",
       [](const TempDir& d) {
         fs::create_directories(GuidFile(d));
         return d.str() + "/";
       }},
      {"no state folder at all", [](const TempDir&) { return std::string(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    EXPECT_EQ(LoadClientId(c.prepare(dir)), "");
  }
}

// The store may be root's while its folder comes from the environment (`sudo -E`): what
// another user planted there is never followed, read or waited on.
TEST(ClientId, PlantedLinksAndFifosAreNeverFollowedReadOrWaitedOn) {
  // A FIFO as the value, in our own store: refused at once and replaced.
  {
    TempDir state;
    fs::create_directories(state / "vexmora" / "VexmoraDown");
    ASSERT_EQ(::mkfifo(GuidFile(state).c_str(), 0600), 0);
    // Opening a FIFO for reading would block until a writer came. The five-second bound shows
    // LoadClientId does not wait on it.
    const auto start = std::chrono::steady_clock::now();
    const std::string id = LoadClientId(state.str() + "/");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(std::regex_match(id, kNewIdShape)) << id;
  }
  // The rest needs root, to hand the planted entries to another account with chown.
  const passwd* nobody = ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr;
  if (nobody == nullptr) {
    GTEST_SKIP() << "the planted links need root and the account 'nobody'";
  }
  TempDir dir;
  // Root's own files, out of everybody else's reach.
  fs::create_directories(dir / "root-only" / "VexmoraDown");
  // Owner-only access while root owns it: another user could not reach these files by themselves.
  fs::permissions(dir / "root-only", fs::perms::owner_all);
  WriteFileBytes(dir / "root-only" / "secret", "Root-Only-Secret-1");
  // The other user's folder, named as the state folder.
  const fs::path theirs = dir / "theirs";
  fs::create_directories(theirs / "vexmora" / "VexmoraDown");
  struct Plant {
    const char* name;
    std::function<void()> plant;
  };
  // Each plant first removes what the previous one left under theirs/vexmora, then builds its own
  // shape.
  const std::vector<Plant> plants = {
      {"the vendor key links to a root-only folder",
       [&] {
         fs::remove_all(theirs / "vexmora");
         fs::create_directory_symlink(dir / "root-only", theirs / "vexmora");
       }},
      {"the value links to a root-only file",
       [&] {
         fs::remove_all(theirs / "vexmora");
         fs::create_directories(theirs / "vexmora" / "VexmoraDown");
         fs::create_symlink(dir / "root-only" / "secret",
                            theirs / "vexmora" / "VexmoraDown" / "GUID");
       }},
      {"the value is a FIFO",
       [&] {
         fs::remove_all(theirs / "vexmora");
         fs::create_directories(theirs / "vexmora" / "VexmoraDown");
         ASSERT_EQ(::mkfifo((theirs / "vexmora" / "VexmoraDown" / "GUID").c_str(), 0666), 0);
       }},
  };
  for (const Plant& p : plants) {
    SCOPED_TRACE(p.name);
    p.plant();
    for (const auto& entry : fs::recursive_directory_iterator(theirs)) {
      // lchown changes the link itself, not its target, so the root-only files stay root's while
      // the planted entries become nobody's.
      ASSERT_EQ(::lchown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    ASSERT_EQ(::chown(theirs.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    const auto start = std::chrono::steady_clock::now();
    const std::string id = LoadClientId(theirs.string() + "/");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // Each plant must yield no identifier. Nothing may be created inside the root-only folder, and
    // the secret must stay as written.
    EXPECT_EQ(id, "");
    EXPECT_FALSE(fs::exists(dir / "root-only" / "VexmoraDown" / "GUID"));
    EXPECT_EQ(ReadFileBytes(dir / "root-only" / "secret"), "Root-Only-Secret-1");
  }
}

}  // namespace

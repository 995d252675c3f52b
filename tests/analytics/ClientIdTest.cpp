// The client identifier and the state store it lives in, on real folders.
#include <gtest/gtest.h>

#include <sys/stat.h>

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

const std::regex kNewIdShape("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9a-f]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");

fs::path GuidFile(const TempDir& dir) {
  return dir / "vexmora" / "VexmoraDown" / "GUID";
}

unsigned Mode(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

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

TEST(ClientId, FirstRunCreatesSecondRunReuses) {
  TempDir state;
  const std::string first = LoadClientId(state.str() + "/");
  EXPECT_TRUE(std::regex_match(first, kNewIdShape)) << first;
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
      EXPECT_EQ(id, c.stored.substr(0, c.stored.find('\0')));
    } else {
      EXPECT_TRUE(std::regex_match(id, kNewIdShape)) << id;
      EXPECT_EQ(ReadFileBytes(GuidFile(state)), id);
    }
  }
}

TEST(ClientId, AStoreThatCannotBeWrittenGivesNoIdentifier) {
  struct Case {
    const char* name;
    std::function<std::string(const TempDir&)> prepare;  // returns the state folder
  };
  const std::vector<Case> cases = {
      {"state folder is a file",
       [](const TempDir& d) {
         WriteFileBytes(d / "file", "x");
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

}  // namespace

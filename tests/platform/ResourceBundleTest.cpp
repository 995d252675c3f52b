/*
 * Tests ResourceBundle, which keeps resources keyed by a type string and a numeric id. It
 * serializes them into an ELF section named ".note.vexmora.rc" and parses them back. The first
 * test writes a bundle into a copy of /bin/true and checks four things: the program still runs,
 * rewriting replaces the section rather than adding a second one, the contents survive several
 * strip tools, and writing to another path leaves the source alone. The other tests check the
 * errors for files that are not whole ELF executables, and use hand-built section bytes to check
 * each index rule.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/ResourceBundle.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace {

using platform::ResourceBundle;
using testing_support::ReadFileBytes;
using testing_support::RunProcess;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

std::vector<std::uint8_t> Data(std::string_view s) {
  return {s.begin(), s.end()};
}

// A small real executable without resources.
std::string PlainElf(const TempDir& dir) {
  // copy_file without options throws if the target exists, so PlainElf can be called only once per
  // TempDir.
  const auto path = dir / "app";
  std::filesystem::copy_file("/bin/true", path);
  return path.string();
}

TEST(ResourceBundle, SectionRoundTripSurvivesStripping) {
  TempDir dir;
  const std::string app = PlainElf(dir);
  std::string error;
  ResourceBundle bundle;
  // A fresh executable has no resource section, so reading it fails and the error names that
  // cause.
  EXPECT_FALSE(ResourceBundle::ReadFile(app, bundle, error));
  EXPECT_NE(error.find("carries no resources"), std::string::npos) << error;

  bundle.Set("RCDATA", 107, Data("addresses"));
  // A resource with no bytes must round-trip as an entry that is present but empty, not as an
  // absent one.
  bundle.Set("ZIPRES", 104, Data(""));
  bundle.Set("RCDATA", 106, Data("com_zelto\r\n"));
  // Source and destination are the same path here, so the resources are written in place.
  ASSERT_TRUE(bundle.WriteFile(app, app, error)) << error;
  EXPECT_EQ(RunProcess({app}).exitCode, 0);  // still a working program

  // Replacing a resource rewrites the one section, never stacks a second one.
  bundle.Set("RCDATA", 107, Data("other table"));
  const std::string out = (dir / "out").string();
  ASSERT_TRUE(bundle.WriteFile(app, out, error)) << error;
  // The output takes the source's permission bits, so the copy stays executable.
  EXPECT_EQ(std::filesystem::status(out).permissions(), std::filesystem::status(app).permissions());
  const auto sections = RunProcess({"/usr/bin/readelf", "-SW", out}).out;
  ASSERT_NE(sections.find(".note.vexmora.rc"), std::string::npos) << sections;
  // The first and last match are at the same position only if the section name appears exactly
  // once in the readelf listing.
  EXPECT_EQ(sections.find(".note.vexmora.rc"), sections.rfind(".note.vexmora.rc")) << sections;

  // The empty first entry means no stripping, a baseline. The others run each tool on a fresh
  // copy, in place.
  const std::vector<std::vector<std::string>> strippers = {{},
                                                           {"/usr/bin/strip", "--strip-all"},
                                                           {"/usr/bin/objcopy", "--strip-debug"},
                                                           {"/usr/bin/strip", "--strip-unneeded"},
                                                           {"/usr/bin/eu-strip"}};
  for (const auto& strip : strippers) {
    const std::string copy = (dir / "copy").string();
    // overwrite_existing is needed because the same "copy" path is reused on each pass.
    std::filesystem::copy_file(out, copy, std::filesystem::copy_options::overwrite_existing);
    if (!strip.empty()) {
      auto argv = strip;
      argv.push_back(copy);
      ASSERT_EQ(RunProcess(argv).exitCode, 0) << strip[0];
    }
    ResourceBundle again;
    ASSERT_TRUE(ResourceBundle::ReadFile(copy, again, error)) << error;
    ASSERT_EQ(again.Entries().size(), 3u);
    EXPECT_EQ(*again.Find("RCDATA", 107), Data("other table"));
    EXPECT_EQ(*again.Find("RCDATA", 106), Data("com_zelto\r\n"));
    EXPECT_TRUE(again.Find("ZIPRES", 104)->empty());
    EXPECT_EQ(again.Find("RCDATA", 105), nullptr);
    // Type lookup is case-sensitive: "rcdata" finds nothing, and neither does the id 105, which
    // was never set.
    EXPECT_EQ(again.Find("rcdata", 107), nullptr);
  }
  ResourceBundle source;
  ASSERT_TRUE(ResourceBundle::ReadFile(app, source, error)) << error;
  // The source still holds the first value, "addresses", because the second write went to "out".
  EXPECT_EQ(*source.Find("RCDATA", 107), Data("addresses"));  // "-o" leaves the source alone
}

TEST(ResourceBundle, FilesThatAreNotSoundExecutablesAreErrors) {
  TempDir dir;
  const std::string app = PlainElf(dir);
  ResourceBundle bundle;
  bundle.Set("RCDATA", 1, Data("0123456789"));
  std::string error;
  ASSERT_TRUE(bundle.WriteFile(app, app, error)) << error;
  // good is a valid executable that carries resources; some of the cases below are prefixes of it.
  const std::string good = ReadFileBytes(app);

  // The empty file and the shell script fail the ELF check. Cutting good to 64 bytes, to half its
  // size or by its last byte must each be reported as truncated, so even one missing byte at the
  // end is caught.
  struct Case {
    std::string bytes;
    const char* message;
  } cases[] = {
      {"", "not an ELF"},
      {"#!/bin/sh\necho not a program\n", "not an ELF"},
      {good.substr(0, 64), "truncated"},
      {good.substr(0, good.size() / 2), "truncated"},
      {good.substr(0, good.size() - 1), "truncated"},
  };
  for (const auto& c : cases) {
    WriteFileBytes(dir / "bad", c.bytes);
    ResourceBundle read;
    EXPECT_FALSE(ResourceBundle::ReadFile((dir / "bad").string(), read, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    // A failed read leaves the bundle with no entries.
    EXPECT_TRUE(read.Entries().empty());
  }
  EXPECT_FALSE(ResourceBundle::ReadFile((dir / "none").string(), bundle, error));
  // A folder path is refused with "not a regular file". The missing path before it must only
  // return false.
  EXPECT_FALSE(ResourceBundle::ReadFile(dir.str(), bundle, error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

// Section content with the given index entries (type "RCDATA") and `dataSize` bytes of data.
struct IndexEntry {
  std::uint32_t id;
  std::uint64_t offset;
  std::uint64_t size;
};
// Layout: the 8-byte magic, then a 4-byte entry count, then per entry a 2-byte type length, the
// type bytes, a 4-byte id, an 8-byte offset and an 8-byte size, then dataSize bytes of 'x'. Each
// RCDATA entry takes 2+6+4+8+8 = 28 bytes. count is written apart from entries.size(), so a test
// can state a wrong count.
std::vector<std::uint8_t> Section(const std::vector<IndexEntry>& entries, std::size_t dataSize,
                                  std::uint32_t count) {
  std::vector<std::uint8_t> out = Data("VXRSRC02");
  // Writes v little-endian in the given number of bytes, low byte first.
  auto put = [&out](std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
  };
  put(count, 4);
  for (const auto& e : entries) {
    put(6, 2);
    out.insert(out.end(), {'R', 'C', 'D', 'A', 'T', 'A'});
    put(e.id, 4);
    put(e.offset, 8);
    put(e.size, 8);
  }
  out.resize(out.size() + dataSize, 'x');
  return out;
}

TEST(ResourceBundle, IndexIsCheckedBeforeAnythingIsAllocated) {
  // 8 magic + 4 count = 12, plus 2 × 28 = 68. Offsets count from the start of the section, and
  // with 100 data bytes the section ends at 168.
  const std::uint64_t data = 12 + 2 * 28;  // where data starts behind a two-entry index
  struct Case {
    const char* what;
    std::vector<IndexEntry> entries;
    std::uint32_t count;
    const char* message;  // null: accepted
  } cases[] = {
      {"adjacent", {{1, data, 10}, {2, data + 10, 90}}, 2, nullptr},
      {"empty entries share an offset", {{1, data, 0}, {2, data, 0}}, 2, nullptr},
      {"overlapping", {{1, data, 60}, {2, data + 50, 50}}, 2, "RCDATA 1 and RCDATA 2 overlap"},
      {"the same bytes twice", {{1, data, 100}, {2, data, 100}}, 2, "overlap"},
      {"past the end", {{1, data, 10}, {2, data + 10, 91}}, 2, "RCDATA 2 lies outside"},
      {"huge size", {{1, data, ~0ull}, {2, data, 1}}, 2, "lies outside"},
      {"huge offset", {{1, ~0ull - 5, 10}, {2, data, 1}}, 2, "lies outside"},
      {"inside the index", {{1, 12, 10}, {2, data, 1}}, 2, "lies outside"},
      {"count beyond the bundle", {{1, data, 10}, {2, data + 10, 90}}, 0xFFFFFFFF, "more entries"},
      {"count beyond the index", {{1, data, 10}, {2, data + 10, 90}}, 4, "damaged"},
  };
  // Traces: "adjacent" spans 68..78 and 78..168, ending exactly at 168, so it is accepted. "past
  // the end" ends at 78+91 = 169. "huge size" and "huge offset" must not wrap around to a small
  // end. Offset 12 lies inside the index. A count of 4 makes the parser read entries three and
  // four from the 'x' data bytes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResourceBundle bundle;
    std::string error;
    // Parse takes raw section bytes, with no ELF file around them.
    const bool ok = ResourceBundle::Parse(Section(c.entries, 100, c.count), bundle, error);
    if (c.message == nullptr) {
      EXPECT_TRUE(ok) << error;
      EXPECT_EQ(bundle.Entries().size(), 2u);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_NE(error.find(c.message), std::string::npos) << error;
      // A rejected index keeps none of its entries, not even the valid ones.
      EXPECT_TRUE(bundle.Entries().empty());
    }
  }

  // Flipping any byte of a written bundle fails cleanly or reads data inside the section.
  ResourceBundle written;
  written.Set("RCDATA", 1, Data("0123456789"));
  written.Set("ICON", 101, Data("icon"));
  const auto good = written.Serialize();
  for (std::size_t i = 0; i < good.size(); ++i) {
    auto bad = good;
    // Flips all eight bits of byte i, one position per pass, across the whole serialized bundle.
    bad[i] ^= 0xFF;
    ResourceBundle read;
    std::string error;
    if (ResourceBundle::Parse(bad, read, error)) {
      std::size_t total = 0;
      for (const auto& res : read.Entries()) {
        total += res.data.size();
      }
      // Accepted entries must lie inside the section, so their sizes can never add up to more than
      // the input.
      EXPECT_LE(total, bad.size());
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
}

}  // namespace

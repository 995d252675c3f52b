#include <gtest/gtest.h>

#include "platform/ResourceBundle.h"
#include "tests/support/TempDir.h"

namespace {

using platform::ResourceBundle;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

std::vector<std::uint8_t> Data(std::string_view s) {
  return {s.begin(), s.end()};
}

TEST(ResourceBundle, RoundTripKeepsTheImageAndReplacesData) {
  TempDir dir;
  const std::string image =
      "\x7F"
      "ELF fake image bytes";
  WriteFileBytes(dir / "app", image);
  std::string error;

  ResourceBundle bundle;
  ASSERT_TRUE(ResourceBundle::ReadFile((dir / "app").string(), bundle, error)) << error;
  EXPECT_TRUE(bundle.Entries().empty());  // no bundle yet

  bundle.Set("RCDATA", 107, Data("addresses"));
  bundle.Set("ZIPRES", 104, Data(""));
  bundle.Set("RCDATA", 106, Data("com_zelto\r\n"));
  ASSERT_TRUE(bundle.WriteFile((dir / "app").string(), (dir / "app").string(), error)) << error;

  ResourceBundle again;
  ASSERT_TRUE(ResourceBundle::ReadFile((dir / "app").string(), again, error)) << error;
  ASSERT_EQ(again.Entries().size(), 3u);
  EXPECT_EQ(*again.Find("RCDATA", 107), Data("addresses"));
  EXPECT_TRUE(again.Find("ZIPRES", 104)->empty());
  EXPECT_EQ(again.Find("RCDATA", 105), nullptr);
  EXPECT_EQ(again.Find("rcdata", 107), nullptr);

  // Replacing a resource rewrites the bundle behind the same image, never stacks bundles.
  again.Set("RCDATA", 107, Data("other table"));
  ASSERT_TRUE(again.WriteFile((dir / "app").string(), (dir / "out").string(), error)) << error;
  ResourceBundle third;
  ASSERT_TRUE(ResourceBundle::ReadFile((dir / "out").string(), third, error)) << error;
  EXPECT_EQ(*third.Find("RCDATA", 107), Data("other table"));
  std::uint64_t imageSize = 0;
  ASSERT_TRUE(ResourceBundle::ImageSize((dir / "out").string(), imageSize, error));
  EXPECT_EQ(imageSize, image.size());
  EXPECT_EQ(ReadFileBytes(dir / "out").substr(0, image.size()), image);
}

TEST(ResourceBundle, DamagedBundlesAreErrorsNotCrashes) {
  TempDir dir;
  WriteFileBytes(dir / "app", "image");
  ResourceBundle bundle;
  bundle.Set("RCDATA", 1, Data("0123456789"));
  std::string error;
  ASSERT_TRUE(bundle.WriteFile((dir / "app").string(), (dir / "app").string(), error));
  const std::string good = ReadFileBytes(dir / "app");

  // Flip every byte of the index and the trailer in turn; reading must fail cleanly or
  // succeed with data that lies inside the file.
  for (std::size_t i = 5 + 10; i < good.size(); ++i) {
    std::string bad = good;
    bad[i] = static_cast<char>(bad[i] ^ 0xFF);
    WriteFileBytes(dir / "bad", bad);
    ResourceBundle read;
    std::string readError;
    if (ResourceBundle::ReadFile((dir / "bad").string(), read, readError)) {
      for (const auto& res : read.Entries()) {
        EXPECT_LE(res.data.size(), bad.size());
      }
    } else {
      EXPECT_FALSE(readError.empty());
    }
  }
  ResourceBundle missing;
  EXPECT_FALSE(ResourceBundle::ReadFile((dir / "none").string(), missing, error));
}

}  // namespace

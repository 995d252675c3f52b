#include "tools/pack/PayloadManifest.h"

#include <gtest/gtest.h>

#include "tools/pack-installer/DesktopEntry.h"
#include "tools/pack/PayloadFile.h"

namespace {

using pack::PayloadEntry;
using pack::PayloadManifest;

PayloadManifest Sample() {
  PayloadManifest m;
  m.name = "Vexmora Voxalune";
  m.folder = "Vexmora Voxalune";
  m.executable = "bin/Voxalune.exe";
  m.version = "1.2.0";
  m.iconSize = 42;
  m.entries = {{true, 0750, 0, "bin"},
               {false, 0755, 10, "bin/Voxalune.exe"},
               {false, 0644, 0, "read me.txt"}};
  return m;
}

TEST(PayloadManifest, RoundTripsThroughText) {
  PayloadManifest m = Sample();
  m.launcher = "/home/u/.local/share/applications/vexmora-Vexmora-Voxalune.desktop";
  PayloadManifest back;
  std::string error;
  ASSERT_TRUE(pack::ParseManifest(pack::SerializeManifest(m), back, error)) << error;
  EXPECT_EQ(back.name, m.name);
  EXPECT_EQ(back.folder, m.folder);
  EXPECT_EQ(back.executable, m.executable);
  EXPECT_EQ(back.version, m.version);
  EXPECT_EQ(back.iconSize, 42u);
  EXPECT_EQ(back.launcher, m.launcher);
  ASSERT_EQ(back.entries.size(), 3u);
  EXPECT_TRUE(back.entries[0].folder);
  EXPECT_EQ(back.entries[0].mode, 0750u);
  EXPECT_EQ(back.entries[1].size, 10u);
  EXPECT_EQ(back.entries[2].path, "read me.txt");
}

TEST(PayloadManifest, RefusesPathsThatLeaveTheFolderAndBrokenLines) {
  const std::string good = pack::SerializeManifest(Sample());
  const auto with = [&](const std::string& line) {
    std::string text = good;
    text.insert(text.rfind("end\n"), line + "\n");
    return text;
  };
  struct Case {
    std::string text;
    const char* why;
  } cases[] = {
      {with("file 644 1 ../evil"), "leaves"},
      {with("file 644 1 bin/../../evil"), "leaves"},
      {with("file 644 1 /etc/passwd"), "leaves"},
      {with("file 644 1 bin//x"), "leaves"},
      {with("file 644 1 ./x"), "leaves"},
      {with("file 644 1 uninstall"), "keeps for itself"},
      {with("dir 755 .vexmora"), "keeps for itself"},
      {with("file 644 1 nothere/x"), "before its folder"},
      {with("file 644 1 bin/Voxalune.exe"), "listed twice"},
      {with("file 4755 1 x"), "bad mode"},
      {with("file 644 -1 x"), "bad size"},
      {with("link 777 x y"), "unknown item"},
      {with("file 644 1 a\tb"), "control character"},
      {good.substr(0, good.size() - 4), "incomplete"},
      {"vexmora-payload 2\nend\n", "known version"},
      {"vexmora-payload 1\nname n\nfolder ..\nexe x\nend\n", "folder name"},
      {"vexmora-payload 1\nname n\nfolder f\nexe x\nend\n", "not among"},
      {"vexmora-payload 1\nname n\nfolder f\nexe bin\ndir 755 bin\nend\n", "not among"},
  };
  for (const Case& c : cases) {
    PayloadManifest m;
    std::string error;
    EXPECT_FALSE(pack::ParseManifest(c.text, m, error)) << c.text;
    EXPECT_NE(error.find(c.why), std::string::npos) << c.text << " -> " << error;
  }
}

TEST(PayloadTrailer, DecodesOnlyAConsistentTrailer) {
  pack::PayloadTrailer t;
  t.offset = 1000;
  t.size = 500;
  t.digest.fill(7);
  const auto bytes = pack::EncodeTrailer(t);
  pack::PayloadTrailer back;
  std::string error;
  ASSERT_TRUE(pack::DecodeTrailer(bytes, 1000 + 500 + pack::kTrailerSize, back, error)) << error;
  EXPECT_EQ(back.offset, 1000u);
  EXPECT_EQ(back.size, 500u);
  EXPECT_EQ(back.digest, t.digest);
  // A file of another length, or damaged magic, is refused.
  EXPECT_FALSE(pack::DecodeTrailer(bytes, 1000 + 499 + pack::kTrailerSize, back, error));
  EXPECT_FALSE(pack::DecodeTrailer(bytes, 10, back, error));
  auto damaged = bytes;
  damaged[60] ^= 1;
  EXPECT_FALSE(pack::DecodeTrailer(damaged, 1000 + 500 + pack::kTrailerSize, back, error));
  t.size = ~std::uint64_t(0) - 500;  // offset + size wraps around
  EXPECT_FALSE(pack::DecodeTrailer(pack::EncodeTrailer(t), 1000 + pack::kTrailerSize, back, error));
}

TEST(DesktopEntry, StartsAnyPathAsOneArgument) {
  pack::DesktopEntry e;
  e.name = "Vexmora \\ Voxalune";
  e.program = "/opt/My \"Best\" $App 100%/run`x`";
  e.folder = "/opt/My App";
  e.icon = "/opt/My App/.vexmora/icon.png";
  const std::string text = pack::DesktopEntryText(e);
  EXPECT_NE(text.find("Name=Vexmora \\\\ Voxalune\n"), std::string::npos) << text;
  // Quoted for Exec ("\" before " $ `), "%" doubled, then backslashes doubled for the value.
  EXPECT_NE(text.find("Exec=\"/opt/My \\\\\"Best\\\\\" \\\\$App 100%%/run\\\\`x\\\\`\"\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Path=/opt/My App\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Icon=/opt/My App/.vexmora/icon.png\n"), std::string::npos) << text;
  EXPECT_EQ(pack::LauncherFileName("Vexmora Voxalune/ä"), "vexmora-Vexmora-Voxalune---.desktop");
}

}  // namespace

// vexmora-pack and the full installer it makes, as a maker and the setup use them: a small
// product folder packed, installed with the setup's switches, installed again over itself,
// uninstalled; a damaged payload, an occupied product folder and bad maker files refused.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "platform/TextConvert.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::RunProcess;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

const std::string kInstallerFile = "Vexmora-Voxalune-1.2.0-installer";

unsigned ModeOf(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFFFFFF;
}

void Chmod(const fs::path& p, unsigned mode) {
  ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p;
}

class Pack : public ::testing::Test {
 protected:
  void SetUp() override {
    payload = dir / "product" / "payload";
    fs::create_directories(payload / "data" / "deep");
    WriteFileBytes(payload / "Voxalune.exe", "#!/bin/sh\necho running\n");
    Chmod(payload / "Voxalune.exe", 0755);
    WriteFileBytes(payload / "data" / "read me.txt", "hello\n");
    Chmod(payload / "data" / "read me.txt", 0644);
    std::string blob(300 * 1024, '\0');
    std::mt19937 random(7);
    for (char& c : blob) {
      c = static_cast<char>(random());
    }
    WriteFileBytes(payload / "data" / "deep" / "blob.bin", blob);
    Chmod(payload / "data" / "deep" / "blob.bin", 0600);
    Chmod(payload / "data", 0750);
    fs::copy_file(fs::path(VEXMORA_SOURCE_DIR) / "resources" / "icon.png",
                  dir / "product" / "icon.png");
    const auto key = RunProcess({VEXMORA_SIGN, "keygen", (dir / "product" / "maker.pem").string()});
    ASSERT_EQ(key.exitCode, 0) << key.out;
    publicKey = key.out.substr(key.out.find('=') + 1);
    publicKey.erase(publicKey.find_last_not_of("\r\n") + 1);
    maker =
        "[Product]\n"
        "Name=Vexmora Voxalune       ; the product's name\n"
        "Brand=Vexmora\n"
        "Folder=Vexmora Voxalune\n"
        "Executable=Voxalune.exe\n"
        "Payload=payload\n"
        "Version=1.2.0\n"
        "RunAsAdmin=0\n"
        "Icon=icon.png\n"
        "[Release]\n"
        "BaseUrl=https://127.0.0.1:8443/voxalune/\n"
        "Mirrors=\n"
        "SigningKey=maker.pem\n"
        "Setup=" VEXMORA_SETUP "\n";
  }

  testing_support::ProcessResult RunPack(const std::string& text, const fs::path& out) {
    WriteFileBytes(dir / "product" / "maker.ini", text);
    return RunProcess({VEXMORA_PACK, (dir / "product" / "maker.ini").string(), out.string()});
  }

  testing_support::ProcessResult Install(const fs::path& installer) {
    return RunProcess(
        {installer.string(), "/verysilent", "/vexmora_down", "/wait_run",
         "/path=" + (dir / "programs").string(), "/progress=" + (dir / "progress").string()},
        {{"VEXMORA_APPLICATIONS_DIR", (dir / "apps").string()}});
  }

  // Every payload entry is installed with its bytes and mode.
  void ExpectInstalled() {
    const fs::path product = dir / "programs" / "Vexmora Voxalune";
    for (const auto& e : fs::recursive_directory_iterator(payload)) {
      const fs::path installed = product / fs::relative(e.path(), payload);
      EXPECT_EQ(ModeOf(installed), ModeOf(e.path())) << installed;
      if (e.is_regular_file()) {
        EXPECT_EQ(ReadFileBytes(installed), ReadFileBytes(e.path())) << installed;
      }
    }
    EXPECT_EQ(ModeOf(product), 0755u);
    EXPECT_EQ(ModeOf(product / "uninstall"), 0755u);
    EXPECT_EQ(ReadFileBytes(product / ".vexmora" / "icon.png"),
              ReadFileBytes(dir / "product" / "icon.png"));
    const std::string entry = ReadFileBytes(dir / "apps" / "vexmora-Vexmora-Voxalune.desktop");
    EXPECT_NE(entry.find("Name=Vexmora Voxalune\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("Exec=\"" + (product / "Voxalune.exe").string() + "\"\n"),
              std::string::npos)
        << entry;
    EXPECT_EQ(ReadFileBytes(dir / "progress"), "100\n");
    // Nothing of the work is left beside the product folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "programs"), fs::directory_iterator()), 1);
  }

  TempDir dir;
  fs::path payload;
  std::string publicKey, maker;
};

TEST_F(Pack, PacksInstallsReinstallsAndUninstalls) {
  const fs::path out = dir / "release";
  auto r = RunPack(maker, out);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const fs::path installer = out / "www" / kInstallerFile;
  const fs::path channel = out / "Vexmora-Voxalune-online-setup";
  ASSERT_TRUE(fs::exists(channel));
  EXPECT_EQ(ModeOf(channel) & 0111, 0111u);
  r = RunProcess({VEXMORA_SIGN, "verify", publicKey, installer.string()});
  EXPECT_EQ(r.exitCode, 0) << r.out;

  // The channel build names the installer and carries the maker's key and product.
  r = RunProcess(
      {VEXMORA_RC, "extract", channel.string(), "SETTINGS", "1", (dir / "settings").string()});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(ReadFileBytes(dir / "settings").find("SigningPublicKey=" + publicKey + "\n"),
            std::string::npos);
  r = RunProcess(
      {VEXMORA_RC, "extract", channel.string(), "RCDATA", "107", (dir / "address").string()});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const std::string table = ReadFileBytes(dir / "address");
  const auto utf16 = platform::WideToUtf16Le(
      L"STR_DOWN_URL=https://127.0.0.1:8443/voxalune/Vexmora-Voxalune-1.2.0-installer\r\n", false);
  EXPECT_NE(table.find(std::string(utf16.begin(), utf16.end())), std::string::npos);

  r = Install(installer);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  ExpectInstalled();
  // Again over the earlier installation (as an update would).
  r = Install(installer);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  ExpectInstalled();

  const fs::path product = dir / "programs" / "Vexmora Voxalune";
  r = RunProcess({(product / "uninstall").string()});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_FALSE(fs::exists(product)) << r.out;
  EXPECT_FALSE(fs::exists(dir / "apps" / "vexmora-Vexmora-Voxalune.desktop"));
}

TEST_F(Pack, UninstallKeepsWhatItDidNotInstall) {
  ASSERT_EQ(RunPack(maker, dir / "release").exitCode, 0);
  ASSERT_EQ(Install(dir / "release" / "www" / kInstallerFile).exitCode, 0);
  const fs::path product = dir / "programs" / "Vexmora Voxalune";
  WriteFileBytes(product / "data" / "settings.user", "mine");
  const auto r = RunProcess({(product / "uninstall").string()});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(ReadFileBytes(product / "data" / "settings.user"), "mine");
  EXPECT_FALSE(fs::exists(product / "Voxalune.exe"));
  EXPECT_FALSE(fs::exists(product / "data" / "deep"));
  EXPECT_FALSE(fs::exists(product / "uninstall"));
  EXPECT_NE(r.out.find("kept"), std::string::npos) << r.out;
}

TEST_F(Pack, DamagedPayloadIsRefusedBeforeAnythingIsWritten) {
  ASSERT_EQ(RunPack(maker, dir / "release").exitCode, 0);
  const fs::path installer = dir / "release" / "www" / kInstallerFile;
  std::string bytes = ReadFileBytes(installer);
  bytes[bytes.size() - 64 - 1000] ^= 0x20;  // inside the payload
  const fs::path tampered = dir / "tampered";
  WriteFileBytes(tampered, bytes);
  Chmod(tampered, 0755);
  // The setup refuses it by its signature ...
  auto r = RunProcess(
      {VEXMORA_SIGN, "verify", publicKey, tampered.string(), installer.string() + ".sig"});
  EXPECT_NE(r.exitCode, 0) << r.out;
  // ... and the installer by its payload's digest.
  r = Install(tampered);
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.out.find("damaged"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(dir / "programs"));
  EXPECT_FALSE(fs::exists(dir / "apps"));
}

// What the folder held before (the setup's domain tag, the user's files) stays; a file of
// another origin the installation would replace, or a link in the folder's place, is refused.
TEST_F(Pack, FilesOfOtherOriginsInTheProductFolderAreKept) {
  ASSERT_EQ(RunPack(maker, dir / "release").exitCode, 0);
  const fs::path installer = dir / "release" / "www" / kInstallerFile;
  const fs::path product = dir / "programs" / "Vexmora Voxalune";
  fs::create_directories(product / "data");
  WriteFileBytes(product / "domain", "com_zelto");
  WriteFileBytes(product / "data" / "notes.txt", "mine");
  auto r = Install(installer);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  ExpectInstalled();
  // Kept over a reinstallation too.
  ASSERT_EQ(Install(installer).exitCode, 0);
  EXPECT_EQ(ReadFileBytes(product / "domain"), "com_zelto");
  EXPECT_EQ(ReadFileBytes(product / "data" / "notes.txt"), "mine");

  fs::remove_all(dir / "programs");
  fs::create_directories(product);
  WriteFileBytes(product / "Voxalune.exe", "another program");
  r = Install(installer);
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.out.find("would be replaced"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFileBytes(product / "Voxalune.exe"), "another program");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "programs"), fs::directory_iterator()), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(product), fs::directory_iterator()), 1);

  fs::remove_all(product);
  fs::create_directory(dir / "elsewhere");
  fs::create_directory_symlink(dir / "elsewhere", product);
  r = Install(installer);
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

TEST_F(Pack, BadMakerFilesAreRefusedWithTheirReason) {
  const auto replaced = [this](const std::string& from, const std::string& to) {
    std::string text = maker;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  WriteFileBytes(dir / "product" / "bad.pem", "-----BEGIN PRIVATE KEY-----\nAAAA\n");
  WriteFileBytes(dir / "product" / "not.png", "GIF89a");
  fs::create_directories(dir / "product" / "linked");
  WriteFileBytes(dir / "product" / "linked" / "Voxalune.exe", "x");
  Chmod(dir / "product" / "linked" / "Voxalune.exe", 0755);
  fs::create_symlink("/etc/passwd", dir / "product" / "linked" / "passwd");
  fs::create_directories(dir / "product" / "plain");
  WriteFileBytes(dir / "product" / "plain" / "Voxalune.exe", "x");
  fs::create_directories(dir / "occupied");
  WriteFileBytes(dir / "occupied" / "keep", "x");
  struct Case {
    std::string text;
    std::string out;
    const char* why;
  } cases[] = {
      {replaced("Payload=payload", "Payload=missing"), "r1", "payload folder"},
      {replaced("Executable=Voxalune.exe", "Executable=Other.exe"), "r2",
       "not a file in the payload"},
      {replaced("Payload=payload", "Payload=plain"), "r3", "not executable"},
      {replaced("SigningKey=maker.pem", "SigningKey=bad.pem"), "r4", "does not load"},
      {replaced("SigningKey=maker.pem", "SigningKey=none.pem"), "r5", "cannot be read"},
      {replaced("https://127.0.0.1:8443", "http://example.com"), "r6", "not https"},
      {replaced("Icon=icon.png", "Icon=not.png"), "r7", "not a PNG"},
      {replaced("Payload=payload", "Payload=linked"), "r8", "symbolic link"},
      {replaced("Setup=" VEXMORA_SETUP, "Setup=/bin/true"), "r9", "cannot be used"},
      {maker, "occupied", "not an empty folder"},
      {"[Product]\nName=x\n", "r10", "Folder= is missing"},
  };
  for (const Case& c : cases) {
    const auto r = RunPack(c.text, dir / c.out);
    EXPECT_EQ(r.exitCode, 1) << c.why << ": " << r.out;
    EXPECT_NE(r.out.find(c.why), std::string::npos) << r.out;
    if (c.out != "occupied") {
      EXPECT_FALSE(fs::exists(dir / c.out)) << c.why;
    }
  }
  // No half release beside the output folders.
  for (const auto& e : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(e.path().filename().string().find(".partial"), std::string::npos) << e.path();
  }
  EXPECT_EQ(RunProcess({VEXMORA_PACK, "only-one"}).exitCode, 2);
}

}  // namespace

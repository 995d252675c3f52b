// vexmora-pack: from a product folder to a signed release ready to serve, in one command.
//
//   vexmora-pack MAKER.ini OUTDIR
//
// Reads the maker file (tools/pack/MakerFile.h; paths relative to it) and writes
//   OUTDIR/www/<installer> and <installer>.sig   the full installer (the program of
//       vexmora-installer, which this tool carries as resource RCDATA 1, with the payload
//       behind it) and its signature by the maker's key;
//   OUTDIR/<folder>-online-setup                 the channel build of the setup: address
//       table, product table, settings record with the maker's public key, the icon.
// Everything is made in a folder beside OUTDIR and renamed to OUTDIR at the end; OUTDIR must
// not exist yet, or be empty. Exit status 0 on success, 1 with a message for bad input or a
// failure, 2 for a usage error.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ExecutablePath.h"
#include "platform/FdIo.h"
#include "platform/ResourceBundle.h"
#include "platform/SafeFiles.h"
#include "platform/Signature.h"
#include "platform/ZipArchive.h"
#include "tools/pack/ChannelTables.h"
#include "tools/pack/MakerFile.h"
#include "tools/pack/PayloadFile.h"
#include "tools/pack/PayloadManifest.h"
#include "tools/rc/ResourceChecks.h"

namespace fs = std::filesystem;

namespace {

// Resource id under which this tool carries the installer program as RCDATA; WriteInstaller copies
// those bytes to the front of each full installer.
constexpr std::uint32_t kInstallerProgramId = 1;
// Cap for everything read through ReadSmallFile (maker file, icon, signing key, settings record,
// rebuilt language archive); the "larger than 16 MiB" message below must match it.
constexpr std::size_t kMaxSmallFile = 16u << 20;

// Carries a failure's message up to main, which prints it and exits with status 1; Pack and its
// helpers report every failure of their own through Throw.
struct PackError {
  std::string message;
};

[[noreturn]] void Throw(const std::string& message) {
  throw PackError{message};
}

// Every case of the switch returns or throws, so control never reaches the end of the function.
// The default case covers the open and read failures and reports errno.
std::string ReadSmallFile(const fs::path& path, const std::string& what) {
  std::string text;
  switch (platform::ReadRegularFile(path.string(), kMaxSmallFile, text)) {
    case platform::ReadLimited::kOk:
      return text;
    case platform::ReadLimited::kNotRegular:
      Throw(what + " " + path.string() + " is not a regular file");
    case platform::ReadLimited::kTooLarge:
      Throw(what + " " + path.string() + " is larger than 16 MiB");
    default:
      Throw(what + " " + path.string() + " cannot be read: " + std::strerror(errno));
  }
}

// Copies text byte for byte into the vector form that ResourceBundle and the resource checks take.
std::vector<std::uint8_t> Bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

// The payload folder's entries, folders before what they hold, names sorted.
void ListPayload(const fs::path& root, const std::string& prefix,
                 std::vector<pack::PayloadEntry>& entries) {
  // Children are gathered and sorted by file name first. The manifest order, and with it the order
  // of the payload's bytes, then does not depend on the order the directory yields them in.
  std::vector<fs::directory_entry> children;
  std::error_code ec;
  // The error_code forms of the iterator never throw; the loop stops at the first error, and the
  // check below turns it into a PackError.
  for (fs::directory_iterator it(root / prefix, ec), end; !ec && it != end; it.increment(ec)) {
    children.push_back(*it);
  }
  if (ec) {
    Throw("cannot read the payload folder " + (root / prefix).string() + ": " + ec.message());
  }
  std::sort(children.begin(), children.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  for (const auto& child : children) {
    // rel is relative to the payload root: prefix "data" and child "a.txt" give "data/a.txt".
    // CheckEntryPath refuses any name the manifest rules forbid before anything is written.
    const std::string rel = prefix.empty() ? child.path().filename().string()
                                           : prefix + "/" + child.path().filename().string();
    std::string why;
    if (!pack::CheckEntryPath(rel, why)) {
      Throw(why);
    }
    struct stat st {};
    // lstat, not stat, so a symbolic link is seen as a link and refused below instead of being
    // followed.
    if (::lstat(child.path().c_str(), &st) != 0) {
      Throw("cannot read " + child.path().string() + ": " + std::strerror(errno));
    }
    pack::PayloadEntry e;
    e.path = rel;
    // Only the permission bits are kept, since PayloadEntry.mode holds at most 0777; setuid,
    // setgid and sticky bits are dropped.
    e.mode = st.st_mode & 0777;
    if (S_ISDIR(st.st_mode)) {
      e.folder = true;
      // The folder is pushed before its contents are listed, which keeps the rule that every
      // folder comes before what it holds.
      entries.push_back(e);
      ListPayload(root, rel, entries);
    } else if (S_ISREG(st.st_mode)) {
      // The size recorded here is what CopyInto later insists on reading, byte for byte.
      e.size = static_cast<std::uint64_t>(st.st_size);
      entries.push_back(e);
    } else if (S_ISLNK(st.st_mode)) {
      Throw("the payload holds a symbolic link, which is not packed: " + child.path().string());
    } else {
      Throw("the payload holds something that is neither a file nor a folder: " +
            child.path().string());
    }
  }
}

// Streams one file into the payload in 64 KiB blocks. O_NOFOLLOW makes the open fail if the path
// has become a symbolic link since it was listed. A file that grew or shrank after ListPayload
// leaves total unequal to size and throws, so the sizes in the manifest match the bytes written.
void CopyInto(pack::PayloadWriter& writer, const fs::path& file, std::uint64_t size) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    Throw("cannot read " + file.string() + ": " + std::strerror(errno));
  }
  std::vector<std::uint8_t> buffer(1 << 16);
  std::uint64_t total = 0;
  std::string error;
  bool ok = true;
  while (ok) {
    std::size_t got = 0;
    ok = platform::ReadUpTo(fd, reinterpret_cast<char*>(buffer.data()), buffer.size(), got);
    if (got == 0) {
      break;
    }
    total += got;
    // Copying stops as soon as more bytes arrive than the manifest promised, rather than writing
    // past them.
    ok = ok && total <= size && writer.Write({buffer.data(), got}, error);
  }
  ::close(fd);
  // The descriptor is already closed; the writer's own message is preferred over the generic one.
  if (!error.empty()) {
    Throw(error);
  }
  if (!ok || total != size) {
    Throw(file.string() + " could not be read whole, or changed while it was packed");
  }
}

// Any result from WriteWholeFile other than kTrusted counts as a failure.
void WriteBytesFile(const fs::path& path, std::string_view bytes, mode_t mode) {
  if (platform::WriteWholeFile(path.string(), bytes, mode) != platform::PathTrust::kTrusted) {
    Throw("cannot write " + path.string());
  }
}

// The full installer: the installer program, the payload, the trailer.
void WriteInstaller(const fs::path& out, const pack::MakerFile& maker, const fs::path& payload,
                    const std::vector<pack::PayloadEntry>& entries, const std::string& icon) {
  // The program is this tool's own resource; an empty result means the resource is absent.
  const std::vector<std::uint8_t> program =
      platform::LoadOwnResource(platform::kResTypeData, kInstallerProgramId);
  if (program.empty()) {
    Throw("this vexmora-pack carries no installer program (a broken build)");
  }
  // O_EXCL: the installer is always a new file in the fresh staging folder, never an existing file
  // overwritten.
  const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
  if (fd < 0) {
    Throw("cannot write " + out.string() + ": " + std::strerror(errno));
  }
  pack::PayloadManifest manifest;
  manifest.name = maker.name;
  manifest.folder = maker.folder;
  manifest.executable = maker.executable;
  manifest.version = maker.version;
  manifest.iconSize = icon.size();
  manifest.entries = entries;
  std::string error;
  pack::PayloadTrailer trailer;
  // offset is where the payload starts, right after the program's bytes; a 300000-byte program
  // puts the manifest at offset 300000.
  trailer.offset = program.size();
  bool ok = platform::WriteAll(fd, {reinterpret_cast<const char*>(program.data()), program.size()});
  {
    // Write order is the manifest, the icon, then each file in manifest order, matching the layout
    // in PayloadManifest.h. Finish fills trailer.size and trailer.digest before the trailer is
    // encoded below.
    pack::PayloadWriter writer(fd);
    ok = ok && writer.Write(pack::SerializeManifest(manifest), error) && writer.Write(icon, error);
    for (const pack::PayloadEntry& e : entries) {
      if (ok && !e.folder) {
        // CopyInto throws instead of returning false, so the descriptor is closed here before the
        // exception goes on. Once ok is false, the remaining files are skipped.
        try {
          CopyInto(writer, payload / e.path, e.size);
        } catch (...) {
          ::close(fd);
          throw;
        }
      }
    }
    ok = ok && writer.Finish(trailer.size, trailer.digest, error);
  }
  // The trailer goes last. The mode 0755 is then set explicitly because the mode given to open is
  // masked by the umask.
  const auto tail = pack::EncodeTrailer(trailer);
  ok = ok && platform::WriteAll(fd, {reinterpret_cast<const char*>(tail.data()), tail.size()}) &&
       ::fchmod(fd, 0755) == 0;
  // close runs even after an earlier failure; a failed close or any earlier failure throws, with
  // the writer's message preferred.
  if (::close(fd) != 0 || !ok) {
    Throw(error.empty() ? "cannot write " + out.string() : error);
  }
}

// The language archive with the maker's product table.
std::vector<std::uint8_t> LanguageArchive(const std::vector<std::uint8_t>& current,
                                          const pack::MakerFile& maker, const fs::path& scratch) {
  // Unpacks the setup's current archive into scratch and rewrites productInfo.ini through
  // ProductTable, starting from empty text when the archive has none. It then zips the folder
  // again; the new zip is read back whole, so it must stay within kMaxSmallFile.
  std::string error;
  const fs::path folder = scratch / "language";
  if (!platform::ExtractZip(current, folder.string(), error)) {
    Throw("the setup's language archive cannot be read: " + error);
  }
  const fs::path table = folder / "productInfo.ini";
  const std::string old = fs::exists(table) ? ReadSmallFile(table, "the product table") : "";
  const auto updated = pack::ProductTable(Bytes(old), maker);
  WriteBytesFile(table, {reinterpret_cast<const char*>(updated.data()), updated.size()}, 0644);
  const fs::path zip = scratch / "language.zip";
  if (!platform::CreateZipFromFolder(folder.string(), zip.string(), error)) {
    Throw(error);
  }
  return Bytes(ReadSmallFile(zip, "the language archive"));
}

// Applies the same checks as vexmora-rc replace. CheckResource may rewrite data before it is
// stored, for example turning a UTF-8 address table into UTF-16LE.
void SetChecked(platform::ResourceBundle& bundle, std::string_view type, std::uint32_t id,
                std::vector<std::uint8_t> data) {
  std::string error;
  if (!rc::CheckResource(type, id, data, error)) {
    Throw("the channel build's " + std::string(type) + " " + std::to_string(id) + ": " + error);
  }
  bundle.Set(type, id, std::move(data));
}

// Every input is checked before anything is created on disk. The release is then built in a
// staging folder and renamed to outDir only after every step has succeeded; any exception removes
// the staging folder.
void Pack(const fs::path& makerPath, const fs::path& outDir) {
  pack::MakerFile maker;
  std::string error;
  if (!pack::ParseMakerFile(ReadSmallFile(makerPath, "the maker file"), maker, error)) {
    Throw(makerPath.string() + ": " + error);
  }
  // Paths in the maker file are resolved against its own folder: maker /w/app.ini with payload
  // "build/out" gives /w/build/out.
  const fs::path base = fs::absolute(makerPath).parent_path();
  const auto resolve = [&base](const std::string& p) { return (base / p).lexically_normal(); };

  const fs::path payload = resolve(maker.payload);
  if (!fs::is_directory(payload)) {
    Throw("the payload folder " + payload.string() + " is missing or not a folder");
  }
  std::vector<pack::PayloadEntry> entries;
  ListPayload(payload, "", entries);
  // The executable must be a file entry whose path equals maker.executable exactly, with at least
  // one execute bit (mask 0111) set.
  const auto exe = std::find_if(entries.begin(), entries.end(), [&](const auto& e) {
    return !e.folder && e.path == maker.executable;
  });
  if (exe == entries.end()) {
    Throw("the executable " + maker.executable + " is not a file in the payload " +
          payload.string());
  }
  if ((exe->mode & 0111) == 0) {
    Throw("the executable " + maker.executable + " in the payload is not executable (chmod +x)");
  }
  std::string icon;
  if (!maker.icon.empty()) {
    icon = ReadSmallFile(resolve(maker.icon), "the icon");
    // Only the eight-byte PNG signature is checked; the image itself is not decoded.
    if (!icon.starts_with("\x89PNG\r\n\x1a\n")) {
      Throw("the icon " + resolve(maker.icon).string() + " is not a PNG image");
    }
  }
  const std::string pem = ReadSmallFile(resolve(maker.signingKey), "the signing key");
  std::string publicKey;
  // Deriving the public key now makes a bad key fail before any output exists; the same PEM signs
  // the installer later.
  if (!platform::PublicKeyOf(pem, publicKey, error)) {
    Throw("the signing key " + resolve(maker.signingKey).string() + " does not load: " + error);
  }
  // Without a setup named in the maker file, the vexmora-setup beside this tool's own executable
  // is used.
  const fs::path setup = maker.setup.empty()
                             ? fs::path(platform::ExecutablePath()).parent_path() / "vexmora-setup"
                             : resolve(maker.setup);
  platform::ResourceBundle bundle;
  if (!platform::ResourceBundle::ReadFile(setup.string(), bundle, error)) {
    Throw("the setup " + setup.string() + " cannot be used: " + error);
  }
  // A settings record from the maker file takes the place of the setup's own SETTINGS 1. With
  // neither, settings stays empty and SettingsWithKey starts from that.
  std::string settings;
  if (!maker.settings.empty()) {
    settings = ReadSmallFile(resolve(maker.settings), "the settings record");
  } else if (const auto* own = bundle.Find(platform::kResTypeSettings, 1)) {
    settings.assign(own->begin(), own->end());
  }
  const auto* languages = bundle.Find(platform::kResTypeData, platform::kResIdLanguageArchive);
  if (languages == nullptr) {
    Throw("the setup " + setup.string() + " carries no language archive");
  }

  const fs::path out = fs::absolute(outDir).lexically_normal();
  std::error_code ec;
  // An existing outDir passes only as a real, empty directory; symlink_status keeps a link to a
  // folder from counting. If is_empty fails it returns false, so the path is refused.
  if (fs::exists(fs::symlink_status(out)) &&
      !(fs::is_directory(fs::symlink_status(out)) && fs::is_empty(out, ec))) {
    Throw(out.string() + " exists and is not an empty folder; choose a new one");
  }
  // mkdtemp fills in XXXXXX in place: outDir /r/rel gives something like /r/.rel.partial-<six
  // characters>. Staying in the same parent keeps the final rename on one filesystem.
  std::string pattern =
      (out.parent_path() / ("." + out.filename().string() + ".partial-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    Throw("cannot create a folder beside " + out.string() + ": " + std::strerror(errno));
  }
  const fs::path stage = pattern;
  try {
    const fs::path www = stage / "www", scratch = stage / ".scratch";
    fs::create_directory(www);
    fs::create_directory(scratch);
    const std::string installerName = pack::InstallerFileName(maker);
    const fs::path installer = www / installerName;
    // The installer is complete and closed before SignFile reads it; the signature goes beside it
    // under the same name plus ".sig".
    WriteInstaller(installer, maker, payload, entries, icon);
    std::vector<std::uint8_t> signature;
    if (!platform::SignFile(pem, installer.string(), signature, error)) {
      Throw(error);
    }
    WriteBytesFile(installer.string() + ".sig",
                   {reinterpret_cast<const char*>(signature.data()), signature.size()}, 0644);

    SetChecked(bundle, platform::kResTypeData, platform::kResIdAddressTable,
               pack::AddressTable(maker));
    // languages points into bundle; LanguageArchive reads it while the call's arguments are
    // evaluated, before Set replaces that resource.
    SetChecked(bundle, platform::kResTypeData, platform::kResIdLanguageArchive,
               LanguageArchive(*languages, maker, scratch));
    SetChecked(bundle, platform::kResTypeSettings, 1,
               Bytes(pack::SettingsWithKey(settings, publicKey)));
    if (!icon.empty()) {
      bundle.Set(platform::kResTypeIcon, platform::kResIdIcon, Bytes(icon));
    }
    const fs::path channel = stage / (pack::FileNamePart(maker.folder) + "-online-setup");
    if (!bundle.WriteFile(setup.string(), channel.string(), error)) {
      Throw(error);
    }
    // Scratch is removed so that only www and the channel build reach outDir. mkdtemp creates the
    // stage with mode 0700, so the stage and www are widened to 0755 before the rename.
    fs::remove_all(scratch);
    fs::permissions(stage, fs::perms(0755));
    fs::permissions(www, fs::perms(0755));
    // A rename onto an existing empty directory replaces it; a non-empty one was refused above.
    fs::rename(stage, out);
    std::printf("%s\n%s.sig\n%s\n", (out / "www" / installerName).c_str(),
                (out / "www" / installerName).c_str(), (out / channel.filename()).c_str());
    std::printf("serve %s/ at %s\n", (out / "www").c_str(), maker.baseUrl.c_str());
  } catch (...) {
    // The error_code overload keeps cleanup from throwing over the original exception, which is
    // then rethrown.
    fs::remove_all(stage, ec);
    throw;
  }
}

}  // namespace

// Status 2 for a wrong argument count, 1 for a PackError or a filesystem_error, 0 otherwise; other
// exception types are not caught here.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vexmora-pack MAKER.ini OUTDIR\n");
    return 2;
  }
  try {
    Pack(argv[1], argv[2]);
  } catch (const PackError& e) {
    std::fprintf(stderr, "vexmora-pack: %s\n", e.message.c_str());
    return 1;
  } catch (const fs::filesystem_error& e) {
    std::fprintf(stderr, "vexmora-pack: %s\n", e.what());
    return 1;
  }
  return 0;
}

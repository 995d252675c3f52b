// vexmora-rc: lists, extracts and replaces the resources carried by a built executable.
//
//   vexmora-rc list EXE
//   vexmora-rc extract EXE TYPE ID FILE
//   vexmora-rc replace EXE TYPE ID FILE [-o OUT]
//   vexmora-rc attach EXE OUT TYPE ID FILE [TYPE ID FILE ...]   (build step: set several)
//   vexmora-rc zip FOLDER OUT.zip                               (build step: pack a folder)
//
// The resources live in the executable's ".note.vexmora.rc" section; writing them runs binutils'
// objcopy. A file given as resource data must be a regular file of at most 64 MiB. `replace`
// refuses an address table, settings record or language archive the setup cannot read (an
// address table in UTF-8 is converted to UTF-16LE).
//
// TYPE is ZIPRES, RCDATA, ICON, VERSION or SETTINGS. Exit status 0 on success; 2 for a
// usage error, 1 for any other failure, always with a message on stderr. -h and --help
// print the usage on stdout.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ResourceBundle.h"
#include "platform/SafeFiles.h"
#include "platform/ZipArchive.h"
#include "tools/rc/ResourceChecks.h"

namespace {

constexpr const char* kUsage =
    "usage: vexmora-rc list EXE\n"
    "       vexmora-rc extract EXE TYPE ID FILE\n"
    "       vexmora-rc replace EXE TYPE ID FILE [-o OUT]\n"
    "       vexmora-rc attach EXE OUT TYPE ID FILE [TYPE ID FILE ...]\n"
    "       vexmora-rc zip FOLDER OUT.zip\n"
    "TYPE is one of ZIPRES, RCDATA, ICON, VERSION, SETTINGS\n";

int Fail(const std::string& message) {
  std::cerr << "vexmora-rc: " << message << "\n";
  return 1;
}

int Usage(const std::string& message) {
  std::cerr << "vexmora-rc: " << message << "\n" << kUsage;
  return 2;
}

bool ParseType(std::string_view text) {
  for (std::string_view known :
       {platform::kResTypeZip, platform::kResTypeData, platform::kResTypeIcon,
        platform::kResTypeVersion, platform::kResTypeSettings}) {
    if (text == known) {
      return true;
    }
  }
  return false;
}

bool ParseId(std::string_view text, std::uint32_t& id) {
  const auto* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, id);
  return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

// Resource data comes from regular files of at most kMaxResourceSize bytes: a FIFO or a
// device never blocks the tool or feeds it without end.
constexpr std::size_t kMaxResourceSize = 64u << 20;

bool ReadFile(const std::string& path, std::vector<std::uint8_t>& data, std::string& error) {
  std::string bytes;
  switch (platform::ReadRegularFile(path, kMaxResourceSize, bytes)) {
    case platform::ReadLimited::kOk:
      data.assign(bytes.begin(), bytes.end());
      return true;
    case platform::ReadLimited::kNotRegular:
      error = path + ": not a regular file";
      return false;
    case platform::ReadLimited::kTooLarge:
      error = path + ": larger than " + std::to_string(kMaxResourceSize >> 20) + " MiB";
      return false;
    case platform::ReadLimited::kCannotOpen:
    case platform::ReadLimited::kReadFailed:
      break;
  }
  error = path + ": " + std::strerror(errno);
  return false;
}

bool Load(const std::string& exe, platform::ResourceBundle& bundle, std::string& error) {
  return platform::ResourceBundle::ReadFile(exe, bundle, error);
}

int List(const std::string& exe) {
  platform::ResourceBundle bundle;
  std::string error;
  if (!Load(exe, bundle, error)) {
    return Fail(error);
  }
  for (const auto& res : bundle.Entries()) {
    std::cout << res.type << " " << res.id << " " << res.data.size() << "\n";
  }
  return 0;
}

int Extract(const std::string& exe, const std::string& type, std::uint32_t id,
            const std::string& file) {
  platform::ResourceBundle bundle;
  std::string error;
  if (!Load(exe, bundle, error)) {
    return Fail(error);
  }
  const auto* data = bundle.Find(type, id);
  if (data == nullptr) {
    return Fail(exe + " carries no resource " + type + " " + std::to_string(id));
  }
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data->data()),
            static_cast<std::streamsize>(data->size()));
  if (!out.flush()) {
    return Fail(file + ": cannot write");
  }
  return 0;
}

struct Replacement {
  std::string type;
  std::uint32_t id = 0;
  std::string file;
};

// `check`: refuse what the setup cannot read (tools/rc/ResourceChecks.h).
int Replace(const std::string& exe, const std::string& out,
            const std::vector<Replacement>& replacements, bool check) {
  platform::ResourceBundle bundle;
  std::string error;
  // An executable without resources gets its first ones.
  if (platform::ResourceBundle::Read(exe, bundle, error) ==
      platform::ResourceBundle::ReadResult::kFailed) {
    return Fail(error);
  }
  for (const auto& r : replacements) {
    std::vector<std::uint8_t> data;
    if (!ReadFile(r.file, data, error)) {
      return Fail(error);
    }
    std::string note;
    if (check && !rc::CheckResource(r.type, r.id, data, error, &note)) {
      return Fail(r.file + ": " + error + "; nothing was written");
    }
    if (!note.empty()) {
      std::cerr << "vexmora-rc: " << r.file << ": " << note << "\n";
    }
    bundle.Set(r.type, r.id, std::move(data));
  }
  if (!bundle.WriteFile(exe, out, error)) {
    return Fail(error);
  }
  return 0;
}

// Parses TYPE ID FILE triples from args[first...].
bool ParseTriples(const std::vector<std::string>& args, std::size_t first,
                  std::vector<Replacement>& out, std::string& error) {
  if (first >= args.size() || (args.size() - first) % 3 != 0) {
    error = "expected TYPE ID FILE";
    return false;
  }
  for (std::size_t i = first; i < args.size(); i += 3) {
    Replacement r{args[i], 0, args[i + 2]};
    if (!ParseType(r.type)) {
      error = "unknown resource type '" + r.type + "'";
      return false;
    }
    if (!ParseId(args[i + 1], r.id)) {
      error = "resource id must be a number, not '" + args[i + 1] + "'";
      return false;
    }
    out.push_back(std::move(r));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    return Usage("missing command");
  }
  const std::string& verb = args[0];
  if (verb == "-h" || verb == "--help") {
    std::cout << kUsage;
    return 0;
  }
  std::string error;
  if (verb == "list" && args.size() == 2) {
    return List(args[1]);
  }
  if (verb == "extract" && args.size() == 5) {
    std::vector<Replacement> r;
    if (!ParseTriples(args, 2, r, error)) {
      return Usage(error);
    }
    return Extract(args[1], r[0].type, r[0].id, r[0].file);
  }
  if (verb == "replace" && (args.size() == 5 || args.size() == 7)) {
    std::string out = args[1];
    if (args.size() == 7) {
      if (args[5] != "-o") {
        return Usage("unexpected argument '" + args[5] + "'");
      }
      out = args[6];
    }
    std::vector<Replacement> r;
    if (!ParseTriples(std::vector<std::string>(args.begin(), args.begin() + 5), 2, r, error)) {
      return Usage(error);
    }
    return Replace(args[1], out, r, true);
  }
  if (verb == "attach" && args.size() >= 6) {
    std::vector<Replacement> r;
    if (!ParseTriples(args, 3, r, error)) {
      return Usage(error);
    }
    return Replace(args[1], args[2], r, false);
  }
  if (verb == "zip" && args.size() == 3) {
    if (!platform::CreateZipFromFolder(args[1], args[2], error)) {
      return Fail(error);
    }
    return 0;
  }
  return Usage("bad arguments for '" + verb + "'");
}

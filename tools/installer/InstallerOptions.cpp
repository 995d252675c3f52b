/*
 * Turns the installer's argument list into InstallerOptions. It stops at the first unknown,
 * repeated or empty switch, and after the whole list it checks the required switches. Each failure
 * writes one message into `error` and returns false, so a caller only needs that message.
 */
#include "tools/installer/InstallerOptions.h"

#include <string_view>

namespace {

// Strips exactly one pair of surrounding quotes. For example "\"/opt/x\"" gives "/opt/x", while a
// lone quote character (size 1) is kept as it is.
std::string Unquote(std::string_view value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

}  // namespace

bool ParseInstallerOptions(const std::vector<std::string>& args, InstallerOptions& options,
                           std::string& error) {
  bool seenPath = false;
  bool seenProgress = false;
  for (const std::string& arg : args) {
    const std::string_view a = arg;
    // Bare switches point `flag` at their bool, so a bool that is already true means the switch
    // came twice, and no extra state is needed.
    bool* flag = nullptr;
    if (a == "/verysilent") {
      flag = &options.verySilent;
    } else if (a == "/vexmora_down") {
      flag = &options.fromDownloader;
    } else if (a == "/wait_run") {
      flag = &options.waitRun;
    }
    if (flag != nullptr) {
      if (*flag) {
        error = "switch given twice: " + arg;
        return false;
      }
      *flag = true;
      continue;
    }
    // Value switches share one path through `value`, its seen flag and its prefix. Matching is by
    // prefix, so "/path=" with nothing after it still matches and is then refused as empty.
    std::string* value = nullptr;
    bool* seen = nullptr;
    std::string_view name;
    if (a.starts_with("/path=")) {
      value = &options.installFolder, seen = &seenPath, name = "/path=";
    } else if (a.starts_with("/progress=")) {
      value = &options.progressFile, seen = &seenProgress, name = "/progress=";
    } else {
      error = "unknown switch: " + arg;
      return false;
    }
    if (*seen) {
      error = "switch given twice: " + std::string(name);
      return false;
    }
    *seen = true;
    *value = Unquote(a.substr(name.size()));
    if (value->empty()) {
      error = "empty value for " + std::string(name);
      return false;
    }
  }
  // Required switches are checked only after the loop, so their order on the command line does not
  // matter.
  if (!options.verySilent) {
    error = "only silent installation is supported: /verysilent is required";
    return false;
  }
  if (!seenPath) {
    error = "missing /path=<install folder>";
    return false;
  }
  if (!seenProgress) {
    error = "missing /progress=<progress file>";
    return false;
  }
  return true;
}

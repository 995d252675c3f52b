/*
 * Holds the HTTP layer's process-wide settings in one mutex-guarded struct created on first use.
 * Every access to that struct happens under its lock, and the option calls report failures through
 * SetLastError, which keeps one error per thread.
 */
#include "platform/http/HttpEnvironment.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/Settings.h"
#include "platform/http/HttpError.h"

namespace platform::http {
namespace {

// One instance for the process, reached only through State(); `lock` guards every other member.
struct ProcessState {
  std::mutex lock;
  std::optional<std::string> extraCaFile;
  // Defaults of the desktop stack: 2 connections per HTTP/1.1 server, 4 per HTTP/1.0 one.
  std::map<std::uint32_t, std::uint32_t> options{{kOption_MaxConnsPerServer, 2},
                                                 {kOption_MaxConnsPer10Server, 4}};
  std::vector<std::string> overrides;
  int shortRequestDeadlineMs = 30000;
};

// A function-local static is initialised once, even when threads race to the first call.
ProcessState& State() {
  static ProcessState state;
  return state;
}

}  // namespace

bool SystemUsesProxy() {
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      return true;
    }
  }
  return false;
}

// A set value wins even when empty, so SetDefaultExtraCaFile("") turns off the settings record's
// file. The lock is released before the settings are read.
std::string DefaultExtraCaFile() {
  ProcessState& state = State();
  {
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.extraCaFile) {
      return *state.extraCaFile;
    }
  }
  return OwnSettings().Get("TlsCaFile");
}

void SetDefaultExtraCaFile(std::string path) {
  ProcessState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.extraCaFile = std::move(path);
}

bool QueryOption(std::uint32_t option, void* buffer, std::uint32_t* size, const void* handle) {
  // Checks run in a fixed order (null size, non-null handle, unknown option, then buffer), so each
  // failure sets exactly one error code.
  if (size == nullptr) {
    SetLastError(kHttpError_InvalidParameter);
    return false;
  }
  if (handle != nullptr) {
    SetLastError(kHttpError_IncorrectHandleType);
    return false;
  }
  ProcessState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  const auto it = state.options.find(option);
  if (it == state.options.end()) {
    SetLastError(kHttpError_InvalidOption);
    return false;
  }
  const std::uint32_t have = *size;
  *size = sizeof(std::uint32_t);
  if (buffer == nullptr || have < sizeof(std::uint32_t)) {
    SetLastError(kHttpError_InsufficientBuffer);
    return false;
  }
  std::memcpy(buffer, &it->second, sizeof(std::uint32_t));
  return true;
}

bool SetOption(std::uint32_t option, const void* buffer, std::uint32_t size, const void* handle) {
  if (handle != nullptr) {
    SetLastError(kHttpError_IncorrectHandleType);
    return false;
  }
  ProcessState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  // Only the two options present in the map can be set; an unknown number is refused, not added.
  const auto it = state.options.find(option);
  if (it == state.options.end()) {
    SetLastError(kHttpError_InvalidOption);
    return false;
  }
  // The value must be exactly four bytes, so a larger buffer is refused too.
  if (buffer == nullptr || size != sizeof(std::uint32_t)) {
    SetLastError(kHttpError_InvalidParameter);
    return false;
  }
  std::memcpy(&it->second, buffer, sizeof(std::uint32_t));
  return true;
}

int ShortRequestDeadlineMs() {
  ProcessState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return state.shortRequestDeadlineMs;
}

void SetShortRequestDeadlineMs(int ms) {
  ProcessState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.shortRequestDeadlineMs = ms;
}

void SetConnectOverrides(std::vector<std::string> overrides) {
  ProcessState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.overrides = std::move(overrides);
}

std::vector<std::string> ConnectOverrides() {
  ProcessState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return state.overrides;
}

}  // namespace platform::http

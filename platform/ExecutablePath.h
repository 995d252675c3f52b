// Where the running executable lives.
#pragma once

#include <string>

namespace platform {

// The full path of the running executable (/proc/self/exe), or empty when unknown.
std::string ExecutablePath();

}  // namespace platform

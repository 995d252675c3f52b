// Facts about the operating system.
#pragma once

#include <string>

// True only on x86-64 and IA-64 machines (what the 64-bit installer runs on).
bool IsOS64Bit();

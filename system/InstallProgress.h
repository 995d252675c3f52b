// The installer's progress file and what the progress bar makes of it. Pure functions
// apart from the file read; the window polls the file and draws the bar.
#pragma once

#include <string>
#include <string_view>

// At most this many bytes at the start of the progress file are read.
inline constexpr std::size_t kProgressFileReadBytes = 10;

// The number at the start of the first 10 bytes of `bytes`, read the way atoi reads:
// leading white space skipped, an optional sign, then digits up to the first other
// character. No number gives 0. A value beyond the range of int saturates at INT_MAX or
// INT_MIN.
int ParseInstallProgress(std::string_view bytes);

// Reads the first bytes of the progress file and parses them. False, with `progress`
// untouched, when the file cannot be opened (not written yet); the bar then keeps its
// value.
bool ReadInstallProgressFile(const std::wstring& path, int& progress);

// The bar during installation: ratio + (100 - ratio) * progress / 100, in integers
// truncated toward zero (ratio 90: 0 -> 90, 55 -> 95, 100 -> 100). The file is outside
// input, so the progress is first held to 0..100 (and the ratio too): the result always
// lies between the ratio and 100 (ratio 90: -5 -> 90, 150 -> 100, 9999999999 -> 100).
int InstallBarValue(int downloadRatio, int progress);

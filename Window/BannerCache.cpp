/*
 * Bounds the size of cached carousel pictures, decodes a cached picture only after its PNG header
 * passes a pixel bound, and clears a cache folder of pictures that a shorter list no longer names
 * and of leftover partial downloads. A picture passes three checks in order: the byte limit while
 * it is read, the size its header declares against the bound, then the decoder, which gets the
 * same bound.
 */
#include "Window/BannerCache.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "Window/BannerRequests.h"
#include "platform/SafeFiles.h"
#include "platform/TextConvert.h"

// Computed in 64 bits so the product cannot overflow. Example: a 300 x 100 banner gives 4 * 30000
// = 120000 pixels; a 2000 x 1000 banner gives 8000000, cut to kMaxBannerPixels (4194304).
std::uint64_t BannerPixelBound(int width, int height) {
  if (width <= 0 || height <= 0) {
    return kMaxBannerPixels;
  }
  return std::min<std::uint64_t>(
      4 * static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height), kMaxBannerPixels);
}

std::shared_ptr<const ui::Image> DecodeBannerPicture(const std::wstring& path,
                                                     std::uint64_t maxPixels, std::string& why) {
  std::string bytes;
  // Any result but kOk, whatever its cause, reports "cannot be read".
  if (platform::ReadRegularFile(platform::WideToUtf8(path), kMaxBannerImageBytes, bytes,
                                platform::LastPart::kNoFollow) != platform::ReadLimited::kOk) {
    why = "cannot be read";
    return nullptr;
  }
  const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                           bytes.size());
  const std::optional<ui::Size> size = ui::Image::PngSize(data);
  if (!size) {
    why = "no PNG";
    return nullptr;
  }
  // The declared size is checked before decoding, so an oversized header never reaches the
  // decoder.
  if (static_cast<std::uint64_t>(size->cx) * static_cast<std::uint64_t>(size->cy) > maxPixels) {
    why = std::to_string(size->cx) + " x " + std::to_string(size->cy) + " pixels, more than " +
          std::to_string(maxPixels);
    return nullptr;
  }
  // FromPng gets the bound too, so the decoder enforces it on its own.
  auto image = ui::Image::FromPng(data, maxPixels);
  if (!image) {
    why = "no readable PNG";
  }
  return image;
}

namespace {

// n of "pr_<n>.png" (digits only, no leading zero); 0 for any other name.
long BannerNumber(const std::string& name) {
  // Size 8 is the shortest name, "pr_1.png". Size 16 allows at most 9 digits, so stol cannot
  // overflow a long. The name[3] test refuses leading zeros and "pr_0.png".
  if (!name.starts_with("pr_") || !name.ends_with(".png") || name.size() < 8 || name.size() > 16 ||
      name[3] == '0') {
    return 0;
  }
  // Example: "pr_12.png" has size 9, so substr(3, 2) gives "12" and the result is 12.
  const std::string digits = name.substr(3, name.size() - 7);
  if (digits.find_first_not_of("0123456789") != std::string::npos) {
    return 0;
  }
  return std::stol(digits);
}

}  // namespace

void RemoveStaleBanners(const std::wstring& folder, int count) {
  std::error_code ec;
  std::vector<std::filesystem::path> stale;
  // If the folder cannot be opened, ec is set and the loop does not run.
  for (const auto& entry : std::filesystem::directory_iterator(platform::WideToUtf8(folder), ec)) {
    const std::string name = entry.path().filename().string();
    const auto part = name.find(".png.part-");
    // For "pr_3.png.part-x", part is 4 and substr(0, 8) gives "pr_3.png", so n is 3. Such a file
    // is stale whatever `count` is.
    const long n = BannerNumber(part == std::string::npos ? name : name.substr(0, part + 4));
    if (n > 0 && (n > count || part != std::string::npos)) {
      stale.push_back(entry.path());
    }
  }
  // Paths are collected first and removed afterwards, so the directory is not changed while it is
  // being iterated. Removal errors are ignored.
  for (const auto& path : stale) {
    std::filesystem::remove(path, ec);
  }
}

// The bounds of the carousel's picture cache, and the work on it that the carousel worker
// does off the UI thread: how many pictures a list may bring, how much they may take on
// disk and in memory, checking and decoding a cached picture, and removing what the list
// no longer names. Nothing here logs; the worker decides what is worth a line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "uikit/Image.h"

// Pictures taken from one list: the skin shows ten dots.
inline constexpr int kMaxBannerImages = 10;
// All cached pictures of one language together, on disk.
inline constexpr std::uint64_t kMaxBannerCacheBytes = 32u << 20;
// The most pixels of one picture whatever the banner's size (16 MiB decoded).
inline constexpr std::uint64_t kMaxBannerPixels = 4u << 20;

// The most pixels a picture for a banner of `width` x `height` may have: four times its
// area, at most kMaxBannerPixels (also when the size is not known, 0).
std::uint64_t BannerPixelBound(int width, int height);

// Reads the picture at `path` (at most kMaxBannerImageBytes), looks at the size its header
// declares and decodes it only when that is at most `maxPixels`. Null with `why` set
// otherwise ("no PNG", "3000 x 2000 pixels, more than ...", ...).
std::shared_ptr<const ui::Image> DecodeBannerPicture(const std::wstring& path,
                                                     std::uint64_t maxPixels, std::string& why);

// Removes from `folder` the pictures "pr_<n>.png" that a list of `count` images no longer
// names (n above `count`) and partial downloads ("pr_<n>.png.part-*") left by an earlier
// run. Other files stay.
void RemoveStaleBanners(const std::wstring& folder, int count);

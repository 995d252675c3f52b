// The banner carousel on the download page.
//
// The Install click starts BannerImageWorker, which asks the carousel service for its image
// list and brings the cache folder up to date: an image whose cached file has the listed
// digest stays, any other is downloaded again. A fresh download that does not match its
// listed digest is deleted, so a picture changed on the way is never shown. Replies are
// bounded (kMaxCarouselReplyBytes, kMaxBannerImageBytes), and so is the cache
// (BannerCache.h: ten images, kMaxBannerCacheBytes, pictures of at most four times the
// banner's area, decoded on the worker and handed to the window's image cache). The worker
// writes the count and then the ready flag; everything else happens on the UI thread:
// timer 13 sees the flag and runs OnBannersReady, timer 11 rotates, a dot click jumps.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "Window/BannerCache.h"
#include "Window/BannerRequests.h"
#include "Window/DuiFrameWnd.h"
#include "common/ImageJSONStruct.h"
#include "log/Log.h"
#include "platform/TextConvert.h"
#include "system/FileFacts.h"
#include "uikit/Option.h"
#include "uikit/PaintManager.h"

namespace {

// The skin's dots are "option_0" ... ; no skin has more than this many.
constexpr int kMaxBannerDots = 20;

// Carousel workers started and not yet returned, in this process.
std::atomic<int> g_nBannerWorkers{0};

std::wstring ImageFileName(int n) {
  return L"pr_" + std::to_wstring(n) + L".png";
}

std::wstring DotName(int i) {
  return L"option_" + std::to_wstring(i);
}

// The dot of image `n`, when the skin has it and it shows.
ui::COptionUI* VisibleDot(const CDuiFrameWnd& wnd, int n) {
  auto* dot = n >= 1 ? wnd.FindControl<ui::COptionUI>(DotName(n - 1)) : nullptr;
  return dot != nullptr && dot->IsVisible() ? dot : nullptr;
}

void RemovePath(const std::wstring& path) {
  std::error_code ec;
  std::filesystem::remove(platform::WideToUtf8(path), ec);
}

// Downloads one image (at most `limit` bytes) to `path` through a private temporary file
// beside it, so that the window never reads a half-written picture. False (logged) when the
// image is not there afterwards.
bool FetchImage(const ImageInfo& image, const std::wstring& url, const std::wstring& path,
                std::size_t limit) {
  std::string temp = platform::WideToUtf8(path) + ".part-XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    ::close(fd);
    RemovePath(platform::Utf8ToWide(temp));
    return false;
  }
  const BannerFetch fetched = HttpGetFile(url, file, limit);
  const bool closed = std::fclose(file) == 0;
  const std::wstring wideTemp = platform::Utf8ToWide(temp);
  bool ok = fetched == BannerFetch::kOk && closed;
  if (fetched == BannerFetch::kTooLarge) {
    LOG_INFO_W(L"image larger than %zu bytes refused, url[%ls].", limit, url.c_str());
  }
  if (ok && !image.md5.empty()) {
    const std::string got = GetFileMd5(wideTemp);
    if (!SameDigest(got, image.md5)) {
      const std::wstring expected = platform::Utf8ToWide(image.md5);
      const std::wstring actual = platform::Utf8ToWide(got);
      LOG_INFO_W(L"image digest mismatch, url[%ls], expected[%ls], got[%ls]; deleted.", url.c_str(),
                 expected.c_str(), actual.c_str());
      ok = false;
    }
  }
  if (ok && ::rename(temp.c_str(), platform::WideToUtf8(path).c_str()) != 0) {
    ok = false;
  }
  if (!ok) {
    RemovePath(wideTemp);
  }
  return ok;
}

// The size of the file at `path`, 0 when there is none.
std::uint64_t FileBytes(const std::wstring& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(platform::WideToUtf8(path), ec);
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

using BannerPictures = std::vector<std::pair<std::wstring, std::shared_ptr<const ui::Image>>>;

// Checks and decodes the listed pictures 1..count of `folder` on the worker's thread; one
// that is no picture or larger than `maxPixels` is deleted, so it is never decoded on the UI
// thread. Pictures the list no longer names go as well.
BannerPictures KeepBannerPictures(const std::wstring& folder, int count, std::uint64_t maxPixels) {
  BannerPictures pictures;
  for (int n = 1; n <= count; ++n) {
    const std::wstring path = folder + ImageFileName(n);
    if (!FileExists(path)) {
      continue;
    }
    std::string why;
    if (auto image = DecodeBannerPicture(path, maxPixels, why)) {
      pictures.emplace_back(path, std::move(image));
    } else {
      LOG_INFO_W(L"image refused (%ls), filePath[%ls]; deleted.", platform::Utf8ToWide(why).c_str(),
                 path.c_str());
      RemovePath(path);
    }
  }
  RemoveStaleBanners(folder, count);
  return pictures;
}

}  // namespace

std::wstring CDuiFrameWnd::CarouselUrl() const {
  return m_optCarouselUrl ? *m_optCarouselUrl : m_LanguageManager.GetCarouselUrl();
}

std::wstring CDuiFrameWnd::BannerCacheFolder() const {
  return m_strWorkDir + L"language/" + m_LanguageManager.GetLanguage() + L"/";
}

int CDuiFrameWnd::RunningBannerWorkers() {
  return g_nBannerWorkers.load(std::memory_order_acquire);
}

void CDuiFrameWnd::StartBannerImageWorker() {
  std::uint64_t maxPixels = BannerPixelBound(0, 0);
  if (ui::CControlUI* banner = FindControl(L"banner")) {
    const ui::Rect& rc = banner->GetPos();
    maxPixels = BannerPixelBound(rc.right - rc.left, rc.bottom - rc.top);
  }
  g_nBannerWorkers.fetch_add(1, std::memory_order_acq_rel);
  std::thread(
      [maxPixels](std::shared_ptr<CUiLink> link, std::wstring url, std::wstring folder) {
        BannerImageWorker(std::move(link), std::move(url), std::move(folder), maxPixels);
        g_nBannerWorkers.fetch_sub(1, std::memory_order_acq_rel);
      },
      m_pUiLink, CarouselUrl(), BannerCacheFolder())
      .detach();
}

void CDuiFrameWnd::BannerImageWorker(std::shared_ptr<CUiLink> link, std::wstring url,
                                     std::wstring folder, std::uint64_t maxPixels) {
  LOG_INFO_W(L"get image start.");
  std::string body;
  if (HttpGetString(url, kMaxCarouselReplyBytes, body) == BannerFetch::kTooLarge) {
    LOG_INFO_W(L"carousel reply larger than %zu bytes refused, url[%ls].", kMaxCarouselReplyBytes,
               url.c_str());
  }
  ApiResult result;
  result.code = -1;
  std::vector<ImageInfo> images;
  ParseApiEnvelope(body, result, images);

  std::optional<int> count;
  BannerPictures decoded;
  if (result.code == 1) {
    if (images.size() > static_cast<std::size_t>(kMaxBannerImages)) {
      LOG_INFO("carousel list of %zu images: the first %d are taken.", images.size(),
               kMaxBannerImages);
      images.resize(kMaxBannerImages);
    }
    count = static_cast<int>(images.size());
    std::error_code ec;
    const std::filesystem::path dir = platform::WideToUtf8(folder);
    if (*count > 0 && !std::filesystem::is_directory(dir, ec)) {
      std::filesystem::create_directories(dir, ec);
    }
    // The pictures kept so far, on disk: together never more than kMaxBannerCacheBytes.
    std::uint64_t used = 0;
    // A window closed meanwhile shows nothing more: the worker stops fetching for it.
    for (int n = 1; n <= *count && link->Run([](CDuiFrameWnd&) {}); ++n) {
      const ImageInfo& image = images[static_cast<std::size_t>(n - 1)];
      const std::wstring path = folder + ImageFileName(n);
      if (FileExists(path) && SameDigest(GetFileMd5(path), image.md5) &&
          used + FileBytes(path) <= kMaxBannerCacheBytes) {
        used += FileBytes(path);
        continue;
      }
      RemovePath(path);
      const std::wstring imageUrl = platform::Utf8ToWide(image.url);
      const std::uint64_t room = kMaxBannerCacheBytes - used;
      if (room == 0) {
        LOG_INFO_W(L"image cache full, url[%ls] not fetched.", imageUrl.c_str());
        continue;
      }
      if (!FetchImage(
              image, imageUrl, path,
              static_cast<std::size_t>(std::min<std::uint64_t>(kMaxBannerImageBytes, room)))) {
        LOG_INFO_W(L"download image failed, url[%ls], filePath[%ls].", imageUrl.c_str(),
                   path.c_str());
      }
      used += FileBytes(path);
    }
    decoded = KeepBannerPictures(folder, *count, maxPixels);
  }
  // The pictures decoded here go into the window's image cache on the UI thread before the
  // ready flag is seen there, so the UI thread never decodes a banner itself.
  if (!decoded.empty()) {
    link->Post([decoded](CDuiFrameWnd& wnd) {
      for (const auto& [path, image] : decoded) {
        wnd.GetPaintManager().AddImage(path, image);
      }
    });
  }

  link->Run([count](CDuiFrameWnd& wnd) {
    if (count) {
      wnd.m_nBannerCount.store(*count, std::memory_order_relaxed);
    }
    wnd.m_bImagesReady.exchange(true, std::memory_order_acq_rel);
  });
  LOG_INFO_W(L"get image finished.");
}

void CDuiFrameWnd::OnBannersReady() {
  KillTimer(kTimerBannersReady);
  const int count = m_nBannerCount.load(std::memory_order_acquire);
  if (ui::CControlUI* layout = FindControl(L"buttonLayout")) {
    // One image needs no dots (also when an earlier list had several).
    layout->SetVisible(count > 1);
    for (int i = 0; count > 1 && i < kMaxBannerDots; ++i) {
      auto* dot = dynamic_cast<ui::COptionUI*>(layout->FindByName(DotName(i)));
      if (dot == nullptr) {
        break;
      }
      dot->SetVisible(i < count);
      dot->AddCustomAttribute(L"imageIndex", std::to_wstring(i + 1));
    }
  }
  // The first picture that can be shown, by the rotation's own rule.
  CDuiFrameWnd::ShowNextBanner();
  SetTimer(kTimerBanner, kBannerPeriodMs);
}

bool CDuiFrameWnd::ShowBannerImage(int n, const std::wstring& banner) {
  ui::CControlUI* control = FindControl(banner);
  if (control == nullptr || n < 1) {
    return false;
  }
  const int count = m_nBannerCount.load(std::memory_order_acquire);
  if (count != -1 && n > count) {
    return false;
  }
  const std::wstring path = BannerCacheFolder() + ImageFileName(n);
  if (!FileExists(path)) {
    return false;
  }
  // A file that is no picture leaves the one shown in place.
  if (control->GetManager() == nullptr || !control->GetManager()->GetImage(path)) {
    return false;
  }
  if (ui::COptionUI* dot = VisibleDot(*this, n)) {
    dot->Selected(true, false);
  }
  m_nCurBanner = n;
  control->SetBkImage(path);
  return true;
}

void CDuiFrameWnd::ShowNextBanner() {
  // The images after the one shown, then from the first one round to it: an image that
  // failed to download (or is no picture) is passed over. Without a list the old cache
  // rotates as far as the next number and then from the first.
  const int count = m_nBannerCount.load(std::memory_order_acquire);
  const int span = count > 0 ? count : m_nCurBanner + 1;
  for (int step = 1; step <= span; ++step) {
    if (ShowBannerImage((m_nCurBanner + step - 1) % span + 1, L"banner")) {
      return;
    }
  }
}

void CDuiFrameWnd::JumpToBanner(int index) {
  if (index == m_nCurBanner) {
    return;
  }
  KillTimer(kTimerBanner);
  if (!ShowBannerImage(index, L"banner")) {
    // The clicked dot selects itself once this handler returns; afterwards the dot of the
    // picture still shown takes the selection back.
    m_pUiLink->Post([index](CDuiFrameWnd& wnd) {
      if (ui::COptionUI* shown = VisibleDot(wnd, wnd.m_nCurBanner)) {
        shown->Selected(true, false);
      } else if (ui::COptionUI* clicked = VisibleDot(wnd, index)) {
        clicked->Selected(false, false);
      }
    });
  }
  SetTimer(kTimerBanner, kBannerPeriodMs);
}

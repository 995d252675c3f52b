// The banner carousel through the real window on the kit's test host, against the verified
// HTTPS test server on 127.0.0.1: the Install click starts the worker, the test fires the
// timers, and the painted window shows which picture and which dot are on screen.
#include <gtest/gtest.h>

#include <cairo.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Window/BannerCache.h"
#include "Window/BannerRequests.h"
#include "tests/server/TestServer.h"
#include "tests/support/TempDir.h"
#include "tests/window/BannerWindow.h"
#include "uikit/Option.h"
#include "uikit/test/TestWindowHost.h"

namespace {

namespace fs = std::filesystem;
using banner_test::BannerPng;
using banner_test::BannerWnd;
using banner_test::ColourOf;
using banner_test::ListReply;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;
using testserver::TestServer;

// One window on the test host and one carousel service.
struct Carousel {
  Carousel() : server(TestServer::Tls::kTrusted) {
    banner_test::PrepareEnvironment();
    wnd.InitEnvironment();
    opened = wnd.Create(host, wnd.GetWindowTitle());
    banner_test::PointAt(wnd, server, installDir.str());
    folder = platform::WideToUtf8(wnd.BannerCacheFolder());
    fs::remove_all(folder);  // the work directory lives as long as the test process
    fs::create_directories(folder);
    defaultImage = Banner()->GetBkImage();
  }
  ~Carousel() {
    EXPECT_TRUE(banner_test::WaitForBannerWorkers());
    // Nor may the preparation worker outlive the test's process: its last act is the post
    // that ends the preparation.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (wnd.Preparing() && std::chrono::steady_clock::now() < deadline) {
      host.WaitAndRunPending(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(wnd.Preparing());
  }

  // Serves the list `images` (url path, listed digest) with code 1.
  void List(const std::vector<std::pair<std::string, std::string>>& images) {
    server.Route("/downloader/carousel", testserver::Text(ListReply(1, server, images)));
  }
  // Serves image `n` as a 650 x 290 picture of one colour and returns its digest.
  std::string Image(int n) {
    const std::string png = BannerPng(n);
    server.Route("/img/" + std::to_string(n) + ".png", testserver::Text(png));
    return Md5(png);
  }
  static std::string Md5(const std::string& bytes) {
    TempDir dir;
    WriteFileBytes(dir / "f", bytes);
    return GetFileMd5(platform::Utf8ToWide((dir / "f").string()));
  }
  void Cache(int n, const std::string& bytes) { WriteFileBytes(Cached(n), bytes); }
  fs::path Cached(int n) const { return fs::path(folder) / ("pr_" + std::to_string(n) + ".png"); }

  // The Install click, then timer 13 until the worker has finished.
  bool InstallAndWait() {
    wnd.OnClickInstall();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (host.HasTimer(kTimerBannersReady) && std::chrono::steady_clock::now() < deadline) {
      host.WaitAndRunPending(std::chrono::milliseconds(20));
      host.FireTimer(kTimerBannersReady);
    }
    return !host.HasTimer(kTimerBannersReady);
  }

  ui::CControlUI* Banner() const { return wnd.FindControl(L"banner"); }
  // The number of the cached image on the banner control, 0 for any other picture.
  int Shown() const {
    for (int n = 1; n <= 20; ++n) {
      if (Banner()->GetBkImage() == platform::Utf8ToWide(Cached(n).string())) {
        return n;
      }
    }
    return 0;
  }
  // The colour painted in the middle of the banner.
  std::uint32_t Painted() {
    host.Render();
    const ui::Rect& rc = Banner()->GetPos();
    return host.PixelAt({(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2}) & 0xffffffu;
  }
  std::vector<int> VisibleDots() const {
    std::vector<int> dots;
    if (!wnd.FindControl(L"buttonLayout")->IsVisible()) {
      return dots;
    }
    for (int i = 0; i < 10; ++i) {
      if (wnd.FindControl(L"option_" + std::to_wstring(i))->IsVisible()) {
        dots.push_back(i);
      }
    }
    return dots;
  }
  // "imageIndex" of the dots 0 .. count-1.
  std::vector<std::wstring> DotIndexes(int count) const {
    std::vector<std::wstring> values;
    for (int i = 0; i < count; ++i) {
      const std::wstring* value =
          wnd.FindControl(L"option_" + std::to_wstring(i))->GetCustomAttribute(L"imageIndex");
      values.push_back(value != nullptr ? *value : L"(none)");
    }
    return values;
  }
  // The selected dot, -1 for none.
  int SelectedDot() const {
    for (int i = 0; i < 10; ++i) {
      if (wnd.FindControl<ui::COptionUI>(L"option_" + std::to_wstring(i))->IsSelected()) {
        return i;
      }
    }
    return -1;
  }
  bool Requested(const std::string& path) const {
    for (const auto& request : server.Requests()) {
      if (request.target == path) {
        return true;
      }
    }
    return false;
  }
  std::string Log() const {
    return ReadFileBytes(fs::path(platform::WideToUtf8(wnd.WorkDirectory())) / "Log" /
                         "vexmora_down.log");
  }
  // Files of the cache folder other than the numbered images.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.find(".part") != std::string::npos) {
        names.push_back(name);
      }
    }
    return names;
  }

  TempDir installDir;
  TestServer server;
  ui::TestWindowHost host;
  BannerWnd wnd;
  bool opened = false;
  std::string folder;
  std::wstring defaultImage;
};

TEST(BannerCarousel, ThreeImagesGiveThreeDotsAndRotate) {
  Carousel c;
  ASSERT_TRUE(c.opened);
  c.List({{"/img/1.png", c.Image(1)}, {"/img/2.png", c.Image(2)}, {"/img/3.png", c.Image(3)}});
  ASSERT_TRUE(c.InstallAndWait());

  EXPECT_TRUE(c.Requested("/downloader/carousel?pid=96&lang=English"));
  EXPECT_NE(c.Log().find("get image start."), std::string::npos);
  EXPECT_NE(c.Log().find("get image finished."), std::string::npos);
  EXPECT_EQ(c.VisibleDots(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(c.DotIndexes(3), (std::vector<std::wstring>{L"1", L"2", L"3"}));
  EXPECT_EQ(c.host.Timers(), (std::map<std::uintptr_t, unsigned>{{kTimerBanner, 4000}}));

  for (int expected : {1, 2, 3, 1, 2}) {
    EXPECT_EQ(c.Shown(), expected);
    EXPECT_EQ(c.SelectedDot(), expected - 1) << "image " << expected;
    EXPECT_EQ(c.Painted(), ColourOf(expected)) << "image " << expected;
    c.host.FireTimer(kTimerBanner);
  }
}

TEST(BannerCarousel, ADotClickShowsItsImageAtOnceForAFullPeriod) {
  Carousel c;
  ASSERT_TRUE(c.opened);
  c.List({{"/img/1.png", c.Image(1)}, {"/img/2.png", c.Image(2)}, {"/img/3.png", c.Image(3)}});
  ASSERT_TRUE(c.InstallAndWait());
  ASSERT_EQ(c.Shown(), 1);

  c.host.KillTimer(kTimerBanner);  // the click must start the period again
  ASSERT_TRUE(c.host.Click(L"option_2"));
  EXPECT_EQ(c.Shown(), 3);
  EXPECT_EQ(c.SelectedDot(), 2);
  EXPECT_EQ(c.Painted(), ColourOf(3));
  EXPECT_TRUE(c.host.HasTimer(kTimerBanner));

  c.host.KillTimer(kTimerBanner);
  ASSERT_TRUE(c.host.Click(L"option_2"));  // the image shown: nothing happens
  EXPECT_FALSE(c.host.HasTimer(kTimerBanner));
  EXPECT_EQ(c.Shown(), 3);
}

TEST(BannerCarousel, OneImageGivesNoDotsAndStays) {
  Carousel c;
  ASSERT_TRUE(c.opened);
  c.List({{"/img/1.png", c.Image(1)}});
  ASSERT_TRUE(c.InstallAndWait());
  EXPECT_TRUE(c.VisibleDots().empty());
  for (int tick = 0; tick < 3; ++tick) {
    EXPECT_EQ(c.Shown(), 1);
    EXPECT_EQ(c.Painted(), ColourOf(1));
    c.host.FireTimer(kTimerBanner);
  }
}

TEST(BannerCarousel, TwelveImagesGiveTenDotsAndTheFirstTenInRotation) {
  Carousel c;
  ASSERT_TRUE(c.opened);
  std::vector<std::pair<std::string, std::string>> list;
  for (int n = 1; n <= 12; ++n) {
    list.emplace_back("/img/" + std::to_string(n) + ".png", c.Image(n));
  }
  c.List(list);
  ASSERT_TRUE(c.InstallAndWait());
  EXPECT_EQ(c.VisibleDots(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(c.DotIndexes(10), (std::vector<std::wstring>{L"1", L"2", L"3", L"4", L"5", L"6", L"7",
                                                         L"8", L"9", L"10"}));
  std::vector<int> shown;
  for (int tick = 0; tick < 13; ++tick) {
    shown.push_back(c.Shown());
    c.host.FireTimer(kTimerBanner);
  }
  EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 2, 3}));
  EXPECT_FALSE(c.Requested("/img/11.png"));
}

TEST(BannerCarousel, CachedImagesWithTheListedDigestInAnyCaseAreNotFetchedAgain) {
  Carousel c;
  ASSERT_TRUE(c.opened);
  std::string upper = c.Image(1);
  for (char& ch : upper) {
    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  }
  c.Cache(1, BannerPng(1));
  c.Cache(2, BannerPng(7));  // an older picture under the same number
  c.Cache(3, BannerPng(3));  // listed without a digest
  c.Image(3);
  c.List({{"/img/1.png", upper}, {"/img/2.png", c.Image(2)}, {"/img/3.png", ""}});
  ASSERT_TRUE(c.InstallAndWait());

  EXPECT_FALSE(c.Requested("/img/1.png"));
  EXPECT_TRUE(c.Requested("/img/2.png"));
  EXPECT_TRUE(c.Requested("/img/3.png"));
  EXPECT_EQ(ReadFileBytes(c.Cached(2)), BannerPng(2));
  EXPECT_EQ(c.VisibleDots(), (std::vector<int>{0, 1, 2}));
}

TEST(BannerCarousel, WithoutAUsableListTheOldCacheRotatesWithoutDots) {
  const struct {
    const char* what;
    const char* reply;  // null: the service is down
  } cases[] = {
      {"service down", nullptr},
      {"not JSON", "<html>maintenance</html>"},
      {"code not 1", R"({"code":0,"data":{"list":[{"url":"/img/1.png"}]}})"},
  };
  for (const auto& k : cases) {
    Carousel c;
    ASSERT_TRUE(c.opened);
    for (int n = 1; n <= 3; ++n) {
      c.Cache(n, BannerPng(n));
    }
    if (k.reply == nullptr) {
      c.server.Stop();
    } else {
      c.server.Route("/downloader/carousel", testserver::Text(k.reply));
    }
    ASSERT_TRUE(c.InstallAndWait()) << k.what;
    EXPECT_TRUE(c.VisibleDots().empty()) << k.what;
    std::vector<int> shown;
    for (int tick = 0; tick < 4; ++tick) {
      shown.push_back(c.Shown());
      c.host.FireTimer(kTimerBanner);
    }
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 1})) << k.what;
    EXPECT_FALSE(c.Requested("/img/1.png")) << k.what;
  }
}

TEST(BannerCarousel, AnEmptyListKeepsTheDefaultImage) {
  Carousel c;
  ASSERT_TRUE(c.opened);
  c.Cache(1, BannerPng(1));  // left by an earlier list; the service now lists nothing
  c.List({});
  ASSERT_TRUE(c.InstallAndWait());
  EXPECT_TRUE(c.VisibleDots().empty());
  EXPECT_TRUE(c.host.HasTimer(kTimerBanner));
  const std::uint32_t before = c.Painted();
  EXPECT_NE(before, ColourOf(1));
  for (int tick = 0; tick < 2; ++tick) {
    EXPECT_EQ(c.Banner()->GetBkImage(), c.defaultImage);
    EXPECT_EQ(c.Painted(), before);
    c.host.FireTimer(kTimerBanner);
  }
}

TEST(BannerCarousel, AnImageThatIsNotTheListedOneIsDeletedAndNeverShown) {
  Carousel c;
  ASSERT_TRUE(c.opened);
  const std::string good = c.Image(1);
  c.Image(2);
  const std::string listedFor2 = Carousel::Md5(BannerPng(9));  // the service meant another
  c.Cache(2, BannerPng(8));                                    // an outdated copy, replaced
  c.List({{"/img/1.png", good}, {"/img/2.png", listedFor2}, {"/img/404.png", ""}});
  ASSERT_TRUE(c.InstallAndWait());

  EXPECT_TRUE(fs::exists(c.Cached(1)));
  EXPECT_FALSE(fs::exists(c.Cached(2)));
  EXPECT_FALSE(fs::exists(c.Cached(3)));
  EXPECT_TRUE(c.Leftovers().empty());
  const std::string log = c.Log();
  EXPECT_NE(log.find("image digest mismatch, url["), std::string::npos);
  EXPECT_NE(log.find("download image failed, url[" + c.server.Url("/img/2.png")),
            std::string::npos);
  EXPECT_NE(log.find("download image failed, url[" + c.server.Url("/img/404.png")),
            std::string::npos);
  // Three dots; only the image that is there rotates.
  EXPECT_EQ(c.VisibleDots(), (std::vector<int>{0, 1, 2}));
  for (int tick = 0; tick < 3; ++tick) {
    EXPECT_EQ(c.Shown(), 1);
    c.host.FireTimer(kTimerBanner);
  }
}

// An image that could not be fetched is passed over: the rotation goes on to the images
// after it, and one missing at the start does not keep the default picture up.
TEST(BannerCarousel, TheRotationSkipsImagesThatFailed) {
  struct Case {
    std::vector<int> served;  // of 1, 2, 3; the others answer 404
    std::vector<int> shown;   // at the start and after each tick
  } cases[] = {
      {{1, 3}, {1, 3, 1, 3}},
      {{2, 3}, {2, 3, 2, 3}},
      {{1, 2}, {1, 2, 1, 2}},
  };
  for (const auto& k : cases) {
    Carousel c;
    ASSERT_TRUE(c.opened);
    std::vector<std::pair<std::string, std::string>> list;
    for (int n = 1; n <= 3; ++n) {
      const bool served = std::find(k.served.begin(), k.served.end(), n) != k.served.end();
      list.emplace_back("/img/" + std::to_string(n) + ".png", served ? c.Image(n) : "");
    }
    c.List(list);
    ASSERT_TRUE(c.InstallAndWait());
    EXPECT_EQ(c.VisibleDots(), (std::vector<int>{0, 1, 2}));
    std::vector<int> shown;
    for (std::size_t tick = 0; tick < k.shown.size(); ++tick) {
      shown.push_back(c.Shown());
      c.host.FireTimer(kTimerBanner);
    }
    EXPECT_EQ(shown, k.shown);
  }
}

TEST(BannerCarousel, OversizedRepliesAreRefused) {
  {
    Carousel c;
    ASSERT_TRUE(c.opened);
    c.Cache(1, BannerPng(1));
    testserver::Reply huge = testserver::Text(ListReply(1, c.server, {{"/img/1.png", ""}}) +
                                              std::string(kMaxCarouselReplyBytes, ' '));
    c.server.Route("/downloader/carousel", huge);
    ASSERT_TRUE(c.InstallAndWait());
    EXPECT_NE(c.Log().find("carousel reply larger than 1048576 bytes refused"), std::string::npos);
    EXPECT_FALSE(c.Requested("/img/1.png"));
    EXPECT_EQ(c.Shown(), 1);  // as with the service down: the old cache
  }
  {
    Carousel c;
    ASSERT_TRUE(c.opened);
    c.server.Route("/img/big.png",
                   testserver::Generated(static_cast<std::int64_t>(kMaxBannerImageBytes) + 1));
    c.List({{"/img/1.png", c.Image(1)}, {"/img/big.png", ""}});
    ASSERT_TRUE(c.InstallAndWait());
    EXPECT_NE(c.Log().find("image larger than 8388608 bytes refused"), std::string::npos);
    EXPECT_FALSE(fs::exists(c.Cached(2)));
    EXPECT_TRUE(c.Leftovers().empty());
  }
}

std::string Be32(std::uint32_t v) {
  return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 8), static_cast<char>(v)};
}

// One PNG chunk: length, type, data, CRC.
std::string PngChunk(const std::string& type, const std::string& data) {
  const std::string body = type + data;
  return Be32(static_cast<std::uint32_t>(data.size())) + body +
         Be32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                               static_cast<uInt>(body.size()))));
}

// A PNG of one-bit grey that declares `width` x `height` pixels: a few KiB on the wire,
// width * height * 4 bytes once decoded.
std::string PictureBomb(std::uint32_t width, std::uint32_t height) {
  const std::string rows(static_cast<std::size_t>(height) * (1 + (width + 7) / 8), '\0');
  uLongf packedSize = compressBound(rows.size());
  std::string packed(packedSize, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
            reinterpret_cast<const Bytef*>(rows.data()), rows.size(), 9);
  packed.resize(packedSize);
  return std::string("\x89PNG\r\n\x1a\n", 8) +
         PngChunk("IHDR", Be32(width) + Be32(height) + std::string("\x01\x00\x00\x00\x00", 5)) +
         PngChunk("IDAT", packed) + PngChunk("IEND", "");
}

// How much the peak may grow while the carousel loads: well below one decoded bomb (244 MiB).
// The sanitizers' shadow memory and quarantine add their own share to every allocation.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long kPeakGrowthKb = 192 * 1024;
#else
constexpr long kPeakGrowthKb = 64 * 1024;
#endif

// The process's peak resident memory since the last reset, in KiB.
long PeakKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) {
      return std::stol(line.substr(6));
    }
  }
  return -1;
}

// Pictures that declare far more pixels than a banner has are refused from their header,
// on the worker, before anything is decoded: the window's memory stays where it was.
TEST(BannerCarousel, PictureBombsAreRefusedBeforeTheyAreDecoded) {
  Carousel c;
  ASSERT_TRUE(c.opened);
  const std::string bomb = PictureBomb(8000, 8000);  // 244 MiB decoded
  ASSERT_LT(bomb.size(), 64u * 1024);
  c.server.Route("/img/bomb1.png", testserver::Text(bomb));
  c.server.Route("/img/bomb3.png", testserver::Text(bomb));
  c.List({{"/img/bomb1.png", ""}, {"/img/2.png", c.Image(2)}, {"/img/bomb3.png", ""}});
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
  const long before = PeakKb();
  ASSERT_TRUE(c.InstallAndWait());
  for (int tick = 0; tick < 4; ++tick) {
    c.host.FireTimer(kTimerBanner);
    c.host.Render();
  }
  EXPECT_LT(PeakKb() - before, kPeakGrowthKb);
  EXPECT_FALSE(fs::exists(c.Cached(1)));
  EXPECT_FALSE(fs::exists(c.Cached(3)));
  EXPECT_NE(c.Log().find("image refused (8000 x 8000 pixels"), std::string::npos) << c.Log();
  ASSERT_TRUE(c.host.Click(L"option_1"));
  EXPECT_EQ(c.Painted(), ColourOf(2));
}

// However long the list and however large its pictures, the cache holds at most ten of them
// and kMaxBannerCacheBytes together; pictures the list no longer names are removed.
TEST(BannerCarousel, TheCacheIsBoundedInCountAndSize) {
  Carousel c;
  ASSERT_TRUE(c.opened);
  for (const char* stale : {"pr_11.png", "pr_15.png", "pr_2.png.part-Ab12Cd"}) {
    WriteFileBytes(fs::path(c.folder) / stale, BannerPng(9));
  }
  WriteFileBytes(fs::path(c.folder) / "notes.txt", "kept");
  // Five pictures of 7 MiB each (a padding chunk before the end): the fifth finds no room.
  const std::string png = BannerPng(5);
  const std::string padded = png.substr(0, png.size() - 12) +
                             PngChunk("zzPD", std::string(7u << 20, 'p')) +
                             png.substr(png.size() - 12);
  std::vector<std::pair<std::string, std::string>> list;
  for (int n = 1; n <= 5; ++n) {
    c.server.Route("/img/" + std::to_string(n) + ".png", testserver::Text(padded));
    list.emplace_back("/img/" + std::to_string(n) + ".png", "");
  }
  for (int n = 6; n <= 30; ++n) {
    list.emplace_back("/img/" + std::to_string(n) + ".png", c.Image(n));
  }
  c.List(list);
  ASSERT_TRUE(c.InstallAndWait());

  std::uintmax_t total = 0;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(c.folder)) {
    total += entry.file_size();
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_LE(total, kMaxBannerCacheBytes);
  EXPECT_FALSE(c.Requested("/img/11.png"));
  EXPECT_FALSE(c.Requested("/img/30.png"));
  EXPECT_NE(c.Log().find("carousel list of 30 images: the first 10 are taken."), std::string::npos);
  EXPECT_NE(c.Log().find(" bytes refused, url[" + c.server.Url("/img/5.png")), std::string::npos)
      << c.Log();
  EXPECT_FALSE(fs::exists(c.Cached(5)));
  for (int n = 6; n <= 10; ++n) {
    EXPECT_TRUE(fs::exists(c.Cached(n))) << n;
  }
  EXPECT_EQ(std::count(names.begin(), names.end(), "pr_11.png"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "pr_15.png"), 0);
  EXPECT_TRUE(c.Leftovers().empty());
  EXPECT_EQ(std::count(names.begin(), names.end(), "notes.txt"), 1);
}

TEST(BannerCarousel, AFileThatIsNoPictureLeavesThePictureShown) {
  Carousel c;
  ASSERT_TRUE(c.opened);
  c.server.Route("/img/1.png", testserver::Text("<html>not a picture</html>"));
  c.List({{"/img/1.png", ""}, {"/img/2.png", c.Image(2)}});
  ASSERT_TRUE(c.InstallAndWait());
  // The rotation passes over the first file and stays on the one picture it has.
  for (int tick = 0; tick < 2; ++tick) {
    EXPECT_EQ(c.Shown(), 2);
    EXPECT_EQ(c.Painted(), ColourOf(2));
    c.host.FireTimer(kTimerBanner);
  }
  ASSERT_TRUE(c.host.Click(L"option_0"));  // its picture cannot be shown
  EXPECT_EQ(c.Shown(), 2);
  EXPECT_EQ(c.SelectedDot(), 1);
  EXPECT_EQ(c.Painted(), ColourOf(2));
}

TEST(BannerRequests, DigestsOfFiles) {
  TempDir dir;
  const struct {
    std::string bytes;
    const char* md5;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {std::string(10000, 'a'), "0d0c9c4db6953fee9e03f528cafd7d3e"},  // several blocks
  };
  for (const auto& k : cases) {
    WriteFileBytes(dir / "f", k.bytes);
    EXPECT_EQ(GetFileMd5(platform::Utf8ToWide((dir / "f").string())), k.md5);
  }
  EXPECT_EQ(GetFileMd5(platform::Utf8ToWide((dir / "missing").string())), "");
  EXPECT_EQ(GetFileMd5(platform::Utf8ToWide(dir.str())), "");  // a folder

  EXPECT_TRUE(SameDigest("900150983CD24FB0D6963F7D28E17F72", "900150983cd24fb0d6963f7d28e17f72"));
  EXPECT_FALSE(SameDigest("900150983cd24fb0d6963f7d28e17f7", "900150983cd24fb0d6963f7d28e17f72"));
  EXPECT_FALSE(SameDigest("", ""));
}

}  // namespace

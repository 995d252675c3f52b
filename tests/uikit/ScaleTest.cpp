// A window at scale 2: the kit chooses the skin's pictures drawn at twice the size and draws
// them pixel for pixel, falls back to the single-scale ones, and reads sources and corners
// in the skin's units. The shipped skin has every picture at both sizes.
#include <gtest/gtest.h>

#include <cairo.h>

#include <map>
#include <memory>
#include <string>

#include "platform/ResourceBundle.h"
#include "platform/TextConvert.h"
#include "platform/ZipArchive.h"
#include "tests/support/TempDir.h"
#include "tests/uikit/KitTestWindow.h"
#include "uikit/Image.h"
#include "uikit/PictureScale.h"
#include "uikit/test/TestWindowHost.h"

namespace {

using kit_test::TestWindow;

TEST(PictureScale, NamesAndScales) {
  const struct {
    const wchar_t* name;
    int scale;
    const wchar_t* want;
  } cases[] = {
      {L"img\\logo.png", 2, L"img\\logo@2x.png"}, {L"img/a.b.PNG", 2, L"img/a.b@2x.PNG"},
      {L"img\\logo.png", 1, L"img\\logo.png"},    {L"img.d/noext", 2, L"img.d/noext@2x"},
      {L"img/.hidden", 2, L"img/.hidden@2x"},     {L"logo.png", 3, L"logo@3x.png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ui::ScaledPictureName(c.name, c.scale), c.want) << c.name;
  }
  const std::map<int, int> scales = {{0, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 2}};
  for (const auto& [window, picture] : scales) {
    EXPECT_EQ(ui::PictureScaleFor(window), picture) << window;
  }
}

// A PNG of w x h pixels painted by `paint` (x, y) -> 0xRRGGBB.
template <class Paint>
void WritePng(const std::filesystem::path& path, int w, int h, Paint paint) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + y * cairo_image_surface_get_stride(s));
    for (int x = 0; x < w; ++x) {
      row[x] = 0xff000000u | paint(x, y);
    }
  }
  cairo_surface_mark_dirty(s);
  ASSERT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(s);
}

constexpr std::uint32_t kRed = 0xff0000, kGreen = 0x00ff00, kBlue = 0x0000ff, kYellow = 0xffff00,
                        kBlack = 0x000000, kWhite = 0xffffff;

// A skin of four 20 x 20 controls in a row: "stripes" (red; at 2x one-pixel black and white
// columns), "single" (a picture without a larger form), "part" (the right half of a picture
// through `source`) and "patch" (a nine-patch with a border of one unit).
class ScaledSkin : public ::testing::Test {
 protected:
  struct Window : TestWindow {
    explicit Window(const std::filesystem::path& folder) : TestWindow(L"scaled.xml") {
      SetSkinArchive(ui::SkinArchive::FromFolder(folder.string()));
    }
  };

  void SetUp() override {
    const auto img = dir / "img";
    std::filesystem::create_directories(img);
    testing_support::WriteFileBytes(
        dir / "scaled.xml",
        "<Window size=\"80,20\"><HorizontalLayout>"
        "<Control name=\"stripes\" width=\"20\" bkimage=\"img\\stripes.png\" />"
        "<Control name=\"single\" width=\"20\" bkimage=\"img\\single.png\" />"
        "<Control name=\"part\" width=\"20\" bkimage=\"file='img\\halves.png' source='2,0,4,2'\" />"
        "<Control name=\"patch\" width=\"20\" bkimage=\"file='img\\frame.png' corner='1,1,1,1'\" />"
        "</HorizontalLayout></Window>");
    WritePng(img / "stripes.png", 20, 20, [](int, int) { return kRed; });
    WritePng(img / "stripes@2x.png", 40, 40, [](int x, int) { return x % 2 ? kWhite : kBlack; });
    WritePng(img / "single.png", 20, 20, [](int, int) { return kGreen; });
    WritePng(img / "halves.png", 4, 2, [](int x, int) { return x < 2 ? kRed : kGreen; });
    WritePng(img / "halves@2x.png", 8, 4, [](int x, int) { return x < 4 ? kBlue : kYellow; });
    // A border of one unit (two pixels at 2x) round a centre.
    WritePng(img / "frame.png", 4, 4,
             [](int x, int y) { return x == 0 || y == 0 || x == 3 || y == 3 ? kRed : kGreen; });
    WritePng(img / "frame@2x.png", 8, 8,
             [](int x, int y) { return x < 2 || y < 2 || x > 5 || y > 5 ? kBlue : kYellow; });
    // The folder's files are listed when the skin is opened.
    wnd = std::make_unique<Window>(dir.path());
    ASSERT_TRUE(wnd->Create(host, L"Scaled"));
  }

  // The colour of a pixel of the surface, without alpha.
  std::uint32_t Device(int x, int y) const { return host.DevicePixelAt({x, y}) & 0xffffff; }

  testing_support::TempDir dir;
  ui::TestWindowHost host;
  std::unique_ptr<Window> wnd;
};

TEST_F(ScaledSkin, TheLargerPictureIsDrawnPixelForPixelAtScaleTwo) {
  host.Render();
  EXPECT_EQ(Device(5, 5), kRed);

  host.SetScale(2);
  cairo_surface_t* s = host.Render();
  ASSERT_EQ(cairo_image_surface_get_width(s), 160);
  ASSERT_EQ(cairo_image_surface_get_height(s), 40);
  // Every column of the stripes exactly as drawn: nothing resampled.
  for (int x = 0; x < 40; ++x) {
    for (const int y : {0, 17, 39}) {
      ASSERT_EQ(Device(x, y), x % 2 ? kWhite : kBlack) << x << "," << y;
    }
  }
  // Back at scale 1 the single-scale picture is drawn again.
  host.SetScale(1);
  host.Render();
  EXPECT_EQ(Device(5, 5), kRed);
}

TEST_F(ScaledSkin, SourceCornersAndFallbackCountInUnitsOfTheSkin) {
  const struct {
    int scale;
    int x, y;  // a pixel of the surface
    std::uint32_t want;
    const char* what;
  } cases[] = {
      {1, 30, 10, kGreen, "a picture without a larger form at scale 1"},
      {2, 60, 20, kGreen, "... is drawn at scale 2 from its single size"},
      {1, 50, 10, kGreen, "source: the right half"},
      {2, 100, 20, kYellow, "source: the right half of the larger picture"},
      {2, 80, 20, kYellow, "... without the left half blended in at its edge"},
      {1, 60, 10, kRed, "corner: the border is one pixel"},
      {1, 70, 10, kGreen, "... round the centre"},
      {2, 120, 20, kBlue, "corner at 2x: the border is one unit, two pixels"},
      {2, 121, 20, kBlue, "..."},
      {2, 122, 20, kYellow, "... round the centre, not blended with the border"},
      {2, 140, 20, kYellow, "..."},
      {2, 158, 20, kBlue, "... and the far border"},
      {2, 159, 20, kBlue, "..."},
  };
  for (const auto& c : cases) {
    host.SetScale(c.scale);
    host.Render();
    EXPECT_EQ(Device(c.x, c.y), c.want) << c.what << " (scale " << c.scale << ")";
  }
}

// The shipped skin: every picture has a larger form of exactly twice its size.
TEST(ShippedSkin, EveryPictureComesAtTwiceItsSize) {
  const auto zip = platform::LoadOwnResource(platform::kResTypeZip, 104);
  ASSERT_FALSE(zip.empty());
  std::map<std::string, ui::Size> sizes;
  std::string error;
  ASSERT_TRUE(platform::ForEachZipEntry(
      zip,
      [&sizes](const std::string& name, std::vector<std::uint8_t>& bytes, std::string&) {
        if (name.ends_with(".png")) {
          const auto size = ui::Image::PngSize(bytes);
          sizes[name] = size.value_or(ui::Size{-1, -1});
        }
        return true;
      },
      error))
      << error;
  int pictures = 0;
  for (const auto& [name, size] : sizes) {
    if (name.ends_with("@2x.png")) {
      const std::string single = name.substr(0, name.size() - 7) + ".png";
      EXPECT_TRUE(sizes.count(single)) << name << " has no single-scale picture";
      continue;
    }
    ++pictures;
    const std::string larger =
        platform::WideToUtf8(ui::ScaledPictureName(platform::Utf8ToWide(name), 2));
    const auto it = sizes.find(larger);
    ASSERT_NE(it, sizes.end()) << name << " has no " << larger;
    EXPECT_EQ(it->second, (ui::Size{size.cx * 2, size.cy * 2})) << larger;
  }
  EXPECT_GT(pictures, 0);
}

}  // namespace

// Painting off screen: the pixels show the colour markup, the progress value, the state
// images; the pictures of the pages are kept for people to look at.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include <cairo.h>
#include "tests/uikit/KitTestWindow.h"
#include "uikit/Button.h"
#include "uikit/Container.h"
#include "uikit/Image.h"
#include "uikit/Label.h"
#include "uikit/Option.h"
#include "uikit/Progress.h"
#include "uikit/test/TestWindowHost.h"

namespace {

using kit_test::TestWindow;
using ui::Rect;

// Compares only the red, green and blue bytes (shifts 16, 8 and 0), each within `tolerance`, and
// ignores alpha. For example, 0xFF9A66FF against 0xFF9966FF with tolerance 24 differs by 1 in red,
// so it passes.
bool Near(std::uint32_t argb, std::uint32_t want, int tolerance) {
  for (int shift : {16, 8, 0}) {
    const int a = static_cast<int>((argb >> shift) & 0xff);
    const int b = static_cast<int>((want >> shift) & 0xff);
    if (std::abs(a - b) > tolerance) {
      return false;
    }
  }
  return true;
}

// How many pixels of `rect` are close to `colour`.
int CountNear(const ui::TestWindowHost& host, const Rect& rect, std::uint32_t colour,
              int tolerance) {
  // The rectangle is half-open: left and top are counted, right and bottom are not, so an empty
  // rectangle gives 0.
  int n = 0;
  for (int y = rect.top; y < rect.bottom; ++y) {
    for (int x = rect.left; x < rect.right; ++x) {
      n += Near(host.PixelAt({x, y}), colour, tolerance) ? 1 : 0;
    }
  }
  return n;
}

// A pixel of a skin image, un-premultiplied like PixelAt.
std::uint32_t ImagePixel(const wchar_t* name, ui::Point pt) {
  std::ifstream in(
      std::string(VEXMORA_SOURCE_DIR "/skin/img/") + std::string(name, name + wcslen(name)),
      std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  auto image = ui::Image::FromPng(bytes);
  if (!image) {
    return 0;
  }
  cairo_surface_t* s = image->Surface();
  // Cairo image rows are `stride` bytes apart, and the stride can be wider than width times 4. So
  // the row is found by its byte offset before pixels are indexed as 32-bit words.
  const auto* row = reinterpret_cast<const std::uint32_t*>(
      cairo_image_surface_get_data(s) + pt.y * cairo_image_surface_get_stride(s));
  const std::uint32_t p = row[pt.x];
  const std::uint32_t a = p >> 24;
  // Fully transparent and fully opaque pixels read the same premultiplied or not, so they are
  // returned unchanged; skipping a == 0 also avoids a division by zero below.
  if (a == 0 || a == 255) {
    return p;
  }
  // Undoes premultiplication per channel as value * 255 / a, capped at 255. For example, a = 128
  // with a stored red of 64 gives 64 * 255 / 128 = 127.
  auto channel = [&](int shift) {
    return std::min<std::uint32_t>(255, ((p >> shift) & 0xff) * 255 / a) << shift;
  };
  return (a << 24) | channel(16) | channel(8) | channel(0);
}

class Paint : public ::testing::Test {
 protected:
  // Every Paint test starts from duilib.xml built on the off-screen host; a failed Create stops
  // the test before it touches any control.
  void SetUp() override { ASSERT_TRUE(wnd.Create(host, L"Setup")); }
  ui::TestWindowHost host;
  TestWindow wnd{L"duilib.xml"};
};

TEST_F(Paint, TheColourMarkupPaintsTheLinkInItsColour) {
  auto* licence = wnd.FindControl<ui::CLabelUI>(L"btn_lisence");
  ASSERT_NE(licence, nullptr);
  licence->SetText(L"I've read and agreed to {c #9966FF}Vexmora License Agreement{/c}");
  host.Render();
  const Rect r = licence->GetPos();
  const std::uint32_t link = 0xFF9966FF;
  // A tolerance of 24 per channel takes in antialiased glyph edges, and more than 40 matching
  // pixels means glyph bodies were drawn in the run's colour.
  const int linkPixels = CountNear(host, r, link, 24);
  EXPECT_GT(linkPixels, 40) << "the link is not painted in its colour";
  // The link follows the plain words: its pixels lie in the right part of the text.
  const Rect leftPart{r.left, r.top, r.left + 60, r.bottom};
  // The left 60 pixels hold only the plain words, so no pixel there may come near the link colour.
  EXPECT_EQ(CountNear(host, leftPart, link, 24), 0);
  EXPECT_GT(CountNear(host, leftPart, 0xFFFFFFFF, 40), 10) << "plain words are white";

  // Without showhtml the tags are text, and nothing is violet.
  licence->SetShowHtml(false);
  // With the markup off, the tags and the code are drawn as ordinary characters in the label's own
  // colour, so nothing in the whole label may match.
  host.Render();
  EXPECT_EQ(CountNear(host, r, link, 24), 0);
}

TEST_F(Paint, TheProgressForeImageIsCutAtTheValue) {
  // The progress bar is on page 1 of the tab layout "switch".
  ASSERT_TRUE(wnd.FindControl<ui::CTabLayoutUI>(L"switch")->SelectItem(1));
  auto* bar = wnd.FindControl<ui::CProgressUI>(L"progress_download");
  const struct { int value; } cases[] = {{0}, {30}, {75}, {100}};
  for (const auto& c : cases) {
    bar->SetValue(c.value);
    host.Render();
    const Rect r = bar->GetPos();
    const int y = r.top + 3;
    // The fill ends at value percent of the width, in integer arithmetic. For example, a bar
    // spanning 50 to 485 at value 30 gives 50 + 435 * 30 / 100 = 180.
    const int fillEnd = r.left + r.Width() * c.value / 100;
    // Sample away from the rounded ends and the cut.
    for (int x = r.left + 4; x < r.right - 4; x += 7) {
      // Samples within 2 pixels of the cut are skipped, because the edge there may be blended.
      if (std::abs(x - fillEnd) < 3) {
        continue;
      }
      const bool filled = x < fillEnd;
      const bool track = Near(host.PixelAt({x, y}), 0xFFC3DBFF, 6);
      // Each sample must be exactly one of these: left of the cut it must not be track-coloured,
      // and right of it it must be. At 0 every sample is track, and at 100 none is.
      EXPECT_NE(filled, track) << "value " << c.value << " at x " << x;
    }
  }
}

TEST_F(Paint, StateImagesFollowHotAndDisabled) {
  auto* install = wnd.FindControl<ui::CButtonUI>(L"btn_install");
  // Clearing the text keeps glyphs off the probe, so the pixel shows only the state image.
  install->SetText(L"");
  host.Render();
  const Rect r = install->GetPos();
  // A point inside the pill, clear of the text.
  const ui::Point probe{r.left + 20, r.top + 30};
  const ui::Point inImage{20, 30};
  // An exact match holds only if the image is drawn at its own size from the control's top left,
  // since the same offset (20, 30) is read in both.
  EXPECT_EQ(host.PixelAt(probe), ImagePixel(L"button_normal.png", inImage));
  ASSERT_TRUE(host.Hover(L"btn_install"));
  host.Render();
  EXPECT_EQ(host.PixelAt(probe), ImagePixel(L"button_hover.png", inImage));
  // The button is still hovered here, so the disabled image has to take precedence over the hot
  // one.
  install->SetEnabled(false);
  host.Render();
  EXPECT_EQ(host.PixelAt(probe), ImagePixel(L"button_disable.png", inImage));
}

TEST_F(Paint, AnImageFileOnDiskIsReloadedWhenItChanges) {
  // The carousel rewrites its cached files; the window must show the new picture.
  const auto dir = kit_test::ArtefactDir();
  const std::string path = (dir / "swap.png").string();
  // Each call writes a 4 x 4 PNG of one opaque colour to the same path.
  auto write = [&](double r, double g, double b) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_paint(cr);
    cairo_destroy(cr);
    ASSERT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);
  };
  ASSERT_TRUE(wnd.FindControl<ui::CTabLayoutUI>(L"switch")->SelectItem(1));
  auto* banner = wnd.FindControl(L"banner");
  write(1, 0, 0);
  // Each char of the path is widened as it stands, and the absolute path is given as the
  // background image.
  banner->SetBkImage(std::wstring(path.begin(), path.end()));
  host.Render();
  // A picture of a single colour paints that colour at (100, 100) however it is scaled, because
  // the point lies inside the banner.
  EXPECT_EQ(host.PixelAt({100, 100}), 0xFFFF0000u);
  write(0, 0, 1);
  // A different size makes the change visible even within one timestamp tick.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 5, 5);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0, 0, 1);
  cairo_paint(cr);
  cairo_destroy(cr);
  ASSERT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(s);
  // Nothing sets the background image again before this render, so blue means the kit noticed that
  // the file on disk had changed.
  host.Render();
  EXPECT_EQ(host.PixelAt({100, 100}), 0xFF0000FFu);
}

// The pages as pictures, kept under the build tree's artefacts/uikit/.
TEST(PaintPictures, PagesAreWrittenAsPng) {
  // Each direction gets its own host and window, so the right-to-left pass starts clean.
  for (const bool rtl : {false, true}) {
    ui::TestWindowHost host;
    TestWindow wnd(rtl ? L"duilib_rtl.xml" : L"duilib.xml");
    ASSERT_TRUE(wnd.Create(host, L"Setup"));
    wnd.FindControl<ui::CCheckBoxUI>(L"chk_agree")->SetCheck(true);
    const std::string suffix = rtl ? "_rtl" : "";
    const auto dir = kit_test::ArtefactDir();
    EXPECT_TRUE(host.SavePng((dir / ("home" + suffix + ".png")).string()));
    wnd.FindControl<ui::CCheckBoxUI>(L"chk_fold")->SetCheck(true);
    wnd.FindControl(L"bottomLayout")->SetVisible(true);
    wnd.FindControl(L"edit_path")->SetText(L"/opt/Vexmora Voxalune");
    // The height 435 is 360 plus the 75-pixel path panel, which shows the panel in full.
    wnd.ResizeClient({650, 435});
    EXPECT_TRUE(host.SavePng((dir / ("home_panel" + suffix + ".png")).string()));
    wnd.FindControl<ui::CCheckBoxUI>(L"chk_fold")->SetCheck(false);
    wnd.FindControl(L"bottomLayout")->SetVisible(false);
    // The panel is hidden and the client returns to 360 before page 1 is drawn.
    wnd.ResizeClient({650, 360});
    ASSERT_TRUE(wnd.FindControl<ui::CTabLayoutUI>(L"switch")->SelectItem(1));
    wnd.FindControl(L"buttonLayout")->SetVisible(true);
    // Only dots 0 to 2 stay visible.
    for (int i = 3; i < 10; ++i) {
      wnd.FindControl((L"option_" + std::to_wstring(i)).c_str())->SetVisible(false);
    }
    wnd.FindControl<ui::COptionUI>(L"option_0")->Selected(true, false);
    wnd.FindControl<ui::CProgressUI>(L"progress_download")->SetValue(rtl ? 58 : 42);
    wnd.FindControl(L"label_progress")->SetText(L"42 %");
    EXPECT_TRUE(host.SavePng((dir / ("banner" + suffix + ".png")).string()));
  }
}

}  // namespace

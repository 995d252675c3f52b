// Shared by the carousel tests: the real window with the engines it does not need kept
// out, generated banner pictures, and the carousel service's reply.
#pragma once

#include <cairo.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Window/DuiFrameWnd.h"
#include "platform/TextConvert.h"
#include "platform/http/HttpEnvironment.h"
#include "tests/server/TestServer.h"
#include "uikit/Edit.h"

namespace banner_test {

// The real window and carousel; the download, analytics, browser and the search for the
// installer's process (other runs on this machine) stay out.
class BannerWnd : public CDuiFrameWnd {
 public:
  bool StartDownloadThread(const std::wstring&, const std::wstring&) override { return true; }
  void StopHttpDownload() override {}
  void SendAnalyticsEvent(AnalyticsEventKind) override {}
  void StartAnalytics() override {}
  void KillSilentInstallProcess() override {}
  bool ShellOpen(const std::wstring&) override { return true; }
  // The Install click also starts the download's preparation (size query, redirect lookup)
  // on a worker of its own; it ends by posting its result to the window.
  bool Preparing() const { return m_bPreparingDownload; }
};

// The colour 0xRRGGBB of banner picture `n`.
inline std::uint32_t ColourOf(int n) {
  static const std::uint32_t kColours[] = {0x000000, 0xd03030, 0x30a040, 0x3050d0, 0xe0c020,
                                           0x9040c0, 0x20b0b0, 0xe07020, 0x808080, 0x602010,
                                           0x106020, 0x102060, 0xf0a0c0};
  return kColours[static_cast<std::size_t>(n) % std::size(kColours)];
}

// A 650 x 290 PNG of one colour.
inline std::string BannerPng(int n) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 650, 290);
  cairo_t* cr = cairo_create(surface);
  const std::uint32_t c = ColourOf(n);
  cairo_set_source_rgb(cr, ((c >> 16) & 0xff) / 255.0, ((c >> 8) & 0xff) / 255.0,
                       (c & 0xff) / 255.0);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::string png;
  cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  cairo_surface_destroy(surface);
  return png;
}

// {"code":code,"message":"ok","data":{"list":[{"url":...,"md5":...}, ...]}}; an empty
// digest leaves "md5" out.
inline std::string ListReply(int code, const testserver::TestServer& server,
                             const std::vector<std::pair<std::string, std::string>>& images) {
  std::string list;
  for (const auto& [path, md5] : images) {
    list += list.empty() ? "" : ",";
    list += R"({"url":")" + server.Url(path) + "\"";
    if (!md5.empty()) {
      list += R"(,"md5":")" + md5 + "\"";
    }
    list += "}";
  }
  return R"({"code":)" + std::to_string(code) + R"(,"message":"ok","data":{"list":[)" + list +
         "]}}";
}

// Waits (up to 30 s) until no carousel worker runs: none may outlive the test's process.
inline bool WaitForBannerWorkers() {
  for (int i = 0; i < 3000 && CDuiFrameWnd::RunningBannerWorkers() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return CDuiFrameWnd::RunningBannerWorkers() == 0;
}

// English, no session bus, the test CA trusted.
inline void PrepareEnvironment() {
  ::setenv("LANGUAGE", "en_US", 1);
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::unsetenv("XDG_RUNTIME_DIR");
  platform::http::SetDefaultExtraCaFile(testserver::TestServer::CaFile());
}

// Every address of the window at `server`, the install path at `installDir`.
inline void PointAt(CDuiFrameWnd& wnd, const testserver::TestServer& server,
                    const std::string& installDir) {
  wnd.SetDownloadUrl(platform::Utf8ToWide(server.Url("/setup.exe")));
  wnd.SetCarouselUrl(platform::Utf8ToWide(server.Url("/downloader/carousel?pid=96&lang=English")));
  wnd.SetDiskFreeQuery([](const std::wstring&, std::uint64_t& freeMB) {
    freeMB = 1u << 20;
    return true;
  });
  wnd.FindControl<ui::CEditUI>(L"edit_path")->SetText(platform::Utf8ToWide(installDir));
}

}  // namespace banner_test

/*
 * A window host for tests with no window system behind it. Creating it attaches one client, marks
 * it dirty whenever it asks for a repaint and pushes the scale to it. Posted tasks wait in a
 * mutex-guarded queue until RunPending or WaitAndRunPending runs them. Timers are only recorded,
 * and the test fires them. Message boxes and the folder chooser answer from queues that the test
 * fills in advance, and every box is recorded. Clicks, keys and close requests go straight to the
 * paint manager or client and then drain the queue. Render paints into a Cairo image that PixelAt
 * and SavePng read.
 */
#include "uikit/test/TestWindowHost.h"

#include <cairo.h>

#include "uikit/CairoPainter.h"
#include "uikit/PaintManager.h"

namespace ui {
namespace {

// The host's own words, for buttons the window gave none.
const wchar_t* OwnButtonWord(int answer) {
  switch (answer) {
    case IDCANCEL:
      return L"Cancel";
    case IDABORT:
      return L"Abort";
    case IDRETRY:
      return L"Retry";
    case IDIGNORE:
      return L"Ignore";
    case IDYES:
      return L"Yes";
    case IDNO:
      return L"No";
    default:
      return L"OK";
  }
}

}  // namespace

TestWindowHost::TestWindowHost() = default;

TestWindowHost::~TestWindowHost() {
  DestroyNativeWindow();
  if (m_surface != nullptr) {
    cairo_surface_destroy(m_surface);
  }
}

bool TestWindowHost::CreateNativeWindow(IHostClient& client, const std::wstring& title,
                                        Size clientSize) {
  // Only one client at a time. A second create fails until DestroyNativeWindow detaches the first.
  if (m_client != nullptr) {
    return false;
  }
  m_client = &client;
  m_title = title;
  m_size = clientSize;
  client.GetPaintManager().SetInvalidateHandler([this] { m_dirty = true; });
  client.GetPaintManager().SetScale(m_scale);
  return true;
}

void TestWindowHost::DestroyNativeWindow() {
  if (m_client == nullptr) {
    return;
  }
  // m_client is cleared before OnHostDestroyed, so calls the client makes back into the host
  // during teardown find no window and do nothing. Queued timers and tasks are dropped with it.
  IHostClient* client = m_client;
  m_client = nullptr;
  m_timers.clear();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tasks.clear();
  }
  client->OnHostDestroyed();
}

void TestWindowHost::RunModal() {
  m_visible = true;
  // Drains posted tasks until the queue is empty or a task destroys the window. It does not wait
  // for tasks posted later from other threads.
  while (m_client != nullptr && RunPending() > 0) {
  }
}

void TestWindowHost::ResizeClient(Size size) {
  m_size = size;
  if (m_client != nullptr) {
    m_client->GetPaintManager().SetClientSize(size);
  }
}

void TestWindowHost::SetTimer(std::uintptr_t id, unsigned elapseMs) {
  if (m_client != nullptr) {
    // Only the interval is stored and nothing fires by itself. Setting an id again replaces its
    // interval, and timers set without a window are ignored.
    m_timers[id] = elapseMs;
  }
}

void TestWindowHost::KillTimer(std::uintptr_t id) {
  m_timers.erase(id);
}

bool TestWindowHost::FireTimer(std::uintptr_t id) {
  if (m_client == nullptr || !HasTimer(id)) {
    return false;
  }
  m_client->OnHostTimer(id);
  return true;
}

// May be called from any thread. The notify wakes a WaitAndRunPending that is waiting.
void TestWindowHost::Post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tasks.push_back(std::move(task));
  }
  m_posted.notify_all();
}

int TestWindowHost::RunPending() {
  int ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // Each task is taken under the lock but run outside it, so a task can Post more work and
      // that work runs in the same call. Destroying the window stops the loop and leaves the
      // remaining tasks queued.
      if (m_tasks.empty() || m_client == nullptr) {
        return ran;
      }
      task = std::move(m_tasks.front());
      m_tasks.pop_front();
    }
    task();
    ++ran;
  }
}

int TestWindowHost::WaitAndRunPending(std::chrono::milliseconds timeout) {
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Waits up to the timeout for a task to arrive. When none arrives, RunPending returns 0.
    m_posted.wait_for(lock, timeout, [this] { return !m_tasks.empty(); });
  }
  return RunPending();
}

void TestWindowHost::QueueMessageBoxAnswer(int answer, std::function<void()> onOpen) {
  m_answers.emplace_back(answer, std::move(onOpen));
}

int TestWindowHost::MessageBox(const std::wstring& text, const std::wstring& caption, unsigned type,
                               const MessageBoxButtonTexts& buttons) {
  // With nothing queued, the box gets the answer that dismissing it would give. Queued answers are
  // used in order, one per box.
  int answer = MessageBoxDismissAnswer(type);
  std::function<void()> onOpen;
  if (!m_answers.empty()) {
    answer = m_answers.front().first;
    onOpen = std::move(m_answers.front().second);
    m_answers.pop_front();
  }
  std::vector<std::wstring> words;
  for (const int id : MessageBoxAnswers(type)) {
    const auto given = buttons.find(id);
    // A button text the window supplies wins unless it is empty. Otherwise the host's own word is
    // used, and any id without a case there reads "OK".
    words.push_back(given != buttons.end() && !given->second.empty() ? given->second
                                                                     : OwnButtonWord(id));
  }
  m_boxes.push_back({text, caption, type, answer, std::move(words)});
  // onOpen runs while the box counts as open, after it is recorded in m_boxes and before the
  // answer returns.
  if (onOpen) {
    onOpen();
  }
  return answer;
}

void TestWindowHost::QueueFolderAnswer(std::optional<std::wstring> folder) {
  m_folders.push_back(std::move(folder));
}

bool TestWindowHost::BrowseForFolder(const std::wstring&, std::wstring& folder) {
  ++m_folderDialogs;
  // An empty queue or a queued empty optional both count as a cancel, which leaves folder
  // untouched. Each call counts as an opened dialog either way.
  if (m_folders.empty()) {
    return false;
  }
  auto answer = std::move(m_folders.front());
  m_folders.pop_front();
  if (!answer) {
    return false;
  }
  folder = *answer;
  return true;
}

void TestWindowHost::MouseMove(Point pt) {
  if (m_client != nullptr) {
    m_client->GetPaintManager().OnMouseMove(pt);
  }
}

void TestWindowHost::ClickAt(Point pt) {
  if (m_client == nullptr) {
    return;
  }
  CPaintManagerUI& pm = m_client->GetPaintManager();
  // The move comes first so hover state matches the pointer. A press on a caption area starts a
  // window drag instead of a click.
  pm.OnMouseMove(pt);
  if (pm.IsCaptionAt(pt)) {
    BeginMoveDrag(pt);
  } else {
    pm.OnButtonDown(pt);
    // Checked again because the button-down handler may have destroyed the window.
    if (m_client != nullptr) {
      m_client->GetPaintManager().OnButtonUp(pt);
    }
  }
  RunPending();
}

CControlUI* TestWindowHost::Find(std::wstring_view name) const {
  return m_client != nullptr ? m_client->GetPaintManager().FindControl(name) : nullptr;
}

bool TestWindowHost::Click(std::wstring_view name) {
  CControlUI* control = Find(name);
  if (control == nullptr || !control->IsVisible()) {
    return false;
  }
  // The layout is updated before the position is read, so the click lands on the control's current
  // centre.
  m_client->GetPaintManager().UpdateLayout();
  ClickAt(control->GetPos().Center());
  return true;
}

bool TestWindowHost::Hover(std::wstring_view name) {
  CControlUI* control = Find(name);
  if (control == nullptr || !control->IsVisible()) {
    return false;
  }
  m_client->GetPaintManager().UpdateLayout();
  MouseMove(control->GetPos().Center());
  return true;
}

void TestWindowHost::PressKey(unsigned key, bool shift) {
  if (m_client != nullptr) {
    m_client->OnHostKey(key, shift);
    RunPending();
  }
}

void TestWindowHost::RequestClose() {
  if (m_client != nullptr) {
    m_client->OnHostClose(0);
    RunPending();
  }
}

void TestWindowHost::SetScale(int scale) {
  // Clamped to at least 1, so a scale of 0 or less paints at 1.
  m_scale = std::max(1, scale);
  if (m_client != nullptr) {
    m_client->GetPaintManager().SetScale(m_scale);
  }
}

cairo_surface_t* TestWindowHost::Render() {
  // Device pixels equal skin units times scale. For example, a 400x300 client at scale 2 gives an
  // 800x600 surface, which is recreated only when that size changes.
  const int w = m_size.cx * m_scale;
  const int h = m_size.cy * m_scale;
  if (m_surface == nullptr || cairo_image_surface_get_width(m_surface) != w ||
      cairo_image_surface_get_height(m_surface) != h) {
    if (m_surface != nullptr) {
      cairo_surface_destroy(m_surface);
    }
    m_surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  }
  // The window's device scale, as a GTK window's surface has it: the kit paints in units
  // of the skin, Cairo draws them at full density.
  cairo_surface_set_device_scale(m_surface, m_scale, m_scale);
  cairo_t* cr = cairo_create(m_surface);
  // The surface is cleared to transparent before the client paints with OVER, so nothing from the
  // previous frame shows through.
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  if (m_client != nullptr) {
    CPaintManagerUI& pm = m_client->GetPaintManager();
    CairoPainter painter(cr, pm.GetTextLanguage());
    pm.Paint(painter, {0, 0, m_size.cx, m_size.cy});
  }
  cairo_destroy(cr);
  cairo_surface_flush(m_surface);
  m_dirty = false;
  return m_surface;
}

std::uint32_t TestWindowHost::PixelAt(Point pt) const {
  // Maps skin units to device pixels. At scale 2, the point (10,5) reads device pixel (20,10).
  return DevicePixelAt({pt.x * m_scale, pt.y * m_scale});
}

std::uint32_t TestWindowHost::DevicePixelAt(Point pt) const {
  if (m_surface == nullptr || pt.x < 0 || pt.y < 0 ||
      pt.x >= cairo_image_surface_get_width(m_surface) ||
      pt.y >= cairo_image_surface_get_height(m_surface)) {
    // Points outside the surface, or any point before the first Render, read as 0, the same as a
    // fully transparent pixel.
    return 0;
  }
  const unsigned char* data = cairo_image_surface_get_data(m_surface);
  const int stride = cairo_image_surface_get_stride(m_surface);
  const auto* row = reinterpret_cast<const std::uint32_t*>(data + pt.y * stride);
  // Premultiplied in the surface; un-premultiply for the caller.
  const std::uint32_t p = row[pt.x];
  const std::uint32_t a = p >> 24;
  if (a == 0 || a == 255) {
    return p;
  }
  auto channel = [&](int shift) {
    // Each colour channel is divided by alpha and capped at 255. For example, with alpha 128 a
    // stored 64 becomes 64*255/128 = 127.
    return std::min<std::uint32_t>(255, ((p >> shift) & 0xff) * 255 / a) << shift;
  };
  return (a << 24) | channel(16) | channel(8) | channel(0);
}

bool TestWindowHost::SavePng(const std::string& path) {
  // Renders a fresh frame before writing, so the file shows the current state even when nothing
  // has marked the host dirty.
  return cairo_surface_write_to_png(Render(), path.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace ui

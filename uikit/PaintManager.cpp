/*
 * Runs one window's control tree. Layout is brought up to date lazily before painting and hit
 * tests. Host input is turned into events on the hover, capture and focus controls, and the
 * manager clears these pointers whenever the subtree they point into goes away. Images are cached
 * per name, keyed on picture scale and, for disk files, on a file stamp. Notifications and filters
 * go to snapshots of their lists, so receivers may register or unregister while they run.
 */
#include "uikit/PaintManager.h"

#include <sys/stat.h>

#include <algorithm>

#include "log/Log.h"
#include "platform/SafeFiles.h"
#include "platform/TextConvert.h"
#include "uikit/Container.h"
#include "uikit/Option.h"
#include "uikit/PictureScale.h"
#include "uikit/ReadingOrder.h"
#include "uikit/SkinArchive.h"

namespace ui {
namespace {

// Pre-order walk of the whole tree, hidden controls included, so the results follow tree order.
void CollectOptions(CControlUI* control, std::wstring_view group, std::vector<COptionUI*>& out) {
  if (auto* option = dynamic_cast<COptionUI*>(control)) {
    if (option->GetGroup() == group) {
      out.push_back(option);
    }
  }
  if (auto* container = dynamic_cast<CContainerUI*>(control)) {
    for (int i = 0; i < container->GetCount(); ++i) {
      CollectOptions(container->GetItemAt(i), group, out);
    }
  }
}

// A file larger than this is no picture of a window.
constexpr long long kMaxImageFileBytes = 16LL << 20;

// The modification time (ns) and size of a file; size -1 when it cannot be seen.
void FileStamp(const std::wstring& name, long long& mtime, long long& size) {
  // When stat fails the outputs stay untouched, which is why callers start size at -1. A file
  // stamped at 10 s and 5 ns gives an mtime of 10000000005.
  struct stat st {};
  if (::stat(platform::WideToUtf8(name).c_str(), &st) == 0) {
    mtime = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    size = static_cast<long long>(st.st_size);
  }
}

}  // namespace

CPaintManagerUI::CPaintManagerUI() = default;

CPaintManagerUI::~CPaintManagerUI() {
  // Controls may call back into the manager while they go; make sure they find nothing.
  m_pHover = m_pCapture = m_pFocus = nullptr;
  m_notifiers.clear();
  m_root.reset();
}

void CPaintManagerUI::SetSkin(std::shared_ptr<const SkinArchive> skin) {
  m_skin = std::move(skin);
  // Cached entries may come from the old skin. Names already logged as missing stay logged.
  m_images.clear();
}

std::shared_ptr<const Image> CPaintManagerUI::GetImage(const std::wstring& name) {
  if (name.empty()) {
    return nullptr;
  }
  const bool onDisk = name.front() == L'/';
  const int scale = onDisk ? 1 : PictureScaleFor(m_scale);
  long long mtime = 0;
  long long size = -1;
  if (onDisk) {
    FileStamp(name, mtime, size);
  }
  auto it = m_images.find(name);
  // A disk entry is reused only while its mtime and size still match. A skin entry is reused only
  // while the picture scale it was chosen for is unchanged.
  if (it != m_images.end() && it->second.scale == scale &&
      (!onDisk || (it->second.mtime == mtime && it->second.size == size))) {
    return it->second.image;
  }
  std::shared_ptr<const Image> image;
  if (onDisk) {
    std::string bytes;
    // The stat size is checked before anything is read, so a large file is never loaded.
    if (size >= 0 && size <= kMaxImageFileBytes &&
        platform::ReadRegularFile(platform::WideToUtf8(name),
                                  static_cast<std::size_t>(kMaxImageFileBytes),
                                  bytes) == platform::ReadLimited::kOk) {
      image = Image::FromPng(
          std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }
  } else if (m_skin) {
    // The larger picture where the skin has a readable one, else the picture itself.
    if (scale > 1) {
      // Falls back to the plain name below when the scaled picture is missing or unreadable.
      if (const auto bytes = m_skin->Read(ScaledPictureName(name, scale))) {
        image = Image::FromPng(*bytes, Image::kMaxPixels, scale);
      }
    }
    if (!image) {
      if (const auto bytes = m_skin->Read(name)) {
        image = Image::FromPng(*bytes);
      }
    }
  }
  // emplace succeeds only on the first failure for a name, so the log line appears once per
  // manager.
  if (!image && m_missingLogged.emplace(name, true).second) {
    LOG_INFO_W(L"ui: image [%ls] is missing or unreadable", name.c_str());
  }
  // Failures are cached too, as a null image. A skin name is not retried until the skin or the
  // picture scale changes; a disk name is retried once its stamp changes.
  m_images[name] = CachedImage{image, mtime, size, scale};
  return image;
}

void CPaintManagerUI::AddImage(const std::wstring& name, std::shared_ptr<const Image> image) {
  long long mtime = 0;
  long long size = -1;
  if (!name.empty() && name.front() == L'/' && image) {
    // The stamp is taken now, so a later change to the file makes GetImage decode it again. The
    // entry keeps the default scale of 1, which is what GetImage expects for disk files.
    FileStamp(name, mtime, size);
    m_images[name] = CachedImage{std::move(image), mtime, size};
  }
}

void CPaintManagerUI::SetScale(int scale) {
  // Scales below 1 become 1. The cache is kept, because GetImage compares each entry's scale
  // itself.
  scale = std::max(1, scale);
  if (scale == m_scale) {
    return;
  }
  m_scale = scale;
  RequestRedraw();
}

void CPaintManagerUI::AddFont(int id, FontSpec font, bool isDefault) {
  if (isDefault) {
    // The copy is made before the move below empties font.
    m_defaultFont = font;
  }
  m_fonts[id] = std::move(font);
  RequestRedraw();
}

FontSpec CPaintManagerUI::GetFont(int id) const {
  auto it = m_fonts.find(id);
  return it == m_fonts.end() ? m_defaultFont : it->second;
}

void CPaintManagerUI::SetTextLanguage(std::string tag) {
  m_textLanguage = std::move(tag);
  RequestRedraw();
}

void CPaintManagerUI::AttachRoot(std::unique_ptr<CControlUI> root) {
  // These pointers may point into the old tree, which the assignment below destroys.
  m_pHover = m_pCapture = m_pFocus = nullptr;
  m_root = std::move(root);
  if (m_root) {
    m_root->SetOwner(this, nullptr);
  }
  NeedUpdate();
}

CControlUI* CPaintManagerUI::FindControl(std::wstring_view name) const {
  if (!m_root || name.empty()) {
    return nullptr;
  }
  return m_root->FindByName(name);
}

CControlUI* CPaintManagerUI::FindControl(Point pt) {
  // Layout comes first, so the hit test sees current positions.
  UpdateLayout();
  return m_root ? m_root->FindControlAt(pt) : nullptr;
}

std::vector<COptionUI*> CPaintManagerUI::GetOptionGroup(std::wstring_view group) const {
  std::vector<COptionUI*> out;
  if (m_root && !group.empty()) {
    CollectOptions(m_root.get(), group, out);
  }
  return out;
}

void CPaintManagerUI::SetClientSize(Size size) {
  if (size == m_clientSize) {
    return;
  }
  m_clientSize = size;
  NeedUpdate();
}

void CPaintManagerUI::UpdateLayout() {
  // m_bLayingOut stops a SetPos that ends up calling back here from starting a nested layout.
  if (!m_bUpdateNeeded || m_bLayingOut || !m_root) {
    return;
  }
  m_bLayingOut = true;
  // A layout can change visibility (tab pages); repeat until it settles.
  for (int round = 0; round < 4 && m_bUpdateNeeded; ++round) {
    m_bUpdateNeeded = false;
    m_root->SetPos({0, 0, m_clientSize.cx, m_clientSize.cy});
  }
  m_bUpdateNeeded = false;
  m_bLayingOut = false;
}

void CPaintManagerUI::Invalidate(const Rect&) {
  RequestRedraw();
}

void CPaintManagerUI::RequestRedraw() {
  // Redraw requests made during a layout are suppressed.
  if (m_onInvalidate && !m_bLayingOut) {
    m_onInvalidate();
  }
}

void CPaintManagerUI::Paint(IPainter& painter, const Rect& dirty) {
  UpdateLayout();
  if (m_root) {
    m_root->Paint(painter, dirty);
  }
  // The ring is painted last, over the tree.
  PaintFocusRing(painter);
}

void CPaintManagerUI::PaintFocusRing(IPainter& painter) {
  if (!m_bFocusVisible || m_pFocus == nullptr || !m_focusRing.IsSet() || !m_pFocus->IsShown()) {
    return;
  }
  // Just outside the control, so the control's own picture stays whole; inside the window.
  constexpr int kWidth = 2;
  const Rect& pos = m_pFocus->GetPos();
  // A control at {10,10,50,30} gets the ring {7,7,53,33}, which is then clipped to the client
  // area.
  const Rect ring = Rect{pos.left - kWidth - 1, pos.top - kWidth - 1, pos.right + kWidth + 1,
                         pos.bottom + kWidth + 1}
                        .Intersect({0, 0, m_clientSize.cx, m_clientSize.cy});
  if (!ring.IsEmpty()) {
    painter.StrokeRect(ring, kWidth, m_focusRing, 3, 3);
  }
}

void CPaintManagerUI::OnMouseMove(Point pt) {
  CControlUI* hit = FindControl(pt);
  if (hit != m_pHover) {
    CControlUI* old = m_pHover;
    // Hover is updated before the leave event. A leave handler that changes hover stops the enter
    // event below.
    m_pHover = hit;
    if (old != nullptr) {
      TEventUI leave{EventType::kMouseLeave, pt};
      old->DoEvent(leave);
    }
    if (hit != nullptr && m_pHover == hit) {
      TEventUI enter{EventType::kMouseEnter, pt};
      hit->DoEvent(enter);
    }
  }
  // The captured control receives moves even when the pointer is off it.
  if (m_pCapture != nullptr) {
    TEventUI move{EventType::kMouseMove, pt};
    m_pCapture->DoEvent(move);
  }
}

bool CPaintManagerUI::OnButtonDown(Point pt) {
  if (m_bFocusVisible) {
    m_bFocusVisible = false;
    RequestRedraw();
  }
  CControlUI* hit = FindControl(pt);
  if (hit == nullptr || !hit->IsEnabled()) {
    return false;
  }
  // Capture is set before the focus change so the check below can tell whether a setfocus handler
  // cleared or moved it. If it did, the press is not delivered.
  m_pCapture = hit;
  if (hit->IsFocusable()) {
    // The setfocus handler may run a modal dialog or move the focus elsewhere.
    SetFocus(hit);
  }
  if (m_pCapture != hit) {
    return hit->WantsMouse();
  }
  TEventUI down{EventType::kButtonDown, pt};
  hit->DoEvent(down);
  return hit->WantsMouse();
}

void CPaintManagerUI::OnButtonUp(Point pt) {
  CControlUI* captured = m_pCapture;
  // Capture is cleared before delivery, so a handler that opens a dialog or re-enters input sees
  // no capture, and the same release is never delivered twice.
  m_pCapture = nullptr;
  if (captured != nullptr) {
    TEventUI up{EventType::kButtonUp, pt};
    captured->DoEvent(up);
  }
}

void CPaintManagerUI::OnMouseLeave() {
  if (m_pHover != nullptr) {
    CControlUI* old = m_pHover;
    m_pHover = nullptr;
    // The point {-1,-1} lies outside every control.
    TEventUI leave{EventType::kMouseLeave, {-1, -1}};
    old->DoEvent(leave);
  }
}

void CPaintManagerUI::OnChar(wchar_t ch) {
  if (m_pFocus != nullptr) {
    TEventUI e{EventType::kChar, {}, ch};
    m_pFocus->DoEvent(e);
  }
}

void CPaintManagerUI::OnKeyDown(unsigned key, bool shift) {
  if (!m_bFocusVisible) {
    m_bFocusVisible = true;
    RequestRedraw();
  }
  if (key == kKeyTab) {
    // Shift+Tab moves backwards.
    MoveFocus(!shift);
    return;
  }
  if (m_pFocus != nullptr) {
    TEventUI e{EventType::kKeyDown, {}, 0, key};
    m_pFocus->DoEvent(e);
  }
}

bool CPaintManagerUI::MoveFocus(bool forward) {
  UpdateLayout();
  CControlUI* next = NextTabStop(m_root.get(), m_bRightToLeft, m_pFocus, forward);
  if (next == nullptr) {
    return false;
  }
  SetFocus(next);
  return true;
}

bool CPaintManagerUI::IsCaptionAt(Point pt) {
  // Right is measured from the right edge: with an 800-wide client and caption {0,0,0,290}, x runs
  // over [0,800) and y over [0,290).
  const bool inCaption = pt.x >= m_caption.left && pt.x < m_clientSize.cx - m_caption.right &&
                         pt.y >= m_caption.top && pt.y < m_caption.bottom;
  if (!inCaption) {
    return false;
  }
  CControlUI* hit = FindControl(pt);
  return hit == nullptr || !hit->WantsMouse();
}

void CPaintManagerUI::SetFocus(CControlUI* control) {
  if (control == m_pFocus) {
    return;
  }
  CControlUI* old = m_pFocus;
  // The focus is updated before any notification. A killfocus handler may move it again, and then
  // the setfocus below is skipped.
  m_pFocus = control;
  if (old != nullptr) {
    old->Invalidate();
    SendNotify(old, kNotifyKillFocus);
  }
  if (control != nullptr && m_pFocus == control) {
    control->Invalidate();
    SendNotify(control, kNotifySetFocus);
  }
}

bool CPaintManagerUI::IsInside(const CControlUI* control, const CControlUI* ancestor) {
  // A control counts as inside itself, and a null control is never inside anything.
  for (const CControlUI* c = control; c != nullptr; c = c->GetParent()) {
    if (c == ancestor) {
      return true;
    }
  }
  return false;
}

void CPaintManagerUI::OnControlHidden(CControlUI* control) {
  if (IsInside(m_pHover, control)) {
    m_pHover = nullptr;
  }
  if (IsInside(m_pCapture, control)) {
    m_pCapture = nullptr;
  }
  if (IsInside(m_pFocus, control)) {
    m_pFocus = nullptr;
  }
}

void CPaintManagerUI::AddNotifier(INotifyUI* notifier) {
  // Duplicates are ignored, so one receiver never gets a notification twice.
  if (std::find(m_notifiers.begin(), m_notifiers.end(), notifier) == m_notifiers.end()) {
    m_notifiers.push_back(notifier);
  }
}

void CPaintManagerUI::RemoveNotifier(INotifyUI* notifier) {
  std::erase(m_notifiers, notifier);
}

void CPaintManagerUI::SendNotify(CControlUI* sender, const wchar_t* type, std::uintptr_t wParam,
                                 std::intptr_t lParam) {
  TNotifyUI msg{type, sender, wParam, lParam};
  // A receiver may add or remove receivers; deliver to the ones present now.
  const auto receivers = m_notifiers;
  for (INotifyUI* n : receivers) {
    if (std::find(m_notifiers.begin(), m_notifiers.end(), n) != m_notifiers.end()) {
      n->Notify(msg);
    }
  }
}

void CPaintManagerUI::AddMessageFilter(IMessageFilterUI* filter) {
  if (std::find(m_filters.begin(), m_filters.end(), filter) == m_filters.end()) {
    m_filters.push_back(filter);
  }
}

void CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* filter) {
  std::erase(m_filters, filter);
}

bool CPaintManagerUI::FilterMessage(const TMessageUI& msg) {
  // The snapshot lets a filter remove itself. The first filter that returns true stops the rest.
  const auto filters = m_filters;
  for (IMessageFilterUI* f : filters) {
    if (f->MessageFilter(msg)) {
      return true;
    }
  }
  return false;
}

}  // namespace ui

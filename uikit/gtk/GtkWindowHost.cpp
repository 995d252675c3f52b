#include "uikit/gtk/GtkWindowHost.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "log/Log.h"
#include "platform/TextConvert.h"
#include "uikit/CairoPainter.h"
#include "uikit/PaintManager.h"
#include "uikit/gtk/KitAccessible.h"

namespace ui {

// Tasks posted from any thread. One idle source drains the whole queue in order; the
// queue outlives the host (the idle source holds a reference) and drops its tasks once
// the window is gone.
struct GtkWindowHost::PostQueue {
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;  // guarded by mutex
  bool scheduled = false;                   // guarded by mutex
  std::atomic<bool> alive{true};

  // The idle source's reference, made on the posting thread and used on the UI thread. GLib
  // hands it over under locks of its own, which the thread checker does not see; the flag
  // makes the hand-over explicit.
  struct Ref {
    explicit Ref(std::shared_ptr<PostQueue> q) : queue(std::move(q)) {
      handed.store(true, std::memory_order_release);
    }
    static std::shared_ptr<PostQueue>& Take(gpointer data) {
      auto* ref = static_cast<Ref*>(data);
      ref->handed.load(std::memory_order_acquire);
      return ref->queue;
    }
    std::shared_ptr<PostQueue> queue;
    std::atomic<bool> handed{false};
  };

  static gboolean Drain(gpointer data) {
    auto& self = *Ref::Take(data);
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard<std::mutex> lock(self.mutex);
      batch.swap(self.tasks);
      self.scheduled = false;
    }
    for (auto& task : batch) {
      if (!self.alive.load()) {
        break;
      }
      task();
    }
    return G_SOURCE_REMOVE;
  }
  static void Release(gpointer data) {
    Ref::Take(data);
    delete static_cast<Ref*>(data);
  }
};

namespace {

struct TimerData {
  GtkWindowHost* host;
  IHostClient* client;
  std::uintptr_t id;
};

gboolean TimerTick(gpointer data) {
  const TimerData copy = *static_cast<TimerData*>(data);
  // The handler may kill or restart this very timer; nothing of `data` is used after it.
  copy.client->OnHostTimer(copy.id);
  return G_SOURCE_CONTINUE;
}

void TimerFree(gpointer data) {
  delete static_cast<TimerData*>(data);
}

std::string Utf8(const std::wstring& s) {
  return platform::WideToUtf8(s);
}

// Every label of `widget` gets the attributes `attrs` (a PangoAttrList).
void SetLabelAttributesDeep(GtkWidget* widget, gpointer attrs) {
  if (GTK_IS_LABEL(widget)) {
    gtk_label_set_attributes(GTK_LABEL(widget), static_cast<PangoAttrList*>(attrs));
  }
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(GTK_CONTAINER(widget), SetLabelAttributesDeep, attrs);
  }
}

// A button word as a GTK label: underscores would read as mnemonics.
std::string ButtonLabel(const std::wstring& word) {
  std::string label;
  for (const char c : Utf8(word)) {
    label += c == '_' ? "__" : std::string(1, c);
  }
  return label;
}

void SetDirectionDeep(GtkWidget* widget, gpointer direction) {
  gtk_widget_set_direction(widget, static_cast<GtkTextDirection>(GPOINTER_TO_INT(direction)));
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(GTK_CONTAINER(widget), SetDirectionDeep, direction);
  }
}

// Whether the display's seat has a pointer. A Wayland compositor may offer no seat at all
// (a headless one) or a seat without a pointer; GDK is asked for the devices of a seat only
// where one exists.
bool HasPointer(GdkDisplay* display) {
  GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
  return seat != nullptr && gdk_seat_get_pointer(seat) != nullptr;
}

// Moves `window` to the middle of a monitor's work area, staying inside it: the monitor that
// shows the window, else the primary one, else the first (Wayland names no primary).
void CentreInWorkArea(GtkWidget* window) {
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkWindow* gdkWindow = gtk_widget_get_window(window);
  GdkMonitor* monitor = gdkWindow != nullptr ? gdk_display_get_monitor_at_window(display, gdkWindow)
                                             : gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  if (monitor == nullptr) {
    return;
  }
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  int w = 0;
  int h = 0;
  gtk_window_get_size(GTK_WINDOW(window), &w, &h);
  const int x = area.x + std::max(0, (area.width - w) / 2);
  const int y = area.y + std::max(0, (area.height - h) / 2);
  gtk_window_move(GTK_WINDOW(window), x, y);
}

// Centres a window that is not shown yet. GTK's own centring looks for the pointer when the
// display names no primary monitor, so without a pointer the window is placed by hand.
void PlaceCentred(GtkWidget* window) {
  if (HasPointer(gtk_widget_get_display(window))) {
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  } else {
    CentreInWorkArea(window);
  }
}

// GDK's complaints while GTK starts, held until it is known whether the display has a seat.
void HoldMessage(const gchar*, GLogLevelFlags level, const gchar* message, gpointer data) {
  static_cast<std::vector<std::pair<GLogLevelFlags, std::string>>*>(data)->emplace_back(level,
                                                                                        message);
}

}  // namespace

struct GtkWindowHost::Signals {
  static gboolean Draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
    auto* host = static_cast<GtkWindowHost*>(data);
    if (host->m_client == nullptr) {
      return FALSE;
    }
    CPaintManagerUI& pm = host->m_client->GetPaintManager();
    {
      CairoPainter painter(cr, pm.GetTextLanguage());
      pm.Paint(painter, {0, 0, host->m_size.cx, host->m_size.cy});
    }
    ++host->m_drawCount;
    host->m_drawnSize = {gtk_widget_get_allocated_width(widget),
                         gtk_widget_get_allocated_height(widget)};
    return TRUE;
  }

  // The window moved to a monitor of another scale, or the desktop's scale changed: the
  // kit chooses its pictures for the new one. GTK hands Draw a context on a surface of the
  // window's device scale, so text and shapes follow by themselves.
  static void ScaleChanged(GtkWidget* widget, GParamSpec*, gpointer data) {
    auto* host = static_cast<GtkWindowHost*>(data);
    if (host->m_client != nullptr) {
      host->m_client->GetPaintManager().SetScale(gtk_widget_get_scale_factor(widget));
    }
  }

  static gboolean Motion(GtkWidget*, GdkEventMotion* e, gpointer data) {
    auto* host = static_cast<GtkWindowHost*>(data);
    if (host->m_client != nullptr) {
      host->m_client->GetPaintManager().OnMouseMove(
          {static_cast<int>(e->x), static_cast<int>(e->y)});
    }
    return TRUE;
  }

  static gboolean Press(GtkWidget*, GdkEventButton* e, gpointer data) {
    auto* host = static_cast<GtkWindowHost*>(data);
    if (host->m_client == nullptr || e->type != GDK_BUTTON_PRESS || e->button != 1) {
      return TRUE;
    }
    const Point pt{static_cast<int>(e->x), static_cast<int>(e->y)};
    host->m_pressButton = static_cast<int>(e->button);
    host->m_pressRootX = e->x_root;
    host->m_pressRootY = e->y_root;
    host->m_pressTime = e->time;
    CPaintManagerUI& pm = host->m_client->GetPaintManager();
    if (pm.IsCaptionAt(pt)) {
      host->BeginMoveDrag(pt);
    } else {
      pm.OnButtonDown(pt);
    }
    return TRUE;
  }

  static gboolean Release(GtkWidget*, GdkEventButton* e, gpointer data) {
    auto* host = static_cast<GtkWindowHost*>(data);
    if (host->m_client != nullptr && e->button == 1) {
      host->m_client->GetPaintManager().OnButtonUp(
          {static_cast<int>(e->x), static_cast<int>(e->y)});
    }
    return TRUE;
  }

  static gboolean Leave(GtkWidget*, GdkEventCrossing*, gpointer data) {
    auto* host = static_cast<GtkWindowHost*>(data);
    if (host->m_client != nullptr) {
      host->m_client->GetPaintManager().OnMouseLeave();
    }
    return FALSE;
  }

  static gboolean Key(GtkWidget*, GdkEventKey* e, gpointer data) {
    auto* host = static_cast<GtkWindowHost*>(data);
    if (host->m_client == nullptr) {
      return FALSE;
    }
    unsigned key = 0;
    switch (e->keyval) {
      case GDK_KEY_Return:
      case GDK_KEY_KP_Enter:
        key = kKeyReturn;
        break;
      case GDK_KEY_space:
        key = kKeySpace;
        break;
      case GDK_KEY_BackSpace:
        key = kKeyBackSpace;
        break;
      case GDK_KEY_Tab:
      case GDK_KEY_KP_Tab:
      case GDK_KEY_ISO_Left_Tab:
        key = kKeyTab;
        break;
      case GDK_KEY_Escape:
        key = kKeyEscape;
        break;
      default:
        break;
    }
    if (key != 0) {
      // Shift+Tab arrives as ISO_Left_Tab with Shift held.
      const bool shift = (e->state & GDK_SHIFT_MASK) != 0 || e->keyval == GDK_KEY_ISO_Left_Tab;
      host->m_client->OnHostKey(key, shift);
      return TRUE;
    }
    CPaintManagerUI& pm = host->m_client->GetPaintManager();
    const guint32 ch = gdk_keyval_to_unicode(e->keyval);
    if (ch >= 0x20 && (e->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) == 0) {
      pm.OnChar(static_cast<wchar_t>(ch));
      return TRUE;
    }
    return FALSE;
  }

  // The window manager's close (Alt+F4, a taskbar menu): a close request with wParam 0.
  static gboolean Delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* host = static_cast<GtkWindowHost*>(data);
    if (host->m_client != nullptr) {
      host->m_client->OnHostClose(0);
    }
    return TRUE;
  }

  static gboolean State(GtkWidget*, GdkEventWindowState* e, gpointer data) {
    auto* host = static_cast<GtkWindowHost*>(data);
    host->m_minimized = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    return FALSE;
  }
};

GtkWindowHost::GtkWindowHost() : m_posts(std::make_shared<PostQueue>()) {}

GtkWindowHost::~GtkWindowHost() {
  DestroyNativeWindow();
  m_posts->alive = false;
}

bool GtkWindowHost::InitGtk() {
  static const bool ok = [] {
    // On a Wayland display without a seat (a headless compositor) GTK asks the missing seat
    // for its keyboard while it starts; those assertions are dropped, every other message of
    // GDK is passed on as it came.
    std::vector<std::pair<GLogLevelFlags, std::string>> held;
    const guint handler = g_log_set_handler(
        "Gdk", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING), HoldMessage,
        &held);
    const bool started = gtk_init_check(nullptr, nullptr) != FALSE;
    g_log_remove_handler("Gdk", handler);
    GdkDisplay* display = started ? gdk_display_get_default() : nullptr;
    const bool seatless = display != nullptr && gdk_display_get_default_seat(display) == nullptr;
    bool dropped = false;
    for (const auto& [level, message] : held) {
      if (seatless && message.find("GDK_IS_SEAT (seat)") != std::string::npos) {
        dropped = true;
      } else {
        g_log("Gdk", level, "%s", message.c_str());
      }
    }
    if (dropped) {
      LOG_INFO("ui: the display has no seat (no pointer, no keyboard)");
    }
    return started;
  }();
  return ok;
}

bool GtkWindowHost::CreateNativeWindow(IHostClient& client, const std::wstring& title,
                                       Size clientSize) {
  if (m_window != nullptr || !InitGtk()) {
    return false;
  }
  m_client = &client;
  m_size = clientSize;
  m_posts->alive = true;
  m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(m_window), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(m_window), FALSE);
  gtk_window_set_title(GTK_WINDOW(m_window), Utf8(title).c_str());
  m_area = KitAccessible::NewDrawingArea();
  gtk_widget_set_size_request(m_area, clientSize.cx, clientSize.cy);
  gtk_widget_add_events(m_area, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                    GDK_BUTTON_RELEASE_MASK | GDK_LEAVE_NOTIFY_MASK);
  gtk_container_add(GTK_CONTAINER(m_window), m_area);
  g_signal_connect(m_area, "draw", G_CALLBACK(Signals::Draw), this);
  g_signal_connect(m_area, "notify::scale-factor", G_CALLBACK(Signals::ScaleChanged), this);
  g_signal_connect(m_area, "motion-notify-event", G_CALLBACK(Signals::Motion), this);
  g_signal_connect(m_area, "button-press-event", G_CALLBACK(Signals::Press), this);
  g_signal_connect(m_area, "button-release-event", G_CALLBACK(Signals::Release), this);
  g_signal_connect(m_area, "leave-notify-event", G_CALLBACK(Signals::Leave), this);
  g_signal_connect(m_window, "key-press-event", G_CALLBACK(Signals::Key), this);
  g_signal_connect(m_window, "delete-event", G_CALLBACK(Signals::Delete), this);
  g_signal_connect(m_window, "window-state-event", G_CALLBACK(Signals::State), this);
  client.GetPaintManager().SetInvalidateHandler([this] { Invalidate(); });
  client.GetPaintManager().SetScale(gtk_widget_get_scale_factor(m_area));
  m_access = std::make_unique<KitAccessible>(
      m_area, client.GetPaintManager(),
      [this](std::function<void()> task) { Post(std::move(task)); });
  return true;
}

void GtkWindowHost::DestroyNativeWindow() {
  if (m_window == nullptr) {
    return;
  }
  for (auto& [id, source] : m_timers) {
    g_source_remove(source);
  }
  m_timers.clear();
  m_posts->alive = false;
  {
    std::lock_guard<std::mutex> lock(m_posts->mutex);
    m_posts->tasks.clear();
  }
  m_access.reset();
  GtkWidget* window = m_window;
  m_window = nullptr;
  m_area = nullptr;
  IHostClient* client = m_client;
  m_client = nullptr;
  g_signal_handlers_disconnect_by_data(window, this);
  gtk_widget_destroy(window);
  if (m_loop != nullptr) {
    g_main_loop_quit(m_loop);
  }
  if (client != nullptr) {
    client->OnHostDestroyed();
  }
}

void GtkWindowHost::SetTitle(const std::wstring& title) {
  if (m_window != nullptr) {
    gtk_window_set_title(GTK_WINDOW(m_window), Utf8(title).c_str());
  }
}

void GtkWindowHost::SetIcon(const std::vector<std::uint8_t>& png) {
  if (m_window == nullptr || png.empty()) {
    return;
  }
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  const gboolean ok = gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) &&
                      gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf != nullptr) {
    gtk_window_set_icon(GTK_WINDOW(m_window), pixbuf);
  } else {
    LOG_INFO("ui: the window icon is not a readable image");
  }
  if (!ok) {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
}

void GtkWindowHost::Show() {
  if (m_window == nullptr) {
    return;
  }
  if (!m_centred) {
    PlaceCentred(m_window);
  }
  gtk_widget_show_all(m_window);
}

void GtkWindowHost::CenterWindow() {
  if (m_window == nullptr) {
    return;
  }
  m_centred = true;
  if (gtk_widget_get_visible(m_window)) {
    CentreInWorkArea(m_window);
  } else {
    PlaceCentred(m_window);
  }
}

void GtkWindowHost::RunModal() {
  if (m_window == nullptr) {
    return;
  }
  m_loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(m_loop);
  g_main_loop_unref(m_loop);
  m_loop = nullptr;
}

void GtkWindowHost::Minimize() {
  if (m_window != nullptr) {
    gtk_window_iconify(GTK_WINDOW(m_window));
    m_minimized = true;
  }
}

void GtkWindowHost::Restore() {
  if (m_window != nullptr) {
    gtk_window_deiconify(GTK_WINDOW(m_window));
    m_minimized = false;
  }
}

void GtkWindowHost::Present() {
  if (m_window != nullptr) {
    gtk_window_present(GTK_WINDOW(m_window));
  }
}

void GtkWindowHost::ResizeClient(Size size) {
  if (m_window == nullptr || size.cx <= 0 || size.cy <= 0) {
    return;
  }
  m_size = size;
  gtk_widget_set_size_request(m_area, size.cx, size.cy);
  gtk_window_resize(GTK_WINDOW(m_window), size.cx, size.cy);
  if (m_client != nullptr) {
    m_client->GetPaintManager().SetClientSize(size);
  }
  Invalidate();
}

void GtkWindowHost::BeginMoveDrag(Point) {
  if (m_window != nullptr && m_pressButton != 0) {
    gtk_window_begin_move_drag(GTK_WINDOW(m_window), m_pressButton, static_cast<gint>(m_pressRootX),
                               static_cast<gint>(m_pressRootY), m_pressTime);
  }
}

void GtkWindowHost::Invalidate() {
  if (m_area != nullptr) {
    gtk_widget_queue_draw(m_area);
  }
  if (m_access) {
    m_access->ScheduleSync();
  }
}

void GtkWindowHost::SetTimer(std::uintptr_t id, unsigned elapseMs) {
  if (m_window == nullptr) {
    return;
  }
  KillTimer(id);
  auto* data = new TimerData{this, m_client, id};
  m_timers[id] = g_timeout_add_full(G_PRIORITY_DEFAULT, elapseMs, TimerTick, data, TimerFree);
}

void GtkWindowHost::KillTimer(std::uintptr_t id) {
  auto it = m_timers.find(id);
  if (it != m_timers.end()) {
    g_source_remove(it->second);
    m_timers.erase(it);
  }
}

void GtkWindowHost::Post(std::function<void()> task) {
  bool schedule = false;
  {
    std::lock_guard<std::mutex> lock(m_posts->mutex);
    m_posts->tasks.push_back(std::move(task));
    schedule = !m_posts->scheduled;
    m_posts->scheduled = true;
  }
  if (schedule) {
    g_idle_add_full(G_PRIORITY_DEFAULT, PostQueue::Drain, new PostQueue::Ref(m_posts),
                    PostQueue::Release);
  }
}

int GtkWindowHost::MessageBox(const std::wstring& text, const std::wstring& caption, unsigned type,
                              const MessageBoxButtonTexts& buttons) {
  if (!InitGtk()) {
    return MessageBoxDismissAnswer(type);
  }
  GtkMessageType icon = GTK_MESSAGE_OTHER;
  switch (type & 0xf0) {
    case MB_ICONERROR:
      icon = GTK_MESSAGE_ERROR;
      break;
    case MB_ICONQUESTION:
      icon = GTK_MESSAGE_QUESTION;
      break;
    case MB_ICONWARNING:
      icon = GTK_MESSAGE_WARNING;
      break;
    case MB_ICONINFORMATION:
      icon = GTK_MESSAGE_INFO;
      break;
    default:
      break;
  }
  GtkWidget* dialog = gtk_message_dialog_new(
      m_window ? GTK_WINDOW(m_window) : nullptr,
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), icon,
      GTK_BUTTONS_NONE, "%s", Utf8(text).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), Utf8(caption).c_str());
  for (int answer : MessageBoxAnswers(type)) {
    const auto given = buttons.find(answer);
    if (given != buttons.end() && !given->second.empty()) {
      gtk_dialog_add_button(GTK_DIALOG(dialog), ButtonLabel(given->second).c_str(), answer);
      continue;
    }
    const char* label = "_OK";
    switch (answer) {
      case IDCANCEL:
        label = "_Cancel";
        break;
      case IDABORT:
        label = "_Abort";
        break;
      case IDRETRY:
        label = "_Retry";
        break;
      case IDIGNORE:
        label = "_Ignore";
        break;
      case IDYES:
        label = "_Yes";
        break;
      case IDNO:
        label = "_No";
        break;
      default:
        break;
    }
    // GTK's own catalogue translates the common button labels.
    gtk_dialog_add_button(GTK_DIALOG(dialog), g_dgettext("gtk30", label), answer);
  }
  // The box speaks the window's language: its script takes the faces the window draws with.
  const std::string language =
      m_client != nullptr ? m_client->GetPaintManager().GetTextLanguage() : std::string();
  if (!language.empty()) {
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs,
                           pango_attr_language_new(pango_language_from_string(language.c_str())));
    pango_attr_list_insert(
        attrs, pango_attr_family_new(CairoPainter::FamilyList(L"", language, nullptr).c_str()));
    SetLabelAttributesDeep(dialog, attrs);
    pango_attr_list_unref(attrs);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), MessageBoxAnswers(type).front());
  const int dismissal = MessageBoxDismissAnswer(type);
  if (dismissal == 0) {
    // A box that closes through its buttons only: its frame offers no close button.
    gtk_window_set_deletable(GTK_WINDOW(dialog), FALSE);
  }
  if (type & (MB_RTLREADING | MB_RIGHT)) {
    SetDirectionDeep(dialog, GINT_TO_POINTER(GTK_TEXT_DIR_RTL));
  }
  if (type & MB_SETFOREGROUND) {
    gtk_window_present(GTK_WINDOW(dialog));
  }
  // Escape and the window manager's close request end a run with a delete event; such a
  // box keeps running until a button answers it.
  int response = GTK_RESPONSE_NONE;
  do {
    response = gtk_dialog_run(GTK_DIALOG(dialog));
  } while (response == GTK_RESPONSE_DELETE_EVENT && dismissal == 0);
  gtk_widget_destroy(dialog);
  return response > 0 ? response : dismissal;
}

bool GtkWindowHost::BrowseForFolder(const std::wstring& title, std::wstring& folder) {
  if (!InitGtk()) {
    return false;
  }
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      Utf8(title).c_str(), m_window ? GTK_WINDOW(m_window) : nullptr,
      GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, g_dgettext("gtk30", "_Cancel"), GTK_RESPONSE_CANCEL,
      g_dgettext("gtk30", "_Select"), GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  bool chosen = false;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    // A choice without a local path (a network location) counts as no choice.
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      std::string path = name;
      g_free(name);
      while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
      }
      folder = platform::Utf8ToWide(path);
      chosen = !folder.empty();
    }
  }
  gtk_widget_destroy(dialog);
  return chosen;
}

bool GtkWindowHost::CaptureToPng(const std::string& path) const {
  if (m_area == nullptr) {
    return false;
  }
  GdkWindow* window = gtk_widget_get_window(m_area);
  if (window == nullptr) {
    return false;
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(window, 0, 0, m_size.cx, m_size.cy);
  if (pixbuf == nullptr) {
    return false;
  }
  const gboolean ok = gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  return ok != FALSE;
}

}  // namespace ui

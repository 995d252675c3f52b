/*
 * Exposes the kit's controls to ATK. A custom drawing area carries a custom accessible whose
 * children come from the KitAccessible stored on the widget under kOwnerKey. EnsureChildren builds
 * one ATK object per control on the first query, using a plain, text or value subtype chosen by
 * role. Each object answers queries by describing its control afresh through Describe, and it
 * posts actions and focus requests through the owner's Poster. Sync compares each control with the
 * AccessibleInfo last sent and emits only the differences. Clearing owner and control turns every
 * callback into a defunct or empty answer.
 */
#include "uikit/gtk/KitAccessible.h"

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <algorithm>

#include "platform/TextConvert.h"
#include "uikit/Control.h"
#include "uikit/PaintManager.h"

namespace {

// The key under which the area widget holds its KitAccessible. The constructor sets it and the
// destructor clears it.
constexpr const char* kOwnerKey = "vexmora-kit-accessible";

// Returns null for a null widget or for one with no owner attached, so accessible calls made after
// the KitAccessible is gone find no children.
ui::KitAccessible* OwnerOf(GtkWidget* widget) {
  return widget != nullptr
             ? static_cast<ui::KitAccessible*>(g_object_get_data(G_OBJECT(widget), kOwnerKey))
             : nullptr;
}

std::string Utf8(const std::wstring& s) {
  return platform::WideToUtf8(s);
}

// Any role without a case here, kNone included, falls through to ATK_ROLE_UNKNOWN.
AtkRole AtkRoleOf(ui::AccessibleRole role) {
  switch (role) {
    case ui::AccessibleRole::kPushButton:
      return ATK_ROLE_PUSH_BUTTON;
    case ui::AccessibleRole::kCheckBox:
      return ATK_ROLE_CHECK_BOX;
    case ui::AccessibleRole::kRadioButton:
      return ATK_ROLE_RADIO_BUTTON;
    case ui::AccessibleRole::kLink:
      return ATK_ROLE_LINK;
    case ui::AccessibleRole::kLabel:
      return ATK_ROLE_LABEL;
    case ui::AccessibleRole::kText:
      return ATK_ROLE_TEXT;
    case ui::AccessibleRole::kProgressBar:
      return ATK_ROLE_PROGRESS_BAR;
    case ui::AccessibleRole::kNone:
      break;
  }
  return ATK_ROLE_UNKNOWN;
}

}  // namespace

// --- One control: AtkObject with AtkComponent and AtkAction; the text and value kinds add
// AtkText or AtkValue. The owner and the control are cleared when the window goes.

struct VxKitControl {
  // The GObject parent instance must stay the first member, because the casts to AtkObject and to
  // this struct depend on that layout.
  AtkObject parent;
  // Set by EnsureChildren and cleared by the KitAccessible destructor. Every callback checks it
  // before it touches the window.
  ui::KitAccessible* owner;
  ui::CControlUI* control;
  // The position among the area's children. It stays -1 until EnsureChildren assigns it.
  int index;
};
struct VxKitControlClass {
  AtkObjectClass parent_class;
};

static void vx_kit_component_init(AtkComponentIface* iface);
static void vx_kit_action_init(AtkActionIface* iface);
static void vx_kit_text_iface_init(AtkTextIface* iface);
static void vx_kit_value_iface_init(AtkValueIface* iface);

// The base object implements AtkComponent and AtkAction. Text and value objects derive from it, so
// they keep those interfaces and add one more.
G_DEFINE_TYPE_WITH_CODE(VxKitControl, vx_kit_control, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, vx_kit_component_init)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, vx_kit_action_init))

struct VxKitText {
  VxKitControl parent;
};
struct VxKitTextClass {
  VxKitControlClass parent_class;
};
G_DEFINE_TYPE_WITH_CODE(VxKitText, vx_kit_text, vx_kit_control_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, vx_kit_text_iface_init))

struct VxKitValue {
  VxKitControl parent;
};
struct VxKitValueClass {
  VxKitControlClass parent_class;
};
G_DEFINE_TYPE_WITH_CODE(VxKitValue, vx_kit_value, vx_kit_control_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_VALUE, vx_kit_value_iface_init))

namespace {

// A plain cast with no type check. Every object handed to it is a VxKitControl or one of its
// subtypes.
VxKitControl* Self(gpointer object) {
  return reinterpret_cast<VxKitControl*>(object);
}

// The control's description now; false when the window is gone.
bool Describe(gpointer object, ui::AccessibleInfo& info) {
  VxKitControl* self = Self(object);
  if (self->owner == nullptr || self->control == nullptr) {
    return false;
  }
  // The layout is updated first, so visibility and positions reflect the latest changes before
  // they are read.
  self->owner->Manager().UpdateLayout();
  info = ui::DescribeAccessible(*self->control, self->owner->Manager());
  return true;
}

}  // namespace

static gint vx_kit_control_get_index_in_parent(AtkObject* object) {
  return Self(object)->index;
}

// Builds a fresh set on every call. A control whose window is gone reports only DEFUNCT.
static AtkStateSet* vx_kit_control_ref_state_set(AtkObject* object) {
  AtkStateSet* set = atk_state_set_new();
  ui::AccessibleInfo info;
  if (!Describe(object, info)) {
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return set;
  }
  if (info.shown) {
    atk_state_set_add_state(set, ATK_STATE_VISIBLE);
    atk_state_set_add_state(set, ATK_STATE_SHOWING);
  }
  if (info.enabled) {
    atk_state_set_add_state(set, ATK_STATE_ENABLED);
    atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
  }
  if (info.focusable) {
    atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
  }
  if (info.focused) {
    atk_state_set_add_state(set, ATK_STATE_FOCUSED);
  }
  if (info.checkable) {
    atk_state_set_add_state(set, ATK_STATE_CHECKABLE);
  }
  if (info.checked) {
    atk_state_set_add_state(set, ATK_STATE_CHECKED);
  }
  // Only text controls get SINGLE_LINE, plus either READ_ONLY or EDITABLE depending on readOnly.
  if (info.role == ui::AccessibleRole::kText) {
    atk_state_set_add_state(set, ATK_STATE_SINGLE_LINE);
    atk_state_set_add_state(set, info.readOnly ? ATK_STATE_READ_ONLY : ATK_STATE_EDITABLE);
  }
  return set;
}

static void vx_kit_control_class_init(VxKitControlClass* klass) {
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->get_index_in_parent = vx_kit_control_get_index_in_parent;
  atk->ref_state_set = vx_kit_control_ref_state_set;
}

static void vx_kit_control_init(VxKitControl* self) {
  self->owner = nullptr;
  self->control = nullptr;
  self->index = -1;
}

static void vx_kit_text_class_init(VxKitTextClass*) {}
static void vx_kit_text_init(VxKitText*) {}
static void vx_kit_value_class_init(VxKitValueClass*) {}
static void vx_kit_value_init(VxKitValue*) {}

// Component: where the control is, and the focus.
static void vx_kit_get_extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height,
                               AtkCoordType type) {
  *x = *y = *width = *height = 0;
  // All four outputs are already zeroed, so a defunct object reports an empty rectangle at 0,0.
  VxKitControl* self = Self(component);
  if (self->owner == nullptr || self->control == nullptr) {
    return;
  }
  const ui::Rect& pos = self->control->GetPos();
  GtkWidget* area = self->owner->Area();
  gint ox = 0;
  gint oy = 0;
  // The control's position is relative to the area. Screen coordinates add the area window's
  // origin, window coordinates add the area's offset in the toplevel, and any other type adds
  // nothing. For example, with pos.left 10 and an origin x of 100, the screen x is 110.
  if (type == ATK_XY_SCREEN) {
    if (GdkWindow* window = gtk_widget_get_window(area)) {
      gdk_window_get_origin(window, &ox, &oy);
    }
  } else if (type == ATK_XY_WINDOW) {
    gtk_widget_translate_coordinates(area, gtk_widget_get_toplevel(area), 0, 0, &ox, &oy);
  }
  *x = ox + pos.left;
  *y = oy + pos.top;
  *width = pos.Width();
  *height = pos.Height();
}

// The focus change is posted rather than applied here. Shown and enabled are checked when the task
// runs, because the control may change state in between. TRUE means only that the request was
// queued.
static gboolean vx_kit_grab_focus(AtkComponent* component) {
  VxKitControl* self = Self(component);
  if (self->owner == nullptr || self->control == nullptr || !self->control->IsFocusable()) {
    return FALSE;
  }
  ui::CControlUI* control = self->control;
  self->owner->Post([control] {
    if (control->IsShown() && control->IsEnabled()) {
      control->SetFocus();
    }
  });
  return TRUE;
}

static void vx_kit_component_init(AtkComponentIface* iface) {
  iface->get_extents = vx_kit_get_extents;
  iface->grab_focus = vx_kit_grab_focus;
}

// Action: "click", as a click of the mouse would, under the same rules.
static gint vx_kit_get_n_actions(AtkAction* action) {
  ui::AccessibleInfo info;
  // A control has one action ("click") when it is clickable, and none otherwise or when it is
  // defunct.
  return Describe(action, info) && info.clickable ? 1 : 0;
}

static gboolean vx_kit_do_action(AtkAction* action, gint i) {
  ui::AccessibleInfo info;
  // The conditions are the same as for a mouse click: only index 0, and only on a control that is
  // clickable, enabled and shown.
  if (i != 0 || !Describe(action, info) || !info.clickable || !info.enabled || !info.shown) {
    return FALSE;
  }
  ui::CControlUI* control = Self(action)->control;
  // Activate runs after the current event, so a dialog it opens does not hold up the bridge's
  // reply. The owner is non-null here because Describe succeeded.
  Self(action)->owner->Post([control] { control->Activate(); });
  return TRUE;
}

static const gchar* vx_kit_get_action_name(AtkAction* action, gint i) {
  return i == 0 && vx_kit_get_n_actions(action) == 1 ? "click" : nullptr;
}

static void vx_kit_action_init(AtkActionIface* iface) {
  iface->get_n_actions = vx_kit_get_n_actions;
  iface->do_action = vx_kit_do_action;
  iface->get_name = vx_kit_get_action_name;
}

// Text: an edit's content, a label's text.
static std::string TextOf(gpointer object) {
  ui::AccessibleInfo info;
  return Describe(object, info) ? Utf8(info.text) : std::string();
}

// Offsets count UTF-8 characters, not bytes. start is clamped to [0, length], and end is clamped
// to [from, length], with -1 meaning the end. For "héllo" with start 1 and end -1, the result is
// "éllo". With start 4 and end 2, the result is empty.
static gchar* vx_kit_get_text(AtkText* text, gint start, gint end) {
  const std::string all = TextOf(text);
  const glong length = g_utf8_strlen(all.c_str(), -1);
  const glong from = std::clamp<glong>(start, 0, length);
  const glong to = end < 0 ? length : std::clamp<glong>(end, from, length);
  return g_utf8_substring(all.c_str(), from, to);
}

static gint vx_kit_get_character_count(AtkText* text) {
  return static_cast<gint>(g_utf8_strlen(TextOf(text).c_str(), -1));
}

// No caret position is tracked, so every text reports offset 0.
static gint vx_kit_get_caret_offset(AtkText*) {
  return 0;
}

static void vx_kit_text_iface_init(AtkTextIface* iface) {
  iface->get_text = vx_kit_get_text;
  iface->get_character_count = vx_kit_get_character_count;
  iface->get_caret_offset = vx_kit_get_caret_offset;
}

// Value: the percentage the bar shows.
static void vx_kit_get_value_and_text(AtkValue* value, gdouble* current, gchar** text) {
  ui::AccessibleInfo info;
  const bool known = Describe(value, info);
  if (current != nullptr) {
    *current = known ? info.value : 0;
  }
  if (text != nullptr) {
    *text = known ? g_strdup_printf("%d%%", info.value) : nullptr;
  }
}

// A new range from the control's minimum to its maximum, with no description. It is null for a
// defunct object.
static AtkRange* vx_kit_get_range(AtkValue* value) {
  ui::AccessibleInfo info;
  if (!Describe(value, info)) {
    return nullptr;
  }
  return atk_range_new(info.minimum, info.maximum, nullptr);
}

static void vx_kit_value_iface_init(AtkValueIface* iface) {
  iface->get_value_and_text = vx_kit_get_value_and_text;
  iface->get_range = vx_kit_get_range;
}

// --- The drawing widget and its accessible object, whose children are the controls.

struct VxKitArea {
  GtkDrawingArea parent;
};
struct VxKitAreaClass {
  GtkDrawingAreaClass parent_class;
};
G_DEFINE_TYPE(VxKitArea, vx_kit_area, GTK_TYPE_DRAWING_AREA)

struct VxKitAreaAccessible {
  GtkWidgetAccessible parent;
};
struct VxKitAreaAccessibleClass {
  GtkWidgetAccessibleClass parent_class;
};
G_DEFINE_TYPE(VxKitAreaAccessible, vx_kit_area_accessible, GTK_TYPE_WIDGET_ACCESSIBLE)

static ui::KitAccessible* AreaOwner(AtkObject* object) {
  return OwnerOf(gtk_accessible_get_widget(GTK_ACCESSIBLE(object)));
}

static gint vx_kit_area_get_n_children(AtkObject* object) {
  ui::KitAccessible* owner = AreaOwner(object);
  return owner != nullptr ? owner->Count() : 0;
}

// ATK's ref_child hands the caller a reference it must drop, so the child gets an extra ref here.
// The owner keeps its own.
static AtkObject* vx_kit_area_ref_child(AtkObject* object, gint index) {
  ui::KitAccessible* owner = AreaOwner(object);
  AtkObject* child = owner != nullptr ? owner->Child(index) : nullptr;
  return child != nullptr ? ATK_OBJECT(g_object_ref(child)) : nullptr;
}

// The call chains up first so the GTK accessible is bound to its widget, and then overrides the
// role to panel.
static void vx_kit_area_accessible_initialize(AtkObject* object, gpointer data) {
  ATK_OBJECT_CLASS(vx_kit_area_accessible_parent_class)->initialize(object, data);
  atk_object_set_role(object, ATK_ROLE_PANEL);
}

static void vx_kit_area_accessible_class_init(VxKitAreaAccessibleClass* klass) {
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->initialize = vx_kit_area_accessible_initialize;
  atk->get_n_children = vx_kit_area_get_n_children;
  atk->ref_child = vx_kit_area_ref_child;
}

static void vx_kit_area_accessible_init(VxKitAreaAccessible*) {}

// Makes gtk_widget_get_accessible on this widget create a VxKitAreaAccessible, whose children come
// from the owner.
static void vx_kit_area_class_init(VxKitAreaClass* klass) {
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), vx_kit_area_accessible_get_type());
}

static void vx_kit_area_init(VxKitArea*) {}

namespace ui {

GtkWidget* KitAccessible::NewDrawingArea() {
  return GTK_WIDGET(g_object_new(vx_kit_area_get_type(), nullptr));
}

// Nothing is built here. Children are created lazily on the first Count or Child call from the
// bridge.
KitAccessible::KitAccessible(GtkWidget* area, CPaintManagerUI& pm, Poster post)
    : m_area(area), m_pm(pm), m_post(std::move(post)) {
  g_object_set_data(G_OBJECT(m_area), kOwnerKey, this);
}

// The pending idle is removed so OnIdle never runs with a destroyed this. Each object loses its
// owner and control and announces DEFUNCT, and then this KitAccessible drops its reference.
// Objects the bridge still holds stay alive and answer as defunct.
KitAccessible::~KitAccessible() {
  if (m_idle != 0) {
    g_source_remove(m_idle);
  }
  g_object_set_data(G_OBJECT(m_area), kOwnerKey, nullptr);
  for (Entry& e : m_entries) {
    VxKitControl* self = Self(e.object);
    self->owner = nullptr;
    self->control = nullptr;
    atk_object_notify_state_change(e.object, ATK_STATE_DEFUNCT, TRUE);
    g_object_unref(e.object);
  }
}

int KitAccessible::Count() {
  EnsureChildren();
  return static_cast<int>(m_entries.size());
}

AtkObject* KitAccessible::Child(int index) {
  EnsureChildren();
  if (index < 0 || index >= static_cast<int>(m_entries.size())) {
    return nullptr;
  }
  return m_entries[static_cast<std::size_t>(index)].object;
}

// Runs once, since nothing here resets m_built. The control list captured on the first query is
// the list the bus sees from then on.
void KitAccessible::EnsureChildren() {
  if (m_built) {
    return;
  }
  m_built = true;
  m_pm.UpdateLayout();  // tab pages settle their visibility in the layout
  AtkObject* parent = gtk_widget_get_accessible(m_area);
  for (CControlUI* control : AccessibleControls(m_pm)) {
    const AccessibleInfo info = DescribeAccessible(*control, m_pm);
    GType type = vx_kit_control_get_type();
    // Text and label controls get VxKitText so they expose AtkText, progress bars get VxKitValue,
    // and every other role gets the base type.
    if (info.role == AccessibleRole::kText || info.role == AccessibleRole::kLabel) {
      type = vx_kit_text_get_type();
    } else if (info.role == AccessibleRole::kProgressBar) {
      type = vx_kit_value_get_type();
    }
    auto* object = ATK_OBJECT(g_object_new(type, nullptr));
    VxKitControl* self = Self(object);
    self->owner = this;
    self->control = control;
    self->index = static_cast<int>(m_entries.size());
    atk_object_set_role(object, AtkRoleOf(info.role));
    atk_object_set_name(object, Utf8(info.name).c_str());
    atk_object_set_parent(object, parent);
    // told starts as the state the object was created with, so the first Sync reports only what
    // has changed since then.
    m_entries.push_back({object, control, info});
  }
}

void KitAccessible::ScheduleSync() {
  // Does nothing until the children are built, since no reader knows them before that. While an
  // idle is already pending, further calls coalesce into that one Sync.
  if (m_built && m_idle == 0) {
    m_idle = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, reinterpret_cast<GSourceFunc>(OnIdle), this,
                             nullptr);
  }
}

int KitAccessible::OnIdle(void* data) {
  auto* self = static_cast<KitAccessible*>(data);
  // Cleared before Sync so a ScheduleSync made during the sync can queue another pass.
  // G_SOURCE_REMOVE makes the idle one-shot.
  self->m_idle = 0;
  self->Sync();
  return G_SOURCE_REMOVE;
}

void KitAccessible::Sync() {
  // Losses of the focus go out before the gain, so a reader never sees two focused objects.
  AtkObject* focusGained = nullptr;
  m_pm.UpdateLayout();
  for (Entry& e : m_entries) {
    const AccessibleInfo now = DescribeAccessible(*e.control, m_pm);
    AccessibleInfo& told = e.told;
    if (now.name != told.name) {
      atk_object_set_name(e.object, Utf8(now.name).c_str());
    }
    // The whole old text is reported as removed at offset 0 and the whole new text as inserted
    // there. Lengths are in characters. For example, going from "ab" to "abc" removes 2 and
    // inserts 3.
    if (now.text != told.text && now.role == AccessibleRole::kText) {
      const std::string before = Utf8(told.text);
      const std::string after = Utf8(now.text);
      g_signal_emit_by_name(e.object, "text-remove", 0,
                            static_cast<gint>(g_utf8_strlen(before.c_str(), -1)), before.c_str());
      g_signal_emit_by_name(e.object, "text-insert", 0,
                            static_cast<gint>(g_utf8_strlen(after.c_str(), -1)), after.c_str());
    }
    if (now.shown != told.shown) {
      atk_object_notify_state_change(e.object, ATK_STATE_VISIBLE, now.shown);
      atk_object_notify_state_change(e.object, ATK_STATE_SHOWING, now.shown);
    }
    if (now.enabled != told.enabled) {
      atk_object_notify_state_change(e.object, ATK_STATE_ENABLED, now.enabled);
      atk_object_notify_state_change(e.object, ATK_STATE_SENSITIVE, now.enabled);
    }
    if (now.checked != told.checked) {
      atk_object_notify_state_change(e.object, ATK_STATE_CHECKED, now.checked);
    }
    // Value notifications go out only for progress bars, which are the only objects that implement
    // AtkValue.
    if (now.value != told.value && now.role == AccessibleRole::kProgressBar) {
      g_object_notify(G_OBJECT(e.object), "accessible-value");
    }
    if (now.focused != told.focused) {
      if (now.focused) {
        focusGained = e.object;
      } else {
        atk_object_notify_state_change(e.object, ATK_STATE_FOCUSED, FALSE);
      }
    }
    // The new state is recorded even when the focus gain is deferred, because it is still emitted
    // after the loop.
    told = now;
  }
  if (focusGained != nullptr) {
    atk_object_notify_state_change(focusGained, ATK_STATE_FOCUSED, TRUE);
  }
}

}  // namespace ui

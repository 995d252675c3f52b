// The kit's controls on the desktop's accessibility bus. GTK 3 hands ATK objects to the
// AT-SPI bridge; this unit gives the host's drawing widget an ATK object whose children
// are the window's controls (uikit/Accessible.h says what each one is): role, name,
// states, the "click" action, extents, an edit's or label's text and a bar's value.
// Changes reach the bus as signals on the next idle after the kit asks for a repaint
// (every visible change does): names, states, focus, values, texts.
//
// Threads: UI thread (ATK calls arrive there from the bridge). Ownership: the host owns
// the KitAccessible; its ATK objects may outlive it (the bridge holds references) and
// then report themselves defunct.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "uikit/Accessible.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _AtkObject AtkObject;

namespace ui {

class CPaintManagerUI;
class CControlUI;

class KitAccessible {
 public:
  using Poster = std::function<void(std::function<void()>)>;

  // A drawing widget whose accessible object lists the controls of the KitAccessible
  // attached to it.
  static GtkWidget* NewDrawingArea();

  // Attaches to `area` (made by NewDrawingArea). `post` runs a task after the current
  // event: actions run there, so a dialog they open does not hold up the bridge's reply.
  KitAccessible(GtkWidget* area, CPaintManagerUI& pm, Poster post);
  ~KitAccessible();
  KitAccessible(const KitAccessible&) = delete;
  KitAccessible& operator=(const KitAccessible&) = delete;

  // Compares the controls with what the bus was last told, on the next idle.
  void ScheduleSync();

  // For the ATK objects.
  int Count();
  AtkObject* Child(int index);
  CPaintManagerUI& Manager() { return m_pm; }
  GtkWidget* Area() const { return m_area; }
  void Post(std::function<void()> task) { m_post(std::move(task)); }

 private:
  struct Entry {
    AtkObject* object = nullptr;
    CControlUI* control = nullptr;
    AccessibleInfo told;  // what the bus knows
  };
  void EnsureChildren();
  void Sync();
  static int OnIdle(void* data);

  GtkWidget* m_area;
  CPaintManagerUI& m_pm;
  Poster m_post;
  std::vector<Entry> m_entries;
  bool m_built = false;
  unsigned m_idle = 0;
};

}  // namespace ui

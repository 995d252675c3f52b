// The message box a window of this process shows on the desktop (GTK, tests only).
#pragma once

#include <gtk/gtk.h>

namespace window_test {

// The mapped message dialog among the toplevel windows, or null when none is open.
inline GtkWidget* OpenMessageBox() {
  GtkWidget* dialog = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data))) {
      dialog = GTK_WIDGET(w->data);
    }
  }
  g_list_free(windows);
  return dialog;
}

}  // namespace window_test

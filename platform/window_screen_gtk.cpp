// The window layer over GTK 3: a window's state on the screen (size limits, stacking,
// minimised, maximised, decoration) and the monitors' rectangles and work areas.
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "platform/window.h"
#include "platform/window_gtk_internal.h"

namespace tovik::platform {
using namespace detail;

namespace {

// Whether a window manager maximises the window when asked (one that announces the maximised
// states); without one, maximize_window places the window itself.
bool manager_maximizes(GtkWidget* widget) {
#ifdef GDK_WINDOWING_X11
  // On X11 the answer comes from the states the window manager announces on the screen.
  GdkScreen* screen = gtk_widget_get_screen(widget);
  if (GDK_IS_X11_SCREEN(screen))
    return gdk_x11_screen_supports_net_wm_hint(
               screen, gdk_atom_intern_static_string("_NET_WM_STATE_MAXIMIZED_VERT")) != FALSE;
#endif
  (void)widget;
  // On other backends the desktop is taken to carry out the request.
  return true;
}

rect_t work_area_of_monitor(GdkMonitor* monitor) {
  if (!monitor) return {};
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return rect_t{area.x, area.y, area.width, area.height};
}

}  // namespace

namespace detail {

// Records the state the window system reports. Minimising is only stored for is_minimized; a
// change of the maximised state is also delivered as a message.
gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer data) {
  window_t* w = from_widget(data);
  if (!w) return FALSE;
  w->minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  // Without a window manager the toolkit reports states nobody carried out: the window's own
  // record (maximize_window) stands then.
  const bool maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  // Reports arrive for other state changes too, so only a real difference is passed on.
  if (maximized != w->maximized && manager_maximizes(widget)) {
    // Stored before the message, so a handler that asks is_maximized gets the new answer.
    w->maximized = maximized;
    deliver(w->id, msg::maximized, maximized ? 1 : 0);
  }
  return FALSE;
}

}  // namespace detail

bool set_minimum_size(window_id_t id, int width, int height) {
  window_t* w = find(id);
  if (!w) return false;
  GdkGeometry hints{};
  // A size of zero or less becomes 1, which in effect lifts the limit in that direction.
  hints.min_width = width > 0 ? width : 1;
  hints.min_height = height > 0 ? height : 1;
  gtk_window_set_geometry_hints(GTK_WINDOW(w->widget), nullptr, &hints, GDK_HINT_MIN_SIZE);
  return true;
}

bool set_topmost(window_id_t id, bool topmost) {
  window_t* w = find(id);
  if (!w) return false;
  // A request to the window manager, which may decline it; true says only that the window exists.
  gtk_window_set_keep_above(GTK_WINDOW(w->widget), topmost ? TRUE : FALSE);
  return true;
}

bool lower_window(window_id_t id) {
  GdkWindow* g = gdk_of(find(id));
  if (!g) return false;
  gdk_window_lower(g);
  return true;
}

bool raise_window(window_id_t id) {
  GdkWindow* g = gdk_of(find(id));
  if (!g) return false;
  gdk_window_raise(g);
  return true;
}

// Only asks; is_minimized changes once on_window_state gets the report.
bool minimize_window(window_id_t id, bool minimized) {
  window_t* w = find(id);
  if (!w) return false;
  if (minimized)
    gtk_window_iconify(GTK_WINDOW(w->widget));
  else
    gtk_window_deiconify(GTK_WINDOW(w->widget));
  return true;
}

bool is_minimized(window_id_t id) {
  window_t* w = find(id);
  return w && w->minimized;
}

bool maximize_window(window_id_t id, bool maximized) {
  window_t* w = find(id);
  // Other kinds of window are refused, in set_decorated as well.
  if (!w || w->kind != window_kind_t::top_level) return false;
  GtkWindow* window = GTK_WINDOW(w->widget);
  if (manager_maximizes(w->widget)) {
    // The window manager carries it out; the state follows with its report.
    if (maximized)
      gtk_window_maximize(window);
    else
      gtk_window_unmaximize(window);
    return true;
  }
  if (maximized) {
    // Without a manager the window is placed over the whole monitor, not just its work area. If no
    // monitor is found it stays where it is, and the state is still recorded below.
    const rect_t screen = monitor_rect_of(id);
    if (!screen.empty()) {
      gtk_window_move(window, screen.x, screen.y);
      gtk_window_resize(window, screen.width, screen.height);
      // Recorded at once, so code that reads the rectangle in the message's handler, as
      // snapshot_png does, has the new size.
      w->rect = screen;
    }
  }
  // Asking for the state the window already has sends no second message.
  if (w->maximized == maximized) return true;
  w->maximized = maximized;
  deliver(id, msg::maximized, maximized ? 1 : 0);
  // The handler may have destroyed the window, so w is not used again and the result comes from a
  // new lookup.
  return find(id) != nullptr;
}

bool is_maximized(window_id_t id) {
  window_t* w = find(id);
  return w && w->maximized;
}

bool set_decorated(window_id_t id, bool decorated) {
  window_t* w = find(id);
  if (!w || w->kind != window_kind_t::top_level) return false;
  gtk_window_set_decorated(GTK_WINDOW(w->widget), decorated ? TRUE : FALSE);
  return true;
}

rect_t work_area_at(point_t p) {
  if (!display_available()) return {};
  require_ui_thread("work_area_at");
  // For a point outside every monitor GDK picks one close to it.
  return work_area_of_monitor(gdk_display_get_monitor_at_point(gdk_display_get_default(), p.x, p.y));
}

rect_t work_area_of(window_id_t id) {
  // Needs the window's GDK window; without one the rectangle is empty, which callers can test with
  // empty().
  GdkWindow* g = gdk_of(find(id));
  if (!g) return {};
  return work_area_of_monitor(gdk_display_get_monitor_at_window(gdk_window_get_display(g), g));
}

// Gives the monitor's full geometry, including the space of panels and docks that the work area
// leaves out.
rect_t monitor_rect_of(window_id_t id) {
  GdkWindow* g = gdk_of(find(id));
  if (!g) return {};
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(g), g);
  if (!monitor) return {};
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  return rect_t{area.x, area.y, area.width, area.height};
}

bool screen_composited() {
  if (!display_available()) return false;
  require_ui_thread("screen_composited");
  GdkScreen* screen = gdk_screen_get_default();
  // Both are needed for a window with see-through pixels: a running compositor to blend it, and a
  // visual with an alpha channel to hold the transparency.
  return screen && gdk_screen_is_composited(screen) && gdk_screen_get_rgba_visual(screen);
}

}  // namespace tovik::platform

// The window layer's pointer over GTK 3: mouse events as messages, grabs of the pointer and
// keyboard, cursors, and the window manager's move and resize drags.
#include <gtk/gtk.h>

#include <cstdint>
#include <vector>

#include "platform/window.h"
#include "platform/window_gtk_internal.h"

namespace tovik::platform {
using namespace detail;

namespace {

// The event's point in the client coordinates of the window (events of child windows that
// reach the top-level window carry their own window's coordinates).
point_t client_point(window_t* w, GdkWindow* event_window, double x, double y) {
  GdkWindow* top = gtk_widget_get_window(w->widget);
  if (event_window == top || !top) return point_t{static_cast<int>(x), static_cast<int>(y)};
  int ex = 0, ey = 0, tx = 0, ty = 0;
  gdk_window_get_origin(event_window, &ex, &ey);
  gdk_window_get_origin(top, &tx, &ty);
  return point_t{static_cast<int>(x) + ex - tx, static_cast<int>(y) + ey - ty};
}

// Every pointer and keyboard event of the display to the window; false when refused (another
// program holds a grab, the window is not on the screen).
bool seat_grab(GdkWindow* g) {
  if (!g || !gdk_window_is_viewable(g)) return false;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(g));
  return seat && gdk_seat_grab(seat, g, GDK_SEAT_CAPABILITY_ALL, FALSE, nullptr, nullptr, nullptr, nullptr) ==
                     GDK_GRAB_SUCCESS;
}

GdkCursor* cursor_of(GdkDisplay* display, cursor_t cursor) {
  auto& cache = registry().cursors;
  auto it = cache.find(cursor);
  if (it != cache.end()) return it->second;
  const char* name = "default";
  switch (cursor) {
    case cursor_t::arrow:
      name = "default";
      break;
    case cursor_t::ibeam:
      name = "text";
      break;
    case cursor_t::hand:
      name = "pointer";
      break;
    case cursor_t::size_we:
      name = "ew-resize";
      break;
    case cursor_t::size_ns:
      name = "ns-resize";
      break;
    case cursor_t::size_nwse:
      name = "nwse-resize";
      break;
    case cursor_t::size_nesw:
      name = "nesw-resize";
      break;
    case cursor_t::wait:
      name = "wait";
      break;
  }
  GdkCursor* c = gdk_cursor_new_from_name(display, name);
  if (!c) c = gdk_cursor_new_for_display(display, GDK_LEFT_PTR);
  cache[cursor] = c;
  return c;
}

}  // namespace

namespace detail {

gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer data) {
  window_t* w = from_widget(data);
  if (!w) return FALSE;
  unsigned message = 0;
  const bool press = event->type == GDK_BUTTON_PRESS || event->type == GDK_2BUTTON_PRESS;
  if (event->type == GDK_3BUTTON_PRESS) return TRUE;
  if (event->type == GDK_2BUTTON_PRESS) {
    if (event->button != 1) return TRUE;
    message = msg::left_double;
  } else if (event->button == 1) {
    message = press ? msg::left_down : msg::left_up;
  } else if (event->button == 3) {
    message = press ? msg::right_down : msg::right_up;
  } else if (event->button == 2) {
    message = press ? msg::middle_down : msg::middle_up;
  } else {
    return FALSE;
  }
  // A press on the window's own area (native children keep theirs) takes the keyboard from a
  // native child that had it: the window's handler gets the keys again.
  if (press) {
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(w->widget));
    if (focus && gtk_widget_is_ancestor(focus, w->fixed))
      gtk_window_set_focus(GTK_WINDOW(w->widget), nullptr);
  }
  point_t p = client_point(w, event->window, event->x, event->y);
  unsigned state = modifiers_of(event->state);
  registry().event_screen_point = point_t{static_cast<int>(event->x_root), static_cast<int>(event->y_root)};
  deliver(w->id, message, state, pack_point(p.x, p.y));
  return TRUE;
}

gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  window_t* w = from_widget(data);
  if (!w) return FALSE;
  point_t p = client_point(w, event->window, event->x, event->y);
  registry().event_screen_point = point_t{static_cast<int>(event->x_root), static_cast<int>(event->y_root)};
  deliver(w->id, msg::mouse_move, modifiers_of(event->state), pack_point(p.x, p.y));
  return TRUE;
}

gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
  window_t* w = from_widget(data);
  if (!w) return FALSE;
  int amount = 0;
  if (event->direction == GDK_SCROLL_UP) amount = 120;
  if (event->direction == GDK_SCROLL_DOWN) amount = -120;
  if (event->direction == GDK_SCROLL_SMOOTH) amount = static_cast<int>(-event->delta_y * 120);
  if (amount == 0) return TRUE;
  point_t p = client_point(w, event->window, event->x, event->y);
  registry().event_screen_point = point_t{static_cast<int>(event->x_root), static_cast<int>(event->y_root)};
  deliver(w->id, msg::mouse_wheel, static_cast<wparam_t>(static_cast<intptr_t>(amount)),
          pack_point(p.x, p.y));
  return TRUE;
}

gboolean on_leave(GtkWidget*, GdkEventCrossing* event, gpointer data) {
  window_t* w = from_widget(data);
  if (!w || event->detail == GDK_NOTIFY_INFERIOR) return FALSE;
  if (event->window != gtk_widget_get_window(w->widget)) return FALSE;
  deliver(w->id, msg::mouse_leave);
  return FALSE;
}

gboolean on_grab_broken(GtkWidget*, GdkEventGrabBroken* event, gpointer data) {
  window_t* w = from_widget(data);
  if (!w || !w->grabbed) return FALSE;
  GdkWindow* own = gtk_widget_get_window(w->widget);
  // A grab that moved to another window of ours is not lost to us either.
  if (event->grab_window && event->grab_window == own) return FALSE;
  // The toolkit tells of a grab that ended with its window's unmapping only when it reaches
  // the events after it, which may be after the window was shown and took the grab again (a
  // menu opened anew): asking for the grab once more tells which grab ended. It is refused
  // when the window is not on the screen or another program holds the grab.
  if (!event->grab_window && seat_grab(own)) return TRUE;
  w->grabbed = false;
  deliver(w->id, msg::grab_lost);
  return TRUE;
}

}  // namespace detail

lparam_t pack_point(int x, int y) {
  const uint64_t bits = (static_cast<uint64_t>(static_cast<uint32_t>(y)) << 32) | static_cast<uint32_t>(x);
  return static_cast<lparam_t>(bits);
}

point_t point_of(lparam_t lparam) {
  const uint64_t bits = static_cast<uint64_t>(lparam);
  return point_t{static_cast<int32_t>(static_cast<uint32_t>(bits & 0xFFFFFFFFu)),
                 static_cast<int32_t>(static_cast<uint32_t>(bits >> 32))};
}

bool set_cursor(window_id_t id, cursor_t cursor) {
  GdkWindow* g = gdk_of(find(id));
  if (!g) return false;
  gdk_window_set_cursor(g, cursor_of(gdk_window_get_display(g), cursor));
  return true;
}

bool begin_move_drag(window_id_t id, int button, point_t screen_point) {
  window_t* w = find(id);
  if (!w || w->kind == window_kind_t::offscreen) return false;
  gtk_window_begin_move_drag(GTK_WINDOW(w->widget), button, screen_point.x, screen_point.y,
                             gtk_get_current_event_time());
  return true;
}

bool begin_resize_drag(window_id_t id, edge_t edge, int button, point_t screen_point) {
  window_t* w = find(id);
  if (!w || w->kind == window_kind_t::offscreen) return false;
  GdkWindowEdge e = GDK_WINDOW_EDGE_EAST;
  switch (edge) {
    case edge_t::left:
      e = GDK_WINDOW_EDGE_WEST;
      break;
    case edge_t::right:
      e = GDK_WINDOW_EDGE_EAST;
      break;
    case edge_t::top:
      e = GDK_WINDOW_EDGE_NORTH;
      break;
    case edge_t::bottom:
      e = GDK_WINDOW_EDGE_SOUTH;
      break;
    case edge_t::top_left:
      e = GDK_WINDOW_EDGE_NORTH_WEST;
      break;
    case edge_t::top_right:
      e = GDK_WINDOW_EDGE_NORTH_EAST;
      break;
    case edge_t::bottom_left:
      e = GDK_WINDOW_EDGE_SOUTH_WEST;
      break;
    case edge_t::bottom_right:
      e = GDK_WINDOW_EDGE_SOUTH_EAST;
      break;
  }
  gtk_window_begin_resize_drag(GTK_WINDOW(w->widget), e, button, screen_point.x, screen_point.y,
                               gtk_get_current_event_time());
  return true;
}

bool grab_input(window_id_t id) {
  window_t* w = find(id);
  if (!seat_grab(gdk_of(w))) return false;
  w->grabbed = true;
  // A grab of ours that this one replaces is lost now (the toolkit would say so only with the
  // next event from the X server).
  std::vector<window_id_t> losers;
  for (auto& [other_id, other] : registry().windows)
    if (other_id != id && other->grabbed) losers.push_back(other_id);
  for (window_id_t loser : losers) {
    if (window_t* other = find(loser)) {
      other->grabbed = false;
      deliver(loser, msg::grab_lost);
    }
  }
  return find(id) != nullptr;
}

void release_grab(window_id_t id) {
  window_t* w = find(id);
  GdkWindow* g = gdk_of(w);
  if (!g || !w->grabbed) return;
  w->grabbed = false;
  if (GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(g))) gdk_seat_ungrab(seat);
}

bool has_grab(window_id_t id) {
  window_t* w = find(id);
  return w && w->grabbed;
}

point_t cursor_position() {
  if (!display_available()) return {};
  require_ui_thread("cursor_position");
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return {};
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return point_t{x, y};
}

point_t message_screen_point() {
  return registry().event_screen_point;
}

}  // namespace tovik::platform

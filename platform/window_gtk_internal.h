// The window layer's own shared ground, private to platform/window*_gtk.cpp: the record of each
// window, the registry of windows and running loops, the helpers every part uses, and the
// signal handlers that create_window connects. The window layer is split by what it handles:
// windows' life (window_gtk.cpp), painting and shapes (window_paint_gtk.cpp), the pointer and
// grabs (window_pointer_gtk.cpp), the keyboard and input method (window_keyboard_gtk.cpp), a
// window's state on the screen and the monitors (window_screen_gtk.cpp), and the loops
// (window_loop_gtk.cpp).
#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/window.h"

namespace tovik::platform::detail {

struct window_t {
  window_id_t id = no_window;
  window_kind_t kind = window_kind_t::top_level;
  GtkWidget* widget = nullptr;  // the GtkWindow
  GtkWidget* fixed = nullptr;   // container of native children
  GtkIMContext* im = nullptr;
  paint_fn_t paint;
  rect_t rect;      // last known screen rectangle (asked for, or reported)
  rect_t reported;  // last rectangle the window system reported
  bool have_configure = false;
  bool grabbed = false;
  bool minimized = false;
  bool maximized = false;
  // Key handling with the input method: text committed while a key press is being filtered
  // is held back until that key's key_down has gone out.
  bool in_key_filter = false;
  bool composing = false;
  bool composed_in_filter = false;  // the key being filtered took part in a composition
  std::vector<gunichar> held_chars;
  cairo_region_t* input_region = nullptr;  // null: the whole window takes input
  bool input_shaped = false;
  cairo_region_t* outline_region = nullptr;  // null: the whole window is drawn
  bool outlined = false;
};

struct modal_t {
  window_id_t id;
  modal_end_t end;
  bool running = true;  // guarded by the registry's loop_mutex
};

struct registry_t {
  std::map<window_id_t, std::unique_ptr<window_t>> windows;
  // Loops running on the UI thread, innermost last; the mutex guards it against quit() from
  // other threads.
  std::mutex loop_mutex;
  std::vector<modal_t*> loops;
  std::atomic<bool> quit{false};
  std::atomic<int> quit_code{0};
  std::map<cursor_t, GdkCursor*> cursors;
  point_t event_screen_point;
};

registry_t& registry();

// The window of an id; null when it is gone.
window_t* find(window_id_t id);

// Sends a message to the window's handler; false when the window is gone afterwards (the
// handler may destroy its own window).
bool deliver(window_id_t id, unsigned message, wparam_t wparam = 0, lparam_t lparam = 0);

// The window whose id a signal handler was connected with.
window_t* from_widget(gpointer data);
// A window's id as a signal handler's data.
gpointer id_data(window_id_t id);
GdkWindow* gdk_of(window_t* w);

// Ends the loops running for the window with `end`.
void end_loops_of(window_id_t id, modal_end_t end);

// The mod_* and button_* state of a toolkit modifier state.
unsigned modifiers_of(guint state);

// The handlers create_window connects, each in the file of what it handles.
gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer data);
gboolean on_mapped(GtkWidget* widget, GdkEvent*, gpointer data);
gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer data);
gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer data);
gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer data);
gboolean on_leave(GtkWidget*, GdkEventCrossing* event, gpointer data);
gboolean on_grab_broken(GtkWidget*, GdkEventGrabBroken* event, gpointer data);
gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data);
gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer data);
void on_commit(GtkIMContext*, const gchar* text, gpointer data);
void on_preedit_start(GtkIMContext*, gpointer data);
void on_preedit_changed(GtkIMContext*, gpointer data);
void on_preedit_end(GtkIMContext*, gpointer data);
gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer data);

}  // namespace tovik::platform::detail

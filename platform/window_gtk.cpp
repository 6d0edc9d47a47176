// Windows by id over GTK 3. Each window is a GtkWindow (or an off-screen one) holding a GtkFixed
// for native children; the window itself is painted by the owner's paint callback, and every
// GTK signal that concerns the owner becomes a message sent through the message layer.
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/window.h"
#include "platform/window_guard.h"

namespace tovik::platform {
namespace {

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

registry_t& registry() {
  static registry_t* instance = new registry_t;  // never destroyed: used until exit
  return *instance;
}

window_t* find(window_id_t id) {
  // Every window call comes through here: windows are the UI thread's alone.
  require_ui_thread("a window call");
  auto& r = registry();
  auto it = r.windows.find(id);
  return it == r.windows.end() ? nullptr : it->second.get();
}

// Sends a message to the window's handler; false when the window is gone afterwards (the
// handler may destroy its own window).
bool deliver(window_id_t id, unsigned message, wparam_t wparam = 0, lparam_t lparam = 0) {
  guarded_call("a window's message handler", [&] { send(id, message, wparam, lparam); });
  return find(id) != nullptr;
}

unsigned modifiers_of(guint state) {
  unsigned m = 0;
  if (state & GDK_SHIFT_MASK) m |= mod_shift;
  if (state & GDK_CONTROL_MASK) m |= mod_control;
  if (state & GDK_MOD1_MASK) m |= mod_alt;
  if (state & GDK_BUTTON1_MASK) m |= button_left;
  if (state & GDK_BUTTON3_MASK) m |= button_right;
  if (state & GDK_BUTTON2_MASK) m |= button_middle;
  return m;
}

// The key code of a key value taken without modifiers (so Shift+a and Ctrl+Shift+A are both
// the A key).
unsigned key_code_of(guint keyval) {
  if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return keyval - GDK_KEY_a + 'A';
  if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return keyval - GDK_KEY_A + 'A';
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return keyval - GDK_KEY_0 + '0';
  if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9) return keyval - GDK_KEY_KP_0 + 96;
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24) return keyval - GDK_KEY_F1 + key_f1;
  switch (keyval) {
    case GDK_KEY_BackSpace:
      return key_backspace;
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
      return key_tab;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
      return key_return;
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R:
      return key_shift;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R:
      return key_control;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
      return key_alt;
    case GDK_KEY_Pause:
      return 19;
    case GDK_KEY_Caps_Lock:
      return 20;
    case GDK_KEY_Escape:
      return key_escape;
    case GDK_KEY_space:
      return key_space;
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up:
      return key_page_up;
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down:
      return key_page_down;
    case GDK_KEY_End:
    case GDK_KEY_KP_End:
      return key_end;
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home:
      return key_home;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
      return key_left;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
      return key_up;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
      return key_right;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
      return key_down;
    case GDK_KEY_Insert:
    case GDK_KEY_KP_Insert:
      return key_insert;
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete:
      return key_delete;
    case GDK_KEY_KP_Multiply:
      return 106;
    case GDK_KEY_KP_Add:
      return 107;
    case GDK_KEY_KP_Subtract:
      return 109;
    case GDK_KEY_KP_Decimal:
      return 110;
    case GDK_KEY_KP_Divide:
      return 111;
    case GDK_KEY_Num_Lock:
      return 144;
    case GDK_KEY_Scroll_Lock:
      return 145;
    case GDK_KEY_semicolon:
      return 186;
    case GDK_KEY_equal:
      return 187;
    case GDK_KEY_comma:
      return 188;
    case GDK_KEY_minus:
      return 189;
    case GDK_KEY_period:
      return 190;
    case GDK_KEY_slash:
      return 191;
    case GDK_KEY_grave:
      return 192;
    case GDK_KEY_bracketleft:
      return 219;
    case GDK_KEY_backslash:
      return 220;
    case GDK_KEY_bracketright:
      return 221;
    case GDK_KEY_apostrophe:
      return 222;
    default:
      return 0;
  }
}

unsigned key_code_of(GdkEventKey* event) {
  // The numeric pad's keys are what Num Lock makes them (a digit or an arrow), as typed.
  if (event->keyval >= GDK_KEY_KP_Space && event->keyval <= GDK_KEY_KP_9) return key_code_of(event->keyval);
  guint plain = 0;
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
  if (gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode, static_cast<GdkModifierType>(0),
                                          event->group, &plain, nullptr, nullptr, nullptr)) {
    if (unsigned code = key_code_of(plain)) return code;
  }
  return key_code_of(event->keyval);
}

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

window_t* from_widget(gpointer data) {
  return find(static_cast<window_id_t>(reinterpret_cast<uintptr_t>(data)));
}

gpointer id_data(window_id_t id) {
  return reinterpret_cast<gpointer>(static_cast<uintptr_t>(id));
}

void end_loops_of(window_id_t id, modal_end_t end) {
  auto& r = registry();
  std::lock_guard<std::mutex> lock(r.loop_mutex);
  for (modal_t* m : r.loops) {
    if (m->id == id && id != no_window) {
      m->end = end;
      m->running = false;
    }
  }
  g_main_context_wakeup(nullptr);
}

// ---- signal handlers ------------------------------------------------------------------

gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer data) {
  window_t* w = from_widget(data);
  if (!w || !w->paint) return FALSE;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  rect_t area{static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2 - x1),
              static_cast<int>(y2 - y1)};
  paint_fn_t paint = w->paint;  // the callback may replace itself
  guarded_call("a window's paint callback", [&] {
    paint_t p(cr, area);
    paint(p);
  });
  return FALSE;  // native children are drawn after the window's own pixels
}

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

gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  window_t* w = from_widget(data);
  if (!w) return FALSE;
  // A native child (a web view) that holds the keyboard focus takes the key itself: the toolkit
  // hands it on once this handler declines.
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(w->widget));
  if (focus && focus != w->widget && gtk_widget_is_ancestor(focus, w->fixed)) return FALSE;
  const window_id_t id = w->id;
  const bool press = event->type == GDK_KEY_PRESS;
  const unsigned state = modifiers_of(event->state);
  const unsigned code = key_code_of(event);
  if (!press) {
    if (w->im && gtk_im_context_filter_keypress(w->im, event)) return TRUE;
    if (code) deliver(id, msg::key_up, code, state);
    return TRUE;
  }
  w->held_chars.clear();
  w->in_key_filter = true;
  w->composed_in_filter = w->composing;
  const bool taken = w->im && gtk_im_context_filter_keypress(w->im, event);
  if (!(w = find(id))) return TRUE;
  w->in_key_filter = false;
  std::vector<gunichar> chars;
  chars.swap(w->held_chars);
  // A key the input method used for a composition is no key of the window's own; the text the
  // composition produced is input-method text, the text a plain key typed is a typed character.
  const bool composed = taken && (w->composed_in_filter || chars.empty());
  const unsigned down = composed ? key_composing : code;
  if (down && !deliver(id, msg::key_down, down, state)) return TRUE;
  for (gunichar c : chars)
    if (!deliver(id, composed ? msg::ime_char : msg::char_input, c)) break;
  return TRUE;
}

void on_commit(GtkIMContext*, const gchar* text, gpointer data) {
  window_t* w = from_widget(data);
  if (!w || !text) return;
  const window_id_t id = w->id;
  std::vector<gunichar> chars;
  for (const gchar* p = text; *p; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char_validated(p, -1);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) break;
    chars.push_back(c);
  }
  if (w->in_key_filter) {
    // Held until the key's own key_down has gone out.
    if (w->composing) w->composed_in_filter = true;
    w->held_chars.insert(w->held_chars.end(), chars.begin(), chars.end());
    return;
  }
  for (gunichar c : chars)
    if (!deliver(id, msg::ime_char, c)) return;
}

void on_preedit_start(GtkIMContext*, gpointer data) {
  if (window_t* w = from_widget(data)) {
    w->composing = true;
    if (w->in_key_filter) w->composed_in_filter = true;
    deliver(w->id, msg::ime_start_composition);
  }
}

void on_preedit_changed(GtkIMContext*, gpointer data) {
  if (window_t* w = from_widget(data)) deliver(w->id, msg::ime_composition);
}

void on_preedit_end(GtkIMContext*, gpointer data) {
  if (window_t* w = from_widget(data)) {
    w->composing = false;
    if (w->in_key_filter) w->composed_in_filter = true;
    deliver(w->id, msg::ime_end_composition);
  }
}

gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer data) {
  window_t* w = from_widget(data);
  if (!w) return FALSE;
  if (w->im) {
    if (event->in)
      gtk_im_context_focus_in(w->im);
    else
      gtk_im_context_focus_out(w->im);
  }
  deliver(w->id, event->in ? msg::set_focus : msg::kill_focus);
  return FALSE;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  window_t* w = from_widget(data);
  if (!w) return FALSE;
  const window_id_t id = w->id;
  rect_t now{event->x, event->y, event->width, event->height};
  const rect_t before = w->reported;
  const bool first = !w->have_configure;
  w->rect = now;
  w->reported = now;
  w->have_configure = true;
  if (first || now.x != before.x || now.y != before.y) {
    if (!deliver(id, msg::moved, 0, pack_point(now.x, now.y))) return FALSE;
  }
  if (first || now.width != before.width || now.height != before.height)
    deliver(id, msg::resized, 0, pack_point(now.width, now.height));
  return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  if (window_t* w = from_widget(data)) deliver(w->id, msg::close);
  return TRUE;  // the owner decides; the window stays until destroy_window
}

// Every pointer and keyboard event of the display to the window; false when refused (another
// program holds a grab, the window is not on the screen).
bool seat_grab(GdkWindow* g) {
  if (!g || !gdk_window_is_viewable(g)) return false;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(g));
  return seat && gdk_seat_grab(seat, g, GDK_SEAT_CAPABILITY_ALL, FALSE, nullptr, nullptr, nullptr, nullptr) ==
                     GDK_GRAB_SUCCESS;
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

// Whether a window manager maximises the window when asked (one that announces the maximised
// states); without one, maximize_window places the window itself.
bool manager_maximizes(GtkWidget* widget) {
#ifdef GDK_WINDOWING_X11
  GdkScreen* screen = gtk_widget_get_screen(widget);
  if (GDK_IS_X11_SCREEN(screen))
    return gdk_x11_screen_supports_net_wm_hint(
               screen, gdk_atom_intern_static_string("_NET_WM_STATE_MAXIMIZED_VERT")) != FALSE;
#endif
  (void)widget;
  return true;
}

gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer data) {
  window_t* w = from_widget(data);
  if (!w) return FALSE;
  w->minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  // Without a window manager the toolkit reports states nobody carried out: the window's own
  // record (maximize_window) stands then.
  const bool maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  if (maximized != w->maximized && manager_maximizes(widget)) {
    w->maximized = maximized;
    deliver(w->id, msg::maximized, maximized ? 1 : 0);
  }
  return FALSE;
}

// Someone destroyed the toolkit window directly: the window goes as with destroy_window.
void on_destroy(GtkWidget*, gpointer data) {
  if (window_t* w = from_widget(data)) destroy_window(w->id);
}

// The window system forgets shapes given before the window was first mapped.
gboolean on_mapped(GtkWidget* widget, GdkEvent*, gpointer data) {
  if (window_t* w = from_widget(data)) {
    if (w->input_shaped) gtk_widget_input_shape_combine_region(widget, w->input_region);
    if (w->outlined) gtk_widget_shape_combine_region(widget, w->outline_region);
  }
  return FALSE;
}

void on_shown(GtkWidget*, gpointer data) {
  if (window_t* w = from_widget(data)) deliver(w->id, msg::shown, 1);
}

void on_hidden(GtkWidget*, gpointer data) {
  window_t* w = from_widget(data);
  if (!w) return;
  const window_id_t id = w->id;
  end_loops_of(id, modal_end_t::window_gone);
  deliver(id, msg::shown, 0);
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

GdkWindow* gdk_of(window_t* w) {
  return w ? gtk_widget_get_window(w->widget) : nullptr;
}

}  // namespace

// ---- public API -------------------------------------------------------------------------

lparam_t pack_point(int x, int y) {
  const uint64_t bits = (static_cast<uint64_t>(static_cast<uint32_t>(y)) << 32) | static_cast<uint32_t>(x);
  return static_cast<lparam_t>(bits);
}

point_t point_of(lparam_t lparam) {
  const uint64_t bits = static_cast<uint64_t>(lparam);
  return point_t{static_cast<int32_t>(static_cast<uint32_t>(bits & 0xFFFFFFFFu)),
                 static_cast<int32_t>(static_cast<uint32_t>(bits >> 32))};
}

void paint_t::blit(const void* surface, int x, int y) {
  if (!surface) return;
  auto* cr = static_cast<cairo_t*>(m_context);
  auto* s = static_cast<cairo_surface_t*>(const_cast<void*>(surface));
  // Only where the surface lies: outside it the window keeps what it has.
  const int left = std::max(m_area.x, x);
  const int top = std::max(m_area.y, y);
  const int right = std::min(m_area.x + m_area.width, x + cairo_image_surface_get_width(s));
  const int bottom = std::min(m_area.y + m_area.height, y + cairo_image_surface_get_height(s));
  if (right <= left || bottom <= top) return;
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, s, x, y);
  cairo_rectangle(cr, left, top, right - left, bottom - top);
  cairo_fill(cr);
  cairo_restore(cr);
}

void paint_t::fill(uint32_t argb) {
  auto* cr = static_cast<cairo_t*>(m_context);
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                        (argb & 0xFF) / 255.0, (argb >> 24) / 255.0);
  cairo_rectangle(cr, m_area.x, m_area.y, m_area.width, m_area.height);
  cairo_fill(cr);
  cairo_restore(cr);
}

namespace {
// GTK without GDK's own GL: the programs draw with Cairo only, and GDK would otherwise probe
// the GL visuals of the display in gtk_init (loading the GL driver and its compiler). GDK
// reads the setting from its environment once, in gtk_init; the environment is given back as
// it was right after, so that the processes the program starts (WebKit's among them) render
// as they would have.
bool init_toolkit_without_gl() {
  const char* before = std::getenv("GDK_GL");
  const std::string saved = before ? before : "";
  setenv("GDK_GL", "disable", 1);
  const bool started = gtk_init_check(nullptr, nullptr) != FALSE;
  if (before)
    setenv("GDK_GL", saved.c_str(), 1);
  else
    unsetenv("GDK_GL");
  return started;
}
}  // namespace

bool display_available() {
  static const bool available = [] {
    attach_ui_thread();
    return init_toolkit_without_gl();
  }();
  return available;
}

window_id_t create_window(const window_options_t& options, message_handler_t handler) {
  if (!display_available()) return no_window;
  require_ui_thread("create_window");
  GtkWidget* widget = nullptr;
  switch (options.kind) {
    case window_kind_t::top_level:
      widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      break;
    case window_kind_t::popup:
      widget = gtk_window_new(GTK_WINDOW_POPUP);
      break;
    case window_kind_t::offscreen:
      widget = gtk_offscreen_window_new();
      break;
  }
  if (!widget) return no_window;
  GtkWindow* window = GTK_WINDOW(widget);
  const int width = options.rect.width > 0 ? options.rect.width : 1;
  const int height = options.rect.height > 0 ? options.rect.height : 1;
  gtk_window_set_title(window, options.title.c_str());
  gtk_window_set_decorated(window, options.decorated ? TRUE : FALSE);
  gtk_window_set_default_size(window, width, height);
  gtk_window_resize(window, width, height);
  gtk_window_move(window, options.rect.x, options.rect.y);
  if (options.topmost) gtk_window_set_keep_above(window, TRUE);
  if (options.skip_taskbar) {
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_skip_pager_hint(window, TRUE);
  }
  if (!options.takes_focus) {
    gtk_window_set_accept_focus(window, FALSE);
    gtk_window_set_focus_on_map(window, FALSE);
  }
  if (window_t* owner = find(options.owner))
    if (options.kind != window_kind_t::offscreen)
      gtk_window_set_transient_for(window, GTK_WINDOW(owner->widget));
  if (options.modal && options.kind == window_kind_t::top_level) gtk_window_set_modal(window, TRUE);
  if (options.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(widget);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(widget, visual);
  }
  if (options.paint) gtk_widget_set_app_paintable(widget, TRUE);
  gtk_widget_add_events(widget, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                    GDK_SCROLL_MASK | GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK |
                                    GDK_LEAVE_NOTIFY_MASK | GDK_ENTER_NOTIFY_MASK | GDK_FOCUS_CHANGE_MASK |
                                    GDK_STRUCTURE_MASK);
  GtkWidget* fixed = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(widget), fixed);
  gtk_widget_show(fixed);

  auto w = std::make_unique<window_t>();
  w->kind = options.kind;
  w->widget = widget;
  w->fixed = fixed;
  w->paint = options.paint;
  w->rect = rect_t{options.rect.x, options.rect.y, width, height};
  const window_id_t id = register_window(std::move(handler), widget);
  w->id = id;
  gpointer data = id_data(id);
  g_signal_connect(widget, "draw", G_CALLBACK((guarded_callback<on_draw>())), data);
  g_signal_connect(widget, "button-press-event", G_CALLBACK((guarded_callback<on_button>())), data);
  g_signal_connect(widget, "button-release-event", G_CALLBACK((guarded_callback<on_button>())), data);
  g_signal_connect(widget, "motion-notify-event", G_CALLBACK((guarded_callback<on_motion>())), data);
  g_signal_connect(widget, "scroll-event", G_CALLBACK((guarded_callback<on_scroll>())), data);
  g_signal_connect(widget, "leave-notify-event", G_CALLBACK((guarded_callback<on_leave>())), data);
  g_signal_connect(widget, "key-press-event", G_CALLBACK((guarded_callback<on_key>())), data);
  g_signal_connect(widget, "key-release-event", G_CALLBACK((guarded_callback<on_key>())), data);
  g_signal_connect(widget, "focus-in-event", G_CALLBACK((guarded_callback<on_focus>())), data);
  g_signal_connect(widget, "focus-out-event", G_CALLBACK((guarded_callback<on_focus>())), data);
  g_signal_connect(widget, "configure-event", G_CALLBACK((guarded_callback<on_configure>())), data);
  g_signal_connect(widget, "delete-event", G_CALLBACK((guarded_callback<on_delete, TRUE>())), data);
  g_signal_connect(widget, "grab-broken-event", G_CALLBACK((guarded_callback<on_grab_broken>())), data);
  g_signal_connect(widget, "window-state-event", G_CALLBACK((guarded_callback<on_window_state>())), data);
  g_signal_connect(widget, "show", G_CALLBACK((guarded_callback<on_shown>())), data);
  g_signal_connect(widget, "map-event", G_CALLBACK((guarded_callback<on_mapped>())), data);
  g_signal_connect(widget, "hide", G_CALLBACK((guarded_callback<on_hidden>())), data);
  g_signal_connect(widget, "destroy", G_CALLBACK((guarded_callback<on_destroy>())), data);
  if (options.kind != window_kind_t::offscreen) {
    gtk_widget_realize(widget);
    w->im = gtk_im_multicontext_new();
    gtk_im_context_set_client_window(w->im, gtk_widget_get_window(widget));
    // The input method shows its composition in its own window at the composition point.
    gtk_im_context_set_use_preedit(w->im, FALSE);
    g_signal_connect(w->im, "commit", G_CALLBACK((guarded_callback<on_commit>())), data);
    g_signal_connect(w->im, "preedit-start", G_CALLBACK((guarded_callback<on_preedit_start>())), data);
    g_signal_connect(w->im, "preedit-changed", G_CALLBACK((guarded_callback<on_preedit_changed>())), data);
    g_signal_connect(w->im, "preedit-end", G_CALLBACK((guarded_callback<on_preedit_end>())), data);
  }
  registry().windows.emplace(id, std::move(w));
  if (!deliver(id, msg::created)) return no_window;
  return id;
}

void destroy_window(window_id_t id) {
  window_t* w = find(id);
  if (!w) return;
  if (w->grabbed) release_grab(id);
  end_loops_of(id, modal_end_t::window_gone);
  GtkWidget* widget = w->widget;
  // Block the signals first: the destruction below must not reach the owner any more.
  g_signal_handlers_disconnect_matched(widget, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, id_data(id));
  GtkIMContext* im = w->im;
  if (im) {
    g_signal_handlers_disconnect_matched(im, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, id_data(id));
    gtk_im_context_set_client_window(im, nullptr);
  }
  if (w->input_region) cairo_region_destroy(w->input_region);
  if (w->outline_region) cairo_region_destroy(w->outline_region);
  registry().windows.erase(id);
  if (im) g_object_unref(im);
  gtk_widget_destroy(widget);
  // The owner hears of it when the window is gone; the id goes right after.
  guarded_call("a window's message handler", [&] { send(id, msg::destroyed, 0, 0); });
  unregister_window(id);
}

bool show_window(window_id_t id, show_t how) {
  window_t* w = find(id);
  if (!w) return false;
  GtkWindow* window = GTK_WINDOW(w->widget);
  switch (how) {
    case show_t::hide:
      gtk_widget_hide(w->widget);
      break;
    case show_t::show_inactive:
      gtk_window_set_focus_on_map(window, FALSE);
      gtk_widget_show(w->widget);
      break;
    case show_t::show:
      if (gtk_window_get_accept_focus(window)) gtk_window_set_focus_on_map(window, TRUE);
      gtk_widget_show(w->widget);
      // The owner may have destroyed its window when it heard of the show.
      if ((w = find(id)) && gtk_window_get_accept_focus(window) && w->kind == window_kind_t::top_level)
        gtk_window_present(window);
      break;
  }
  return find(id) != nullptr;
}

bool is_visible(window_id_t id) {
  window_t* w = find(id);
  return w && gtk_widget_get_visible(w->widget);
}

rect_t window_rect(window_id_t id) {
  window_t* w = find(id);
  return w ? w->rect : rect_t{};
}

bool move_window(window_id_t id, rect_t rect) {
  window_t* w = find(id);
  if (!w) return false;
  if (rect.width < 1) rect.width = 1;
  if (rect.height < 1) rect.height = 1;
  gtk_window_move(GTK_WINDOW(w->widget), rect.x, rect.y);
  gtk_window_resize(GTK_WINDOW(w->widget), rect.width, rect.height);
  w->rect = rect;
  return true;
}

bool set_title(window_id_t id, const std::string& title) {
  window_t* w = find(id);
  if (!w) return false;
  gtk_window_set_title(GTK_WINDOW(w->widget), title.c_str());
  return true;
}

bool set_icon(window_id_t id, const void* surface) {
  window_t* w = find(id);
  if (!w || !surface) return false;
  auto* s = static_cast<cairo_surface_t*>(const_cast<void*>(surface));
  const int width = cairo_image_surface_get_width(s);
  const int height = cairo_image_surface_get_height(s);
  if (width < 1 || height < 1) return false;
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(s, 0, 0, width, height);
  if (!pixbuf) return false;
  gtk_window_set_icon(GTK_WINDOW(w->widget), pixbuf);
  g_object_unref(pixbuf);
  return true;
}

bool set_cursor(window_id_t id, cursor_t cursor) {
  GdkWindow* g = gdk_of(find(id));
  if (!g) return false;
  gdk_window_set_cursor(g, cursor_of(gdk_window_get_display(g), cursor));
  return true;
}

bool set_composition_point(window_id_t id, point_t client_point) {
  window_t* w = find(id);
  if (!w || !w->im) return false;
  GdkRectangle area{client_point.x, client_point.y, 0, 0};
  gtk_im_context_set_cursor_location(w->im, &area);
  return true;
}

bool invalidate(window_id_t id) {
  window_t* w = find(id);
  if (!w) return false;
  gtk_widget_queue_draw(w->widget);
  return true;
}

bool invalidate(window_id_t id, rect_t r) {
  window_t* w = find(id);
  if (!w) return false;
  if (!r.empty()) gtk_widget_queue_draw_area(w->widget, r.x, r.y, r.width, r.height);
  return true;
}

bool update_now(window_id_t id) {
  GdkWindow* g = gdk_of(find(id));
  if (!g) return false;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_window_process_updates(g, TRUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return find(id) != nullptr;
}

bool set_shadow_margins(window_id_t id, int left, int top, int right, int bottom) {
  GdkWindow* g = gdk_of(find(id));
  if (!g) return false;
  gdk_window_set_shadow_width(g, left, right, top, bottom);
  return true;
}

namespace {
// The region of a shape; null for the whole window. False when it cannot be made.
bool region_of(input_shape_t shape, const void* surface, cairo_region_t*& region) {
  region = nullptr;
  switch (shape) {
    case input_shape_t::whole:
      break;
    case input_shape_t::none:
      region = cairo_region_create();
      break;
    case input_shape_t::opaque_pixels: {
      if (!surface) return false;
      std::vector<rect_t> rects = opaque_rects(surface);
      std::vector<cairo_rectangle_int_t> native;
      native.reserve(rects.size());
      for (const rect_t& r : rects) native.push_back(cairo_rectangle_int_t{r.x, r.y, r.width, r.height});
      region = cairo_region_create_rectangles(native.data(), static_cast<int>(native.size()));
      break;
    }
  }
  return true;
}
}  // namespace

bool set_input_shape(window_id_t id, input_shape_t shape, const void* surface) {
  window_t* w = find(id);
  cairo_region_t* region = nullptr;
  if (!w || !region_of(shape, surface, region)) return false;
  gtk_widget_input_shape_combine_region(w->widget, region);
  if (w->input_region) cairo_region_destroy(w->input_region);
  w->input_region = region;
  w->input_shaped = true;
  return true;
}

bool set_outline(window_id_t id, input_shape_t shape, const void* surface) {
  window_t* w = find(id);
  cairo_region_t* region = nullptr;
  if (!w || !region_of(shape, surface, region)) return false;
  gtk_widget_shape_combine_region(w->widget, region);
  if (w->outline_region) cairo_region_destroy(w->outline_region);
  w->outline_region = region;
  w->outlined = true;
  return true;
}

std::vector<rect_t> opaque_rects(const void* surface) {
  std::vector<rect_t> rects;
  auto* s = static_cast<cairo_surface_t*>(const_cast<void*>(surface));
  if (!s || cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32)
    return rects;
  cairo_surface_flush(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int width = cairo_image_surface_get_width(s);
  const int height = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  if (!data) return rects;
  // Runs of pixels with alpha above 0, row by row; a run that repeats the run of the row above
  // exactly extends that rectangle downwards.
  std::vector<rect_t> open;  // rectangles that reach the previous row
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    std::vector<rect_t> runs;
    for (int x = 0; x < width;) {
      if ((row[x] >> 24) == 0) {
        ++x;
        continue;
      }
      int end = x;
      while (end < width && (row[end] >> 24) != 0) ++end;
      runs.push_back(rect_t{x, y, end - x, 1});
      x = end;
    }
    std::vector<rect_t> next;
    for (rect_t run : runs) {
      auto same = std::find_if(open.begin(), open.end(), [&](const rect_t& r) {
        return r.x == run.x && r.width == run.width && r.y + r.height == y;
      });
      if (same != open.end()) {
        run = *same;
        run.height += 1;
        open.erase(same);
      }
      next.push_back(run);
    }
    rects.insert(rects.end(), open.begin(), open.end());
    open.swap(next);
  }
  rects.insert(rects.end(), open.begin(), open.end());
  return rects;
}

bool snapshot_png(window_id_t id, const std::string& path) {
  window_t* w = find(id);
  if (!w || !w->paint) return false;
  const rect_t r = w->rect;
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(r.width, 1), std::max(r.height, 1));
  cairo_t* cr = cairo_create(surface);
  paint_fn_t paint = w->paint;
  guarded_call("a window's paint callback", [&] {
    paint_t p(cr, rect_t{0, 0, r.width, r.height});
    paint(p);
  });
  cairo_destroy(cr);
  const bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return written;
}

bool set_minimum_size(window_id_t id, int width, int height) {
  window_t* w = find(id);
  if (!w) return false;
  GdkGeometry hints{};
  hints.min_width = width > 0 ? width : 1;
  hints.min_height = height > 0 ? height : 1;
  gtk_window_set_geometry_hints(GTK_WINDOW(w->widget), nullptr, &hints, GDK_HINT_MIN_SIZE);
  return true;
}

bool set_topmost(window_id_t id, bool topmost) {
  window_t* w = find(id);
  if (!w) return false;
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
    const rect_t screen = monitor_rect_of(id);
    if (!screen.empty()) {
      gtk_window_move(window, screen.x, screen.y);
      gtk_window_resize(window, screen.width, screen.height);
      w->rect = screen;
    }
  }
  if (w->maximized == maximized) return true;
  w->maximized = maximized;
  deliver(id, msg::maximized, maximized ? 1 : 0);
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

bool focus_window(window_id_t id) {
  window_t* w = find(id);
  if (!w || w->kind == window_kind_t::offscreen || !gtk_window_get_accept_focus(GTK_WINDOW(w->widget)))
    return false;
  gtk_window_present(GTK_WINDOW(w->widget));
  return true;
}

bool has_focus(window_id_t id) {
  window_t* w = find(id);
  return w && gtk_window_has_toplevel_focus(GTK_WINDOW(w->widget));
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

unsigned modifier_state() {
  if (!display_available()) return 0;
  require_ui_thread("modifier_state");
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
  return keymap ? modifiers_of(gdk_keymap_get_modifier_state(keymap)) : 0;
}

namespace {
rect_t work_area_of_monitor(GdkMonitor* monitor) {
  if (!monitor) return {};
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return rect_t{area.x, area.y, area.width, area.height};
}
}  // namespace

rect_t work_area_at(point_t p) {
  if (!display_available()) return {};
  require_ui_thread("work_area_at");
  return work_area_of_monitor(gdk_display_get_monitor_at_point(gdk_display_get_default(), p.x, p.y));
}

rect_t work_area_of(window_id_t id) {
  GdkWindow* g = gdk_of(find(id));
  if (!g) return {};
  return work_area_of_monitor(gdk_display_get_monitor_at_window(gdk_window_get_display(g), g));
}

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
  return screen && gdk_screen_is_composited(screen) && gdk_screen_get_rgba_visual(screen);
}

namespace {

// Runs the default main context until the loop is ended (running turns false), unless a quit
// was asked before it began. The flag is read under the lock before every wait, and whoever
// clears it wakes the context: an end asked from another thread just as the loop starts is
// never lost (a GMainLoop forgets a quit that comes before its run sets it running).
bool run_loop(modal_t& loop) {
  auto& r = registry();
  {
    std::lock_guard<std::mutex> lock(r.loop_mutex);
    if (r.quit) return false;
    r.loops.push_back(&loop);
  }
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(r.loop_mutex);
      if (!loop.running) {
        r.loops.erase(std::find(r.loops.begin(), r.loops.end(), &loop));
        return true;
      }
    }
    g_main_context_iteration(nullptr, TRUE);
  }
}

}  // namespace

int run_main_loop() {
  modal_t loop{no_window, modal_end_t::ended};
  run_loop(loop);
  return registry().quit_code;
}

modal_end_t run_modal(window_id_t id) {
  if (!is_visible(id)) return modal_end_t::window_gone;
  modal_t loop{id, modal_end_t::ended};
  if (!run_loop(loop)) return modal_end_t::quit;
  return loop.end;
}

modal_end_t run_loop_while(const std::function<bool()>& keep_running) {
  require_ui_thread("run_loop_while");
  auto& r = registry();
  for (;;) {
    // quit() wakes the context, so a quit from any thread ends the wait below.
    if (r.quit) return modal_end_t::quit;
    if (!guarded_call("a nested loop's condition", false, [&] { return keep_running(); }))
      return modal_end_t::ended;
    g_main_context_iteration(nullptr, TRUE);
  }
}

void end_modal(window_id_t id) {
  auto& r = registry();
  std::lock_guard<std::mutex> lock(r.loop_mutex);
  // The innermost loop of the window ends.
  for (auto it = r.loops.rbegin(); it != r.loops.rend(); ++it) {
    if ((*it)->id == id && id != no_window) {
      (*it)->end = modal_end_t::ended;
      (*it)->running = false;
      g_main_context_wakeup(nullptr);
      return;
    }
  }
}

void quit(int code) {
  auto& r = registry();
  std::lock_guard<std::mutex> lock(r.loop_mutex);
  r.quit_code = code;
  r.quit = true;
  for (modal_t* m : r.loops) {
    if (m->id != no_window) m->end = modal_end_t::quit;
    m->running = false;
  }
  g_main_context_wakeup(nullptr);
}

bool quit_requested() {
  return registry().quit;
}

void reset_quit() {
  registry().quit = false;
  registry().quit_code = 0;
}

void* native_container(window_id_t id) {
  window_t* w = find(id);
  return w ? w->fixed : nullptr;
}

bool place_native_child(window_id_t id, void* native_child, rect_t r) {
  window_t* w = find(id);
  if (!w || !native_child || !GTK_IS_WIDGET(native_child)) return false;
  GtkWidget* child = GTK_WIDGET(native_child);
  GtkWidget* parent = gtk_widget_get_parent(child);
  if (parent && parent != w->fixed) return false;
  // Shown before it is sized: a hidden child given a new size and then shown keeps its old
  // allocation.
  gtk_widget_show(child);
  gtk_widget_set_size_request(child, r.width > 0 ? r.width : 1, r.height > 0 ? r.height : 1);
  if (parent)
    gtk_fixed_move(GTK_FIXED(w->fixed), child, r.x, r.y);
  else
    gtk_fixed_put(GTK_FIXED(w->fixed), child, r.x, r.y);
  return true;
}

bool native_child_has_focus(window_id_t id) {
  window_t* w = find(id);
  if (!w) return false;
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(w->widget));
  return focus && focus != w->widget && gtk_widget_is_ancestor(focus, w->fixed);
}

}  // namespace tovik::platform

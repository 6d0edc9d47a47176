// Windows by id: the one window layer under every window of the suite (the toolkit's frames,
// page windows, pop-ups, tips, off-screen hosts). A window is created with a message handler;
// it is registered with the message layer (platform/message_layer.h) under the id returned, and
// everything that happens to it — input, focus, size, close requests — reaches that handler as
// a message (msg:: below), on the UI thread, through the message layer. What the window shows
// comes from its paint callback, which puts pixels of the drawing library's image surfaces
// (UIImage::NativeSurface) into the window.
//
// Everything here is UI thread only unless said otherwise. A call naming a window that is gone
// does nothing and answers false, an empty rectangle or null. Coordinates are pixels: screen
// coordinates for window rectangles, client coordinates (from the window's top-left corner)
// for points of input messages.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/message_layer.h"
#include "platform/program_loop.h"

namespace tovik::platform {

struct rect_t {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  bool empty() const { return width <= 0 || height <= 0; }
  bool contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
  bool operator==(const rect_t& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height;
  }
  bool operator!=(const rect_t& o) const { return !(*this == o); }
};

struct point_t {
  int x = 0;
  int y = 0;
};

// Messages a window's handler receives. Mouse messages carry the client point in lparam
// (point_of) and the modifier and button state in wparam (mod_* and button_*).
namespace msg {
// The window exists (sent once, right after creation; lparam 0).
constexpr unsigned created = 0x0001;
// The window is gone (sent once, after the native window was destroyed, so native_of(id) must
// not be used any more; the id stops existing right after this message).
constexpr unsigned destroyed = 0x0002;
// The window's position changed; lparam packs the new screen position (point_of).
constexpr unsigned moved = 0x0003;
// The window's size changed; lparam packs width and height (point_of: x = width, y = height).
constexpr unsigned resized = 0x0005;
constexpr unsigned set_focus = 0x0007;
constexpr unsigned kill_focus = 0x0008;
// The user or the session asks the window to close (the window stays until destroyed).
constexpr unsigned close = 0x0010;
// Shown (wparam 1) or hidden (wparam 0).
constexpr unsigned shown = 0x0018;
// The window system maximised the window (wparam 1) or took it out of that state (wparam 0),
// whoever asked for it (the user through the window manager, or maximize_window).
constexpr unsigned maximized = 0x0006;
// Keys: wparam is the key code (key_* below, letters and digits as their upper-case ASCII
// code), lparam the modifier state (mod_*).
constexpr unsigned key_down = 0x0100;
constexpr unsigned key_up = 0x0101;
// One typed character: wparam is its Unicode code point. Sent after the key_down of the key
// that typed it.
constexpr unsigned char_input = 0x0102;
// The input method began, changed or ended a composition (lparam 0).
constexpr unsigned ime_start_composition = 0x010D;
constexpr unsigned ime_end_composition = 0x010E;
constexpr unsigned ime_composition = 0x010F;
// One character of text the input method committed: wparam is its code point.
constexpr unsigned ime_char = 0x0286;
constexpr unsigned mouse_move = 0x0200;
constexpr unsigned left_down = 0x0201;
constexpr unsigned left_up = 0x0202;
// A double click: sent after the left_down of the second press.
constexpr unsigned left_double = 0x0203;
constexpr unsigned right_down = 0x0204;
constexpr unsigned right_up = 0x0205;
constexpr unsigned middle_down = 0x0207;
constexpr unsigned middle_up = 0x0208;
// The wheel: wparam is the signed amount (120 per notch, positive away from the user),
// lparam the client point.
constexpr unsigned mouse_wheel = 0x020A;
// The pointer left the window (not sent while it only moves into a child of the window).
constexpr unsigned mouse_leave = 0x02A3;
// A pointer and keyboard grab of the window (grab_input) was taken away.
constexpr unsigned grab_lost = 0x0215;
}  // namespace msg

// Modifier and button state bits of input messages.
constexpr unsigned mod_shift = 0x1;
constexpr unsigned mod_control = 0x2;
constexpr unsigned mod_alt = 0x4;
constexpr unsigned button_left = 0x10;
constexpr unsigned button_right = 0x20;
constexpr unsigned button_middle = 0x40;

// Key codes of key_down and key_up.
constexpr unsigned key_backspace = 8;
constexpr unsigned key_tab = 9;
constexpr unsigned key_return = 13;
constexpr unsigned key_shift = 16;
constexpr unsigned key_control = 17;
constexpr unsigned key_alt = 18;
constexpr unsigned key_escape = 27;
constexpr unsigned key_space = 32;
constexpr unsigned key_page_up = 33;
constexpr unsigned key_page_down = 34;
constexpr unsigned key_end = 35;
constexpr unsigned key_home = 36;
constexpr unsigned key_left = 37;
constexpr unsigned key_up = 38;
constexpr unsigned key_right = 39;
constexpr unsigned key_down = 40;
constexpr unsigned key_insert = 45;
constexpr unsigned key_delete = 46;
constexpr unsigned key_f1 = 112;         // F1 to F24 are 112 to 135
constexpr unsigned key_composing = 229;  // a key the input method took for its composition

// Packs a point into an lparam and back.
lparam_t pack_point(int x, int y);
point_t point_of(lparam_t lparam);

enum class window_kind_t {
  top_level,  // a normal window the window manager manages (in the taskbar unless skipped)
  popup,      // a pop-up outside the window manager (menus, tips): never gets the focus by itself
  offscreen,  // never on the screen; for web views that run and paint without being shown
};

enum class cursor_t { arrow, ibeam, hand, size_we, size_ns, size_nwse, size_nesw, wait };

enum class show_t {
  show,           // show and activate (take the keyboard focus when the window may)
  show_inactive,  // show without taking the focus
  hide,
};

// Which part of a window takes pointer input; the rest lets clicks through to what is below.
enum class input_shape_t {
  whole,          // the whole window (the default)
  none,           // nothing: every click reaches the window below
  opaque_pixels,  // where the given picture is not fully transparent
};

// What a paint callback gets: the client area that needs pixels, and the calls that put them
// there. Valid only during the callback.
class paint_t {
 public:
  explicit paint_t(void* context, rect_t area) : m_context(context), m_area(area) {}
  rect_t area() const { return m_area; }
  // Copies an ARGB image surface of the drawing library (as UIImage::NativeSurface gives) to
  // the window with its top-left corner at (x, y), replacing what was there, alpha included.
  void blit(const void* surface, int x, int y);
  // Sets the whole area to one straight ARGB colour, alpha included.
  void fill(uint32_t argb);
  // The drawing library's context of the window, for the canvas code only.
  void* context() const { return m_context; }

 private:
  void* m_context;
  rect_t m_area;
};

using paint_fn_t = std::function<void(paint_t&)>;

struct window_options_t {
  window_kind_t kind = window_kind_t::top_level;
  rect_t rect;        // screen rectangle; an empty size becomes 1 × 1
  std::string title;  // UTF-8
  // The window manager's frame and caption around the client area (top-level windows).
  bool decorated = false;
  // Per-pixel alpha: the window's pixels are composed over what lies below. Needs a
  // compositing manager (screen_composited()); without one the window is opaque.
  bool transparent = false;
  // False: the window never takes the keyboard focus (clicks still arrive).
  bool takes_focus = true;
  bool topmost = false;
  bool skip_taskbar = false;
  // The window this one belongs to (stays above it, goes with it); no_window for none.
  window_id_t owner = no_window;
  // A dialog that holds up the program's other windows while it is shown: their pointer and
  // key input comes to this window instead, and their close requests are dropped. Top-level
  // windows only.
  bool modal = false;
  paint_fn_t paint;
};

// Creates a window (hidden) and registers `handler` for it; no_window when the window cannot
// be made. `handler` gets msg::created before this returns.
window_id_t create_window(const window_options_t& options, message_handler_t handler);
// Destroys the window: the handler gets msg::destroyed, then the id is gone. A modal loop
// waiting on the window ends.
void destroy_window(window_id_t id);

bool show_window(window_id_t id, show_t how);
bool is_visible(window_id_t id);
// The window's rectangle on the screen (without the window manager's frame).
rect_t window_rect(window_id_t id);
// Moves and sizes the window; the handler gets msg::moved and msg::resized when the window
// system has done it.
bool move_window(window_id_t id, rect_t rect);
bool set_title(window_id_t id, const std::string& title);
// The window's icon from an ARGB image surface of the drawing library.
bool set_icon(window_id_t id, const void* surface);
bool set_cursor(window_id_t id, cursor_t cursor);
// Where the input method shows its composition: a point in client coordinates (the caret's
// bottom-left corner).
bool set_composition_point(window_id_t id, point_t client_point);
// Asks for a repaint of a client rectangle (of the whole window without one); the paint
// callback runs for it when the window system is ready to draw.
bool invalidate(window_id_t id);
bool invalidate(window_id_t id, rect_t client_rect);
// Runs the paint callback for what is waiting to be painted now, before returning.
bool update_now(window_id_t id);
// Transparent margins of the window that the window manager should not count as part of
// it (a frame's drop shadow drawn inside its window).
bool set_shadow_margins(window_id_t id, int left, int top, int right, int bottom);
bool set_input_shape(window_id_t id, input_shape_t shape, const void* surface = nullptr);
// The window's outline: where it is drawn at all. For windows with per-pixel alpha on a screen
// without compositing (whose transparent parts would show black), the outline of their pixels.
bool set_outline(window_id_t id, input_shape_t shape, const void* surface = nullptr);
bool set_minimum_size(window_id_t id, int width, int height);
bool set_topmost(window_id_t id, bool topmost);
// Moves the window below every other window.
bool lower_window(window_id_t id);
bool raise_window(window_id_t id);
bool minimize_window(window_id_t id, bool minimized);
bool is_minimized(window_id_t id);
// Maximises the window over its monitor, or takes it out of that state (its rectangle is then
// the caller's to set). Where no window manager maximises windows, the window is placed over
// the whole monitor here and counts as maximised until maximize_window(id, false).
bool maximize_window(window_id_t id, bool maximized);
bool is_maximized(window_id_t id);
// Shows or drops the window manager's frame and caption (top-level windows).
bool set_decorated(window_id_t id, bool decorated);

// Hands a press to the window system so that it moves (or resizes from `edge`) the window
// while the button stays down. `screen_point` is where the press happened.
bool begin_move_drag(window_id_t id, int button, point_t screen_point);
enum class edge_t { left, right, top, bottom, top_left, top_right, bottom_left, bottom_right };
bool begin_resize_drag(window_id_t id, edge_t edge, int button, point_t screen_point);

// Keyboard focus.
bool focus_window(window_id_t id);
bool has_focus(window_id_t id);
// Sends every pointer and keyboard event of the display to this window (in its client
// coordinates, so a click outside it arrives with a point outside its rectangle) until
// release_grab or until the window system takes the grab away (msg::grab_lost). For pop-ups,
// which never get the focus.
bool grab_input(window_id_t id);
void release_grab(window_id_t id);
bool has_grab(window_id_t id);

// The pointer's position on the screen, and the modifier keys held now (mod_*).
point_t cursor_position();
// While a mouse message is being handled: the screen point where its event happened (a
// window that moves under the pointer makes client points of successive events disagree).
point_t message_screen_point();
unsigned modifier_state();
// The work area (the screen without panels and docks) of the monitor under a screen point,
// and of the monitor that shows most of a window.
rect_t work_area_at(point_t screen_point);
rect_t work_area_of(window_id_t id);
// The whole rectangle of the monitor that shows most of a window, panels included.
rect_t monitor_rect_of(window_id_t id);
// Whether a compositing manager composes transparent windows over what lies below.
bool screen_composited();

// Nested loops. run_modal runs a nested loop until end_modal(id), until the window is hidden or
// destroyed, or until quit() (program_loop.h) — which it passes on: the quit stays requested,
// so every loop outside it ends too.
enum class modal_end_t { ended, window_gone, quit };
modal_end_t run_modal(window_id_t id);
void end_modal(window_id_t id);
// Runs a nested loop while keep_running answers true (it is asked before every wait, so it
// must turn false through something the loop delivers) or until quit(), which it passes on
// like run_modal: ended, or quit.
modal_end_t run_loop_while(const std::function<bool()>& keep_running);

// The native container of a window, for the browser layer's toolkit file only: the web view
// widget is placed into it with place_native_child (the message layer's native_of(id) of a
// window made here is its toolkit window, whose child is this container).
void* native_container(window_id_t id);
// Puts a native widget of the same toolkit into the window's container at a client rectangle,
// or moves and sizes it when it is there already.
bool place_native_child(window_id_t id, void* native_child, rect_t client_rect);
// Whether a native child of the window holds the keyboard focus (its keys are then its own and
// never reach the window's handler as key messages).
bool native_child_has_focus(window_id_t id);

// Where a paint callback's surface is fully transparent, the window lets clicks through with
// input_shape_t::opaque_pixels; this is that test (alpha above 0) for one ARGB image surface,
// as the rectangles of the region that takes input. Needs no display.
std::vector<rect_t> opaque_rects(const void* surface);

// Writes what the window shows — its paint callback's pixels, alpha included — to a PNG file.
// (The X server's own screenshots show windows with per-pixel alpha without their alpha.)
bool snapshot_png(window_id_t id, const std::string& path);

// Whether a display could be opened for windows (opens it on first use). A display that was
// named (DISPLAY, WAYLAND_DISPLAY) but cannot be opened is told on the standard error.
bool display_available();
// The start of a program that shows nothing without windows: display_available, and when there
// is no display, the standard error tells why (no display named, or the line of the one that
// cannot be opened) and then "<program>: no display: <need>". False: the program ends with a
// non-zero exit code. (A program that runs without windows asks display_available alone.)
bool require_display(const std::string& program, const std::string& need);
// Loads the toolkit's theme (its style sheets), which the first window would otherwise load
// as it is made: a program can meanwhile do other start-up work on another thread. Nothing
// without a display.
void load_theme();

}  // namespace tovik::platform

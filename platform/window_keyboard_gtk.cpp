// The window layer's keyboard over GTK 3: key codes, keys and the input method's text as
// messages, and the keyboard focus.
#include <gtk/gtk.h>

#include <vector>

#include "platform/window.h"
#include "platform/window_gtk_internal.h"

namespace tovik::platform {
using namespace detail;

namespace {

// The key code of a key value taken without modifiers (so Shift+a and Ctrl+Shift+A are both
// the A key).
unsigned key_code_of(guint keyval) {
  // Either case of a letter gives the capital's code: GDK_KEY_c is two past GDK_KEY_a, so it
  // becomes 'A' + 2, which is 'C' (67).
  if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return keyval - GDK_KEY_a + 'A';
  if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return keyval - GDK_KEY_A + 'A';
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return keyval - GDK_KEY_0 + '0';
  // Keypad digits get codes of their own, 96 to 105, apart from the top row's '0' to '9': keypad 5
  // gives 101.
  if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9) return keyval - GDK_KEY_KP_0 + 96;
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24) return keyval - GDK_KEY_F1 + key_f1;
  switch (keyval) {
    case GDK_KEY_BackSpace:
      return key_backspace;
    case GDK_KEY_Tab:
    // Shift+Tab commonly arrives as this key value, so both count as Tab and the shift shows only
    // in the modifiers.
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
      // Zero stands for a key without a code: the overload below then tries the event's own key
      // value, and on_key sends no key_up for it, nor a key_down unless the input method composed
      // with the key.
      return 0;
  }
}

// Finds the code of the physical key by translating its hardware code again with no modifiers, in
// the event's layout group. Shift+1 on a US layout carries the key value of '!', which has no code
// above; translated plainly it is '1', code 49.
unsigned key_code_of(GdkEventKey* event) {
  // The numeric pad's keys are what Num Lock makes them (a digit or an arrow), as typed.
  if (event->keyval >= GDK_KEY_KP_Space && event->keyval <= GDK_KEY_KP_9) return key_code_of(event->keyval);
  guint plain = 0;
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
  if (gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode, static_cast<GdkModifierType>(0),
                                          event->group, &plain, nullptr, nullptr, nullptr)) {
    if (unsigned code = key_code_of(plain)) return code;
  }
  // Reached when the translation fails or the plain key has no code; the value as typed may still
  // have one, otherwise the result is 0.
  return key_code_of(event->keyval);
}

}  // namespace

namespace detail {

// Translates GDK's state bits, for events and for modifier_state alike. GDK numbers the middle
// button 2 and the right button 3.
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

// Turns one key event into messages. A press goes through the input method first, which may call
// on_commit and the preedit handlers before it returns; they leave their text and flags in the
// window, and only then do key_down and the characters go out, in that order.
gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  window_t* w = from_widget(data);
  if (!w) return FALSE;
  // A native child (a web view) that holds the keyboard focus takes the key itself: the toolkit
  // hands it on once this handler declines.
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(w->widget));
  if (focus && focus != w->widget && gtk_widget_is_ancestor(focus, w->fixed)) return FALSE;
  // Kept apart from w, because handlers run during the filter or a delivery may destroy the
  // window.
  const window_id_t id = w->id;
  const bool press = event->type == GDK_KEY_PRESS;
  const unsigned state = modifiers_of(event->state);
  const unsigned code = key_code_of(event);
  if (!press) {
    // A release the input method takes is not reported as key_up.
    if (w->im && gtk_im_context_filter_keypress(w->im, event)) return TRUE;
    if (code) deliver(id, msg::key_up, code, state);
    return TRUE;
  }
  w->held_chars.clear();
  w->in_key_filter = true;
  // Starts from the current state, so a key that ends a running composition still counts as part
  // of it.
  w->composed_in_filter = w->composing;
  const bool taken = w->im && gtk_im_context_filter_keypress(w->im, event);
  // The preedit handlers deliver messages from inside the filter, so the window has to be looked
  // up again before its fields are touched.
  if (!(w = find(id))) return TRUE;
  w->in_key_filter = false;
  std::vector<gunichar> chars;
  // Taking the characters out first leaves the loop below a list of its own, even if a handler
  // brings another key press into this function.
  chars.swap(w->held_chars);
  // A key the input method used for a composition is no key of the window's own; the text the
  // composition produced is input-method text, the text a plain key typed is a typed character.
  const bool composed = taken && (w->composed_in_filter || chars.empty());
  // A plain 'a' that the input method commits at once leaves one held character and no
  // composition: key_down 65, then char_input 'a'. A dead key is taken without text, so it goes
  // out as key_composing with no character.
  const unsigned down = composed ? key_composing : code;
  if (down && !deliver(id, msg::key_down, down, state)) return TRUE;
  for (gunichar c : chars)
    if (!deliver(id, composed ? msg::ime_char : msg::char_input, c)) break;
  return TRUE;
}

// Receives finished text from the input method: held for on_key when a key press is being
// filtered, otherwise delivered at once as ime_char.
void on_commit(GtkIMContext*, const gchar* text, gpointer data) {
  window_t* w = from_widget(data);
  if (!w || !text) return;
  const window_id_t id = w->id;
  std::vector<gunichar> chars;
  for (const gchar* p = text; *p; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char_validated(p, -1);
    // The two values mark an invalid and an incomplete UTF-8 sequence; the characters before it
    // are still used.
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) break;
    chars.push_back(c);
  }
  if (w->in_key_filter) {
    // Held until the key's own key_down has gone out.
    if (w->composing) w->composed_in_filter = true;
    // Appended, since one key press may commit more than once.
    w->held_chars.insert(w->held_chars.end(), chars.begin(), chars.end());
    return;
  }
  for (gunichar c : chars)
    if (!deliver(id, msg::ime_char, c)) return;
}

void on_preedit_start(GtkIMContext*, gpointer data) {
  if (window_t* w = from_widget(data)) {
    w->composing = true;
    // Remembered separately from composing, which may be false again by the time the filter
    // returns.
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
    // Text committed after the composition's end but within the same key press still goes out as
    // ime_char.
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
  // Delivered last, as w may be gone afterwards; FALSE then lets GTK do its own focus handling.
  deliver(w->id, event->in ? msg::set_focus : msg::kill_focus);
  return FALSE;
}

}  // namespace detail

bool set_composition_point(window_id_t id, point_t client_point) {
  window_t* w = find(id);
  if (!w || !w->im) return false;
  // An empty rectangle marks just the point by which the input method places its candidate window.
  GdkRectangle area{client_point.x, client_point.y, 0, 0};
  gtk_im_context_set_cursor_location(w->im, &area);
  return true;
}

bool focus_window(window_id_t id) {
  window_t* w = find(id);
  if (!w || w->kind == window_kind_t::offscreen || !gtk_window_get_accept_focus(GTK_WINDOW(w->widget)))
    return false;
  gtk_window_present(GTK_WINDOW(w->widget));
  // True means the focus was asked for; its arrival is told by on_focus.
  return true;
}

bool has_focus(window_id_t id) {
  window_t* w = find(id);
  return w && gtk_window_has_toplevel_focus(GTK_WINDOW(w->widget));
}

unsigned modifier_state() {
  // Checked before the thread, so without a display the answer is 0 whichever thread asks.
  if (!display_available()) return 0;
  require_ui_thread("modifier_state");
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
  return keymap ? modifiers_of(gdk_keymap_get_modifier_state(keymap)) : 0;
}

}  // namespace tovik::platform

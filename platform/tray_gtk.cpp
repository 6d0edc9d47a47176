// Tray icons over GtkStatusIcon (the freedesktop system-tray protocol; a tray host must run
// for an icon to be shown).
#include <gtk/gtk.h>

#include <map>

#include "platform/tray.h"
#include "platform/window_guard.h"

// Keeps a table from tray ids to GtkStatusIcon objects, each with the window and message its
// pointer events go to. The id itself travels as the signals' user data, so on_button looks the
// entry up afresh for each event and ignores one whose icon has been removed. The calls that
// change or query one icon go through find, which checks the thread and turns an unknown id into a
// false or empty answer.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace tovik::platform {
namespace {

struct icon_t {
  GtkStatusIcon* icon = nullptr;
  window_id_t notify = no_window;
  unsigned message = 0;
};

std::map<tray_id_t, icon_t>& icons() {
  // Allocated once and not deleted, so no destructor empties the table at program exit.
  static auto* table = new std::map<tray_id_t, icon_t>;
  return *table;
}

tray_id_t& next_id() {
  // Starts at 1 because 0 is no_tray_icon.
  static tray_id_t id = 1;
  return id;
}

// Returns a new pixbuf that the caller must unref, or null for a null image or one without pixels.
GdkPixbuf* pixbuf_of(const void* image) {
  if (!image) return nullptr;
  auto* s = static_cast<cairo_surface_t*>(const_cast<void*>(image));
  const int w = cairo_image_surface_get_width(s);
  const int h = cairo_image_surface_get_height(s);
  if (w < 1 || h < 1) return nullptr;
  return gdk_pixbuf_get_from_surface(s, 0, 0, w, h);
}

gboolean on_button(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  const auto id = static_cast<tray_id_t>(reinterpret_cast<uintptr_t>(data));
  auto it = icons().find(id);
  if (it == icons().end()) return FALSE;
  unsigned what = 0;
  const bool press = event->type == GDK_BUTTON_PRESS;
  if (event->type == GDK_2BUTTON_PRESS && event->button == 1)
    what = msg::left_double;
  else if (event->type == GDK_BUTTON_PRESS || event->type == GDK_BUTTON_RELEASE)
    what = event->button == 1   ? (press ? msg::left_down : msg::left_up)
           : event->button == 3 ? (press ? msg::right_down : msg::right_up)
                                : 0;
  // Other buttons and event types stay unhandled, so GTK goes on with them.
  if (what == 0) return FALSE;
  // Copied out before the send: the handler may remove this very icon, which erases the entry the
  // iterator points to.
  const window_id_t notify = it->second.notify;
  const unsigned message = it->second.message;
  guarded_call("a tray icon's message handler",
               [&] { send(notify, message, id, static_cast<lparam_t>(what)); });
  return TRUE;
}

icon_t* find(tray_id_t id) {
  require_ui_thread("a tray icon call");
  auto it = icons().find(id);
  return it == icons().end() ? nullptr : &it->second;
}

}  // namespace

tray_id_t add_tray_icon(window_id_t notify_window, unsigned message, const void* image,
                        const std::string& tooltip) {
  if (!display_available()) return no_tray_icon;
  require_ui_thread("add_tray_icon");
  GdkPixbuf* pixbuf = pixbuf_of(image);
  GtkStatusIcon* icon = pixbuf ? gtk_status_icon_new_from_pixbuf(pixbuf) : gtk_status_icon_new();
  // The status icon holds its own reference, so ours is dropped here.
  if (pixbuf) g_object_unref(pixbuf);
  if (!icon) return no_tray_icon;
  const tray_id_t id = next_id()++;
  gtk_status_icon_set_tooltip_text(icon, tooltip.c_str());
  gpointer data = reinterpret_cast<gpointer>(static_cast<uintptr_t>(id));
  g_signal_connect(icon, "button-press-event", G_CALLBACK((guarded_callback<on_button>())), data);
  g_signal_connect(icon, "button-release-event", G_CALLBACK((guarded_callback<on_button>())), data);
  gtk_status_icon_set_visible(icon, TRUE);
  icons()[id] = icon_t{icon, notify_window, message};
  return id;
}

bool set_tray_image(tray_id_t id, const void* image) {
  icon_t* icon = find(id);
  // Without a usable picture the icon keeps its present one, whereas add_tray_icon then makes an
  // icon with none.
  GdkPixbuf* pixbuf = icon ? pixbuf_of(image) : nullptr;
  if (!pixbuf) return false;
  gtk_status_icon_set_from_pixbuf(icon->icon, pixbuf);
  g_object_unref(pixbuf);
  return true;
}

bool set_tray_tooltip(tray_id_t id, const std::string& tooltip) {
  icon_t* icon = find(id);
  if (!icon) return false;
  gtk_status_icon_set_tooltip_text(icon->icon, tooltip.c_str());
  return true;
}

bool remove_tray_icon(tray_id_t id) {
  icon_t* icon = find(id);
  if (!icon) return false;
  GtkStatusIcon* native = icon->icon;
  // The native pointer is taken first, since erasing destroys the entry. With the entry gone, an
  // event raised while the icon is being hidden finds nothing to notify.
  icons().erase(id);
  gtk_status_icon_set_visible(native, FALSE);
  // Matching on the id as data removes both the press and the release handler.
  g_signal_handlers_disconnect_matched(native, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                       reinterpret_cast<gpointer>(static_cast<uintptr_t>(id)));
  g_object_unref(native);
  return true;
}

bool tray_icon_embedded(tray_id_t id) {
  icon_t* icon = find(id);
  return icon && gtk_status_icon_is_embedded(icon->icon);
}

rect_t tray_icon_rect(tray_id_t id) {
  icon_t* icon = find(id);
  GdkRectangle area{};
  if (!icon || !gtk_status_icon_is_embedded(icon->icon) ||
      !gtk_status_icon_get_geometry(icon->icon, nullptr, &area, nullptr))
    return {};
  return rect_t{area.x, area.y, area.width, area.height};
}

rect_t tray_button_rect_at(int x, int y) {
  require_ui_thread("tray_button_rect_at");
  for (auto& [id, icon] : icons()) {
    rect_t r = tray_icon_rect(id);
    // Icons not shown give an empty rectangle and are skipped. One at x 100 with width 24 matches
    // x from 100 to 123.
    if (!r.empty() && r.contains(x, y)) return r;
  }
  return {};
}

}  // namespace tovik::platform

G_GNUC_END_IGNORE_DEPRECATIONS

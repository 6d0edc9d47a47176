// Windows by id over GTK 3. Each window is a GtkWindow (or an off-screen one) holding a GtkFixed
// for native children; the window itself is painted by the owner's paint callback, and every
// GTK signal that concerns the owner becomes a message sent through the message layer. This
// file holds the registry and windows' life (creation, showing, placing, destruction) and the
// native children; window_gtk_internal.h names the files of the other parts.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/window.h"
#include "platform/window_gtk_internal.h"
#include "platform/window_guard.h"

namespace tovik::platform {
using namespace detail;

namespace {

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

// Someone destroyed the toolkit window directly: the window goes as with destroy_window.
void on_destroy(GtkWidget*, gpointer data) {
  if (window_t* w = from_widget(data)) destroy_window(w->id);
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

// The first of the variables that name a display and has a value: "DISPLAY" or
// "WAYLAND_DISPLAY"; null when neither names one.
const char* named_display() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* display = std::getenv(name); display && *display) return name;
  return nullptr;
}

// GTK without GDK's own GL: the programs draw with Cairo only, and GDK would otherwise probe
// the GL visuals of the display in gtk_init (loading the GL driver and its compiler). GDK
// reads the setting from its environment once, in gtk_init; the environment is given back as
// it was right after, so that the processes the program starts (WebKit's among them) render
// as they would have.
//
// A display that is named but does not take the connection is tried again for a while: an X
// server refuses new clients while it resets (when its last client has left) and while it
// starts, and a program started then would otherwise run without windows (tallyra headless)
// or end, though its display is there a moment later. The toolkit may be asked again after a
// failed start: it then only opens the display again.
bool init_toolkit_without_gl() {
  constexpr auto k_retry_for = std::chrono::seconds(2);
  constexpr auto k_retry_every = std::chrono::milliseconds(100);
  const char* before = std::getenv("GDK_GL");
  const std::string saved = before ? before : "";
  setenv("GDK_GL", "disable", 1);
  bool started = gtk_init_check(nullptr, nullptr) != FALSE;
  if (!started && named_display()) {
    const auto give_up = std::chrono::steady_clock::now() + k_retry_for;
    while (!started && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(k_retry_every);
      started = gtk_init_check(nullptr, nullptr) != FALSE;
    }
  }
  if (before)
    setenv("GDK_GL", saved.c_str(), 1);
  else
    unsetenv("GDK_GL");
  // The toolkit itself says nothing of a display it was given but could not open.
  if (!started)
    if (const char* name = named_display())
      std::fprintf(stderr, "the window system %s=\"%s\" cannot be reached\n", name, std::getenv(name));
  return started;
}

}  // namespace

namespace detail {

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

bool deliver(window_id_t id, unsigned message, wparam_t wparam, lparam_t lparam) {
  guarded_call("a window's message handler", [&] { send(id, message, wparam, lparam); });
  return find(id) != nullptr;
}

window_t* from_widget(gpointer data) {
  return find(static_cast<window_id_t>(reinterpret_cast<uintptr_t>(data)));
}

gpointer id_data(window_id_t id) {
  return reinterpret_cast<gpointer>(static_cast<uintptr_t>(id));
}

GdkWindow* gdk_of(window_t* w) {
  return w ? gtk_widget_get_window(w->widget) : nullptr;
}

}  // namespace detail

bool display_available() {
  static const bool available = [] {
    attach_ui_thread();
    return init_toolkit_without_gl();
  }();
  return available;
}

bool require_display(const std::string& program, const std::string& need) {
  if (display_available()) return true;
  // A display that was named but cannot be opened has been told already, as it failed.
  if (!named_display()) std::fprintf(stderr, "neither DISPLAY nor WAYLAND_DISPLAY names a window system\n");
  std::fprintf(stderr, "%s: no display: %s\n", program.c_str(), need.c_str());
  return false;
}

void load_theme() {
  if (!display_available()) return;
  require_ui_thread("load_theme");
  // The settings object loads the theme's style sheets as it is made.
  gtk_settings_get_default();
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

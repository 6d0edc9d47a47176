// The window operations' effects on the toolkit's windows. What a request asks for and whether
// it may be carried out is decided in window_ops.cpp.
#include <gtk/gtk.h>

#include "browser/web.h"

namespace tovik::cef {
namespace {

class window_ops_host_gtk_t : public window_ops_host_t {
 public:
  explicit window_ops_host_gtk_t(web_t& web) : m_web(web) {}

  // Finds the GtkWindow around the widget of a window id. An id without a widget gives null, and
  // so does a widget outside any window, for which gtk_widget_get_toplevel returns its topmost
  // ancestor or the widget itself. Callers test for null before they touch the window.
  static GtkWindow* window_of(platform::window_id_t id) {
    auto* widget = static_cast<GtkWidget*>(platform::native_of(id));
    if (!widget) return nullptr;
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
  }
  void show_window(platform::window_id_t root) override {
    if (auto* w = window_of(root)) {
      gtk_widget_show(GTK_WIDGET(w));
      // Showing undoes hide_window but not minimising, so the window is also asked to leave its
      // minimised state.
      gtk_window_deiconify(w);
    }
  }
  void hide_window(platform::window_id_t root) override {
    if (auto* w = window_of(root)) gtk_widget_hide(GTK_WIDGET(w));
  }
  bool move_window(platform::window_id_t root, int x, int y, int w, int h) override {
    auto* window = window_of(root);
    if (!window) return false;
    // The views first: their sizes are the window's smallest size.
    m_web.client().fit_views(root, w, h);
    // Both calls are requests that the window manager may adjust; true means they were made, not
    // that the bounds are in effect. gtk_window_resize needs sizes above zero, which set_rect
    // checks beforehand.
    gtk_window_move(window, x, y);
    gtk_window_resize(window, w, h);
    return true;
  }
  void notify_resized(const std::string& name) override { m_web.client().notify_resized(name); }
  bool set_drag_zone(platform::window_id_t root, int l, int t, int r, int b) override {
    // With no off-screen host this is false, which set_drage_zone reports as "win_h not found".
    return m_web.osr_host() && m_web.osr_host()->set_drag_zone(root, l, t, r, b);
  }
  bool browser_name_taken(const std::string& name) override { return m_web.has_browser(name); }
  platform::window_id_t create_osr_window(int l, int t, int r, int b, const std::string& name,
                                          const std::string& url) override {
    return m_web.osr_host() ? m_web.osr_host()->create_window(l, t, r, b, name, url) : platform::no_window;
  }
  bool is_osr_window(platform::window_id_t root) override {
    // False without an off-screen host, so browser_close stops before it closes anything.
    return m_web.osr_host() && m_web.osr_host()->is_osr_window(root);
  }
  void close_browser(const std::string& name) override { m_web.client().close_browser(name); }
  void destroy_window(platform::window_id_t root) override {
    if (m_web.osr_host()) m_web.osr_host()->destroy_window(root);
  }

 private:
  // Held by reference: the web_t must outlive this host.
  web_t& m_web;
};

}  // namespace

std::unique_ptr<window_ops_host_t> make_window_ops_host(web_t& web) {
  return std::make_unique<window_ops_host_gtk_t>(web);
}

}  // namespace tovik::cef

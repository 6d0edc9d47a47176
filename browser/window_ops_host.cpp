// The window operations' effects, carried out on windows of the window layer. What a request
// asks for and whether it may be carried out is decided in window_ops.cpp.
#include "browser/web.h"

namespace tovik::cef {
namespace {

class window_ops_host_impl_t : public window_ops_host_t {
 public:
  explicit window_ops_host_impl_t(web_t& web) : m_web(web) {}

  void show_window(platform::window_id_t root) override {
    platform::minimize_window(root, false);
    platform::show_window(root, platform::show_t::show);
  }
  void hide_window(platform::window_id_t root) override {
    platform::show_window(root, platform::show_t::hide);
  }
  bool move_window(platform::window_id_t root, int x, int y, int w, int h) override {
    if (!platform::native_container(root)) return false;
    // The views first: their sizes are the window's smallest size.
    m_web.client().fit_views(root, w, h);
    return platform::move_window(root, platform::rect_t{x, y, w, h});
  }
  void notify_resized(const std::string& name) override { m_web.client().notify_resized(name); }
  bool set_drag_zone(platform::window_id_t root, int l, int t, int r, int b) override {
    return m_web.osr_host() && m_web.osr_host()->set_drag_zone(root, l, t, r, b);
  }
  bool browser_name_taken(const std::string& name) override { return m_web.has_browser(name); }
  platform::window_id_t create_osr_window(int l, int t, int r, int b, const std::string& name,
                                          const std::string& url) override {
    return m_web.osr_host() ? m_web.osr_host()->create_window(l, t, r, b, name, url) : platform::no_window;
  }
  bool is_osr_window(platform::window_id_t root) override {
    return m_web.osr_host() && m_web.osr_host()->is_osr_window(root);
  }
  void close_browser(platform::window_id_t root, const std::string& name) override {
    // Only a browser of that window: the name may be held by a browser elsewhere.
    auto browser = m_web.client().find_browser(name);
    if (browser && browser->root_window() == root) m_web.client().close_browser(browser);
  }
  void destroy_window(platform::window_id_t root) override {
    if (m_web.osr_host()) m_web.osr_host()->destroy_window(root);
  }

 private:
  web_t& m_web;
};

}  // namespace

std::unique_ptr<window_ops_host_t> make_window_ops_host(web_t& web) {
  return std::make_unique<window_ops_host_impl_t>(web);
}

}  // namespace tovik::cef

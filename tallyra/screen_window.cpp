#include "tallyra/screen_window.h"

#include <algorithm>

#include "bridge/origin.h"
#include "tallyra/about_box.h"
#include "ui/toolkit.h"

namespace tovik::tallyra {
namespace pf = platform;

namespace {

pf::rect_t to_platform(const rect_t& r) {
  return pf::rect_t{r.x, r.y, r.width, r.height};
}

bool is_blank(const std::string& url) {
  return url.empty() || url.rfind("about:", 0) == 0;
}

}  // namespace

screen_window_t::screen_window_t(cef::web_t& web, std::function<void()> on_end)
    : m_web(web), m_on_end(std::move(on_end)) {}

screen_window_t::~screen_window_t() {
  m_controller = nullptr;  // it may be gone already: nothing reaches it from here on
  if (m_id == pf::no_window) return;
  m_web.client().close_browser(main_view);
  const pf::window_id_t id = m_id;
  m_id = pf::no_window;
  pf::destroy_window(id);
}

bool screen_window_t::create(display_controller_t& controller) {
  pf::require_ui_thread("screen_window_t::create");
  m_controller = &controller;
  // The window menu is a menu of the toolkit.
  UIStartToolkit();
  pf::window_options_t options;
  options.kind = pf::window_kind_t::top_level;
  options.rect = pf::rect_t{0, 0, normal_width, normal_height};
  options.decorated = true;
  m_id = pf::create_window(options, [this](unsigned message, pf::wparam_t wparam, pf::lparam_t lparam) {
    return on_message(message, wparam, lparam);
  });
  if (m_id == pf::no_window) return false;
  controller.set_window_id(m_id);
  // Created centred; the "client" start keeps this position.
  pf::move_window(m_id, to_platform(normal_rect(desktop())));
  controller.init();
  if (!pf::is_visible(m_id)) pf::show_window(m_id, pf::show_t::show);
  const pf::rect_t r = pf::window_rect(m_id);
  // The browser layer refusing the browser leaves an empty window; the program still runs.
  m_web.create_browser(m_id, "about:blank", 0, 0, r.width, r.height);
  return true;
}

void screen_window_t::apply_style(const window_style_t& style) {
  pf::set_decorated(m_id, style.caption);
}

void screen_window_t::set_title(const std::string& utf8_title) {
  pf::set_title(m_id, utf8_title);
}

void screen_window_t::resize(int width, int height) {
  const pf::rect_t now = pf::window_rect(m_id);
  fit_browser(width, height);
  pf::move_window(m_id, pf::rect_t{now.x, now.y, width, height});
  pf::raise_window(m_id);
}

void screen_window_t::show_maximized() {
  const pf::rect_t screen = pf::monitor_rect_of(m_id);
  if (!screen.empty()) fit_browser(screen.width, screen.height);
  pf::maximize_window(m_id, true);
  pf::show_window(m_id, pf::show_t::show);
}

bool screen_window_t::is_maximized() const {
  return pf::is_maximized(m_id);
}

rect_t screen_window_t::desktop() const {
  const pf::rect_t r = pf::monitor_rect_of(m_id);
  return rect_t{r.x, r.y, r.width, r.height};
}

void screen_window_t::restore_to(const rect_t& rect) {
  fit_browser(rect.width, rect.height);
  pf::maximize_window(m_id, false);
  pf::move_window(m_id, to_platform(rect));
  pf::raise_window(m_id);
}

void screen_window_t::load_page(const std::string& url) {
  // Page functions ("show_normal") are for the venue's web server's pages only.
  m_web.set_bridge_origin(bridge::url_origin(url));
  m_web.client().load_main_view(url, {});
}

bool screen_window_t::set_local_storage(const std::string& key, const std::string& value) {
  // The value reaches the page as an argument, every character as it is; line feeds never did.
  std::string text = value;
  text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
  return m_web.set_local_storage(main_view, key, text);
}

void screen_window_t::end() {
  if (m_ended) return;
  m_ended = true;
  pf::show_window(m_id, pf::show_t::hide);
  if (m_on_end) m_on_end();
}

void screen_window_t::fit_browser(int width, int height) {
  m_web.client().fit_views(m_id, width, height);
}

void screen_window_t::on_key_down(pf::wparam_t key, unsigned modifiers) {
  const unsigned held = modifiers & (pf::mod_shift | pf::mod_control | pf::mod_alt);
  if (key == pf::key_space && held == pf::mod_alt) {
    if (run_window_menu(m_id) == about_command) run_about_box(m_id);
  } else if (key == pf::key_escape) {
    m_controller->on_cancel();
  } else if (key == pf::key_f1 + 11) {
    m_web.client().show_dev_tools(main_view);
  }
  // F5 and the other keys of the window do nothing.
}

pf::result_t screen_window_t::on_message(unsigned message, pf::wparam_t wparam, pf::lparam_t lparam) {
  if (m_controller == nullptr) return 0;
  switch (message) {
    case cef::browser_created_message:
      if (wparam) *reinterpret_cast<std::string*>(wparam) = main_view;
      return 0;
    case cef::load_end_message: {
      // The blank start page is no page of the venue: the first load end is the page's.
      auto browser = m_web.client().find_browser(main_view);
      if (browser && !is_blank(browser->url())) m_controller->on_load_end();
      return 0;
    }
    case pf::msg::resized: {
      const pf::point_t size = pf::point_of(lparam);
      fit_browser(size.x, size.y);
      m_controller->on_size();
      return 0;
    }
    case pf::msg::maximized:
      // The window manager's maximise (its button, a double-click on the caption, its menu).
      if (wparam != 0 && !m_controller->is_full()) m_controller->on_maximize_command();
      return 0;
    case pf::msg::close:
      m_controller->on_close();
      return 0;
    case pf::msg::key_down:
      // The browser layer posts copies of the page's keys under the same number: those belong
      // to the page.
      if (!pf::native_child_has_focus(m_id)) on_key_down(wparam, static_cast<unsigned>(lparam));
      return 0;
    case pf::msg::destroyed:
      m_id = pf::no_window;
      return 0;
    default:
      return m_controller->handle(message, wparam, lparam).value_or(0);
  }
}

}  // namespace tovik::tallyra

// The parts of the client and the facade that make no toolkit call of their own: settings,
// the browser registry, the loads by name and the views' sizes. The WebKit side is the *_gtk.cpp
// files.
#include <utility>

#include "browser/osr_window.h"
#include "browser/web.h"
#include "framework/util/util.h"

namespace tovik::cef {

event_handler_t::event_handler_t(log_fn_t log, cpp_function_table_t* functions, std::string debug_setting)
    : m_log(std::move(log)), m_functions(functions), m_debug(std::move(debug_setting)) {}

// Without a log function the text is dropped; otherwise it passes through utf8_text first.
void event_handler_t::log(const std::string& text) const {
  if (m_log) m_log(logger::utf8_text(text));
}

void event_handler_t::set_load_end_callback(url_callback_t callback) {
  m_load_end = std::move(callback);
}
void event_handler_t::set_url_filter(url_filter_t filter) {
  m_url_filter = std::move(filter);
}
void event_handler_t::set_window_ops(window_ops_fn_t ops) {
  m_window_ops = std::move(ops);
}

void event_handler_t::load_main_view(const std::string& url, url_callback_t load_end) {
  platform::require_ui_thread("load_main_view");
  if (auto browser = m_browsers.find("main_view"))
    browser->load_url(url);
  else
    log(load_failed_log_line(url));
  // The callback replaces the earlier one even when there is no main view and only the failure was
  // logged.
  m_load_end = std::move(load_end);
}

void event_handler_t::load_url(const std::string& name, const std::string& url) {
  platform::require_ui_thread("load_url");
  // An unknown name changes nothing except the log, which then carries the address but not the
  // name.
  if (auto browser = m_browsers.find(name)) {
    browser->load_url(url);
    log(navigate_log_line(name, url));
  } else {
    log(load_failed_log_line(url));
  }
}

void event_handler_t::report_load_end(const std::shared_ptr<browser_t>& browser, const std::string& url,
                                      unsigned status) {
  // The callback below may end this object. The weak pointer is a local copy, so it can still be
  // asked afterwards without touching a member, and the window is read before the callback can
  // change anything about the browser.
  const std::weak_ptr<int> alive = m_alive;
  const platform::window_id_t root = browser->root_window();
  if (load_end_calls_back(status) && m_load_end) {
    auto callback = m_load_end;  // the callback may replace itself
    callback(url);
    if (alive.expired()) return;  // the layer ended inside the callback
  }
  // The log line and the window message follow for every status; only the callback depends on
  // load_end_calls_back.
  log(load_end_log_line(url));
  platform::post(root, load_end_message);
}

// A null view finds no window, even if some browser has no native view yet and would compare equal
// to it.
platform::window_id_t event_handler_t::root_of_view(const void* view) const {
  for (const auto& browser : m_live)
    if (view && browser->native_view() == view) return browser->root_window();
  return platform::no_window;
}

std::shared_ptr<browser_t> event_handler_t::find_browser(const std::string& name) const {
  return m_browsers.find(name);
}

platform::window_id_t event_handler_t::browser_window(const std::string& name) const {
  auto browser = m_browsers.find(name);
  return browser ? browser->root_window() : platform::no_window;
}

void event_handler_t::fit_views(platform::window_id_t root, int width, int height) {
  platform::require_ui_thread("fit_views");
  for (auto& browser : m_live) {
    // Views in other windows keep their place, and a browser without a native view has nothing to
    // move.
    if (browser->root_window() != root || !browser->native_view()) continue;
    const platform::point_t at = browser->position();
    // The position stays as it is; only the size is worked out anew from the window's size and
    // that position.
    const view_size_t size = view_size_in_window(width, height, at.x, at.y);
    platform::place_native_child(root, browser->native_view(),
                                 platform::rect_t{at.x, at.y, size.width, size.height});
  }
}

namespace {
std::string debug_setting() {
  return read_ini_value("config/config.ini", "web", "debug", "off");
}
}  // namespace

// The client receives a pointer to the function table inside m_app, so m_app must be declared
// before m_client: members are built in the order of declaration and destroyed in reverse. The OSR
// host and the window operations are likewise built on a reference to this object.
web_t::web_t(log_fn_t log, url_callback_t load_end, url_filter_t url_filter)
    : m_log(log),
      m_client(log, &m_app.functions(), debug_setting()),
      m_osr(std::make_shared<osr_window_host_t>(*this)),
      m_ops(make_window_ops_host(*this)) {
  m_client.set_load_end_callback(std::move(load_end));
  set_url_filter(url_filter);
  // The lambda keeps this object's address and reads m_ops when called, so the object must not
  // move or end while the client can still call it.
  m_client.set_window_ops(
      [this](platform::window_id_t root, const std::string& name, const std::string& request) {
        return window_ops(*m_ops, root, name, request);
      });
}

// The browsers are closed before this object's share of the OSR host is dropped, while the members
// that the host may reach through its reference are still there.
web_t::~web_t() {
  shutdown();
  m_osr.reset();
}

int web_t::execute_process() {
  return -1;
}

bool web_t::has_browser(const std::string& name) const {
  return m_client.find_browser(name) != nullptr;
}

bool web_t::reload(const std::string& name) {
  platform::require_ui_thread("reload");
  auto browser = m_client.find_browser(name);
  if (!browser) return false;
  browser->reload();
  return true;
}

void web_t::set_cors_allowlist(const std::vector<std::string>& origins) {
  m_cors_patterns = cef::cors_patterns(origins);
  m_client.apply_cors_patterns(m_cors_patterns);
}

// The client's copy serves the browser side. The app's copy is sent to running web processes and
// read by each one that starts later, so setting only one would leave the two sides with different
// rules.
void web_t::set_url_filter(const url_filter_t& filter) {
  m_client.set_url_filter(filter);
  m_app.set_url_filter(filter);
}

void web_t::set_osr_host(std::shared_ptr<osr_host_t> host) {
  m_osr = std::move(host);
}

void web_t::shutdown() {
  m_client.close_all();
  // set_osr_host may have left a null pointer. The destructor calls shutdown as well, so it can
  // run a second time after an explicit call.
  if (m_osr) m_osr->destroy_all();
}

}  // namespace tovik::cef

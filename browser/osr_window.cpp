/*
 * Opens transparent top-level windows that each carry one browser, and drives them by the messages
 * they receive. create_window enters the window in a shared table and then has the facade create
 * its browser; from there on_message shows, sizes, hit-tests and closes it. Closing takes two
 * steps: close() asks for the end of the browser and the window, and the table entry goes when the
 * destroyed message arrives. The window callbacks hold the table weakly, so a message that
 * outlives the host is answered with 0.
 */
#include "browser/osr_window.h"

#include <map>
#include <utility>
#include <vector>

namespace tovik::cef {

// One window's record, shared by the table and the window's message callback, so it can outlast
// its table entry. The browser is held weakly: this record does not keep it alive.
struct osr_window_host_t::window_t {
  platform::window_id_t id = platform::no_window;
  std::string name;
  drag_zone_t zone;
  std::optional<popup_rects_t> popup;
  std::weak_ptr<browser_t> browser;  // the browser created for this window, and no other
  bool closing = false;
};

// Kept behind a shared_ptr so that a callback can hold it for the length of one message, even if
// the host is destroyed meanwhile.
struct osr_window_host_t::state_t {
  web_t* web = nullptr;
  std::weak_ptr<int> web_alive;  // the facade's client is still there
  std::map<platform::window_id_t, std::shared_ptr<window_t>> windows;

  const window_t* find(platform::window_id_t id) const {
    auto it = windows.find(id);
    return it == windows.end() ? nullptr : it->second.get();
  }
};

osr_window_host_t::osr_window_host_t(web_t& web) : m_state(std::make_shared<state_t>()) {
  m_state->web = &web;
  m_state->web_alive = web.client().alive();
}

osr_window_host_t::~osr_window_host_t() {
  destroy_all();
}

bool osr_window_host_t::set_drag_zone(platform::window_id_t window, int left, int top, int right,
                                      int bottom) {
  auto it = m_state->windows.find(window);
  if (it == m_state->windows.end()) return false;
  it->second->zone = drag_zone_t{left, top, right, bottom};
  return true;
}

platform::window_id_t osr_window_host_t::create_window(int left, int top, int right, int bottom,
                                                       const std::string& name, const std::string& url) {
  platform::require_ui_thread("create_osr_window");
  // Widened before subtracting, because the difference of two ints can overflow: left -2000000000
  // and right 2000000000 give 4000000000, which is then refused as too large. A width or height of
  // 0 passes.
  const long long width = static_cast<long long>(right) - left;
  const long long height = static_cast<long long>(bottom) - top;
  if (width < 0 || height < 0 || width > max_window_size || height > max_window_size)
    return platform::no_window;
  // A name held by a live browser stays with it.
  if (m_state->web_alive.expired() || m_state->web->has_browser(name)) return platform::no_window;

  auto window = std::make_shared<window_t>();
  window->name = name;
  platform::window_options_t options;
  options.kind = platform::window_kind_t::top_level;
  options.rect = platform::rect_t{left, top, static_cast<int>(width), static_cast<int>(height)};
  options.transparent = true;
  options.skip_taskbar = true;
  // The window's own pixels are transparent: only the page's show.
  options.paint = [](platform::paint_t& paint) { paint.fill(0); };
  // The callback must not own the state: the state would then live as long as the callback, even
  // after the host is gone.
  std::weak_ptr<state_t> weak = m_state;
  const platform::window_id_t id =
      platform::create_window(options,
                              [weak, window](unsigned message, platform::wparam_t wparam,
                                             platform::lparam_t lparam) -> platform::result_t {
                                auto state = weak.lock();
                                return state ? on_message(state, *window, message, wparam, lparam) : 0;
                              });
  if (id == platform::no_window) return platform::no_window;
  window->id = id;
  // Entered before the browser is created, so that the failure path below can find the window by
  // its id and destroy it.
  m_state->windows[id] = window;

  // The browser is bound here, to this window, before its page can run.
  auto browser = m_state->web->create_osr_browser(id, url);
  if (!browser) {
    destroy_window(id);
    return platform::no_window;
  }
  window->browser = browser;
  return id;
}

bool osr_window_host_t::is_osr_window(platform::window_id_t window) {
  return m_state->find(window) != nullptr;
}

void osr_window_host_t::destroy_window(platform::window_id_t window) {
  auto it = m_state->windows.find(window);
  if (it == m_state->windows.end()) return;
  // Keeps the record alive through close(), since a destroyed message handled during that call
  // erases the table entry.
  std::shared_ptr<window_t> held = it->second;
  close(m_state, *held);
}

void osr_window_host_t::destroy_all() {
  // The ids are copied first because destroying a window can erase its entry, which would
  // invalidate an iterator over the table.
  std::vector<platform::window_id_t> ids;
  for (const auto& entry : m_state->windows) ids.push_back(entry.first);
  for (platform::window_id_t id : ids) destroy_window(id);
}

std::optional<drag_zone_t> osr_window_host_t::drag_zone(platform::window_id_t window) const {
  const window_t* w = m_state->find(window);
  return w ? std::optional<drag_zone_t>(w->zone) : std::nullopt;
}

std::optional<popup_rects_t> osr_window_host_t::popup(platform::window_id_t window) const {
  const window_t* w = m_state->find(window);
  return w ? w->popup : std::nullopt;
}

std::shared_ptr<browser_t> osr_window_host_t::browser_of(platform::window_id_t window) const {
  const window_t* w = m_state->find(window);
  return w ? w->browser.lock() : nullptr;
}

std::size_t osr_window_host_t::window_count() const {
  return m_state->windows.size();
}

void osr_window_host_t::close(const std::shared_ptr<state_t>& state, window_t& window) {
  if (window.closing) return;
  // Set before anything is closed, so that a close or destroyed message arriving during the calls
  // below does not close the browser a second time.
  window.closing = true;
  if (auto browser = window.browser.lock())
    if (!state->web_alive.expired()) state->web->client().close_browser(browser);
  // The window leaves the table when the window layer says it is gone.
  platform::destroy_window(window.id);
}

platform::result_t osr_window_host_t::on_message(const std::shared_ptr<state_t>& state, window_t& window,
                                                 unsigned message, platform::wparam_t wparam,
                                                 platform::lparam_t lparam) {
  switch (message) {
    case browser_created_message:
      // The sender passes the address of a std::string in wparam and gets the window's name
      // written into it.
      if (wparam) *reinterpret_cast<std::string*>(wparam) = window.name;
      return 0;
    case load_end_message:
      // The page has loaded: the window shows itself.
      if (!window.closing) platform::show_window(window.id, platform::show_t::show);
      return 0;
    case key_down_message:
      // Escape closes the window, whether the page (which reports key values) or the window
      // itself (key codes) had the keyboard.
      if (wparam == key_escape || wparam == platform::key_escape) close(state, window);
      return 0;
    case hit_test_message: {
      // The point comes in screen coordinates and the zone is relative to the window: with the
      // window at (100, 50), a point at (130, 60) is tested as (30, 10).
      const platform::point_t screen = platform::point_of(lparam);
      const platform::rect_t rect = platform::window_rect(window.id);
      return in_drag_zone(window.zone, screen.x - rect.x, screen.y - rect.y) ? hit_caption : hit_client;
    }
    case popup_size_message: {
      if (!wparam) return 0;
      const auto& report = *reinterpret_cast<const popup_report_t*>(wparam);
      const platform::rect_t rect = platform::window_rect(window.id);
      // Starts from the rectangles already held, or empty ones the first time, and stores the
      // outcome when place_popup accepts the report; otherwise the old value stays.
      popup_rects_t rects = window.popup.value_or(popup_rects_t{});
      if (place_popup(report.rect, report.scale, rect.width, rect.height, rects)) window.popup = rects;
      return 0;
    }
    case platform::msg::resized: {
      // The page covers the window whatever its size.
      const platform::point_t size = platform::point_of(lparam);
      if (!state->web_alive.expired()) state->web->client().fit_views(window.id, size.x, size.y);
      return 0;
    }
    case platform::msg::close:
      close(state, window);
      return 0;
    case platform::msg::destroyed:
      // A window destroyed without passing through close() still has its browser closed here.
      if (!window.closing) {
        window.closing = true;
        if (auto browser = window.browser.lock())
          if (!state->web_alive.expired()) state->web->client().close_browser(browser);
      }
      state->windows.erase(window.id);
      return 0;
    default:
      return 0;
  }
}

}  // namespace tovik::cef

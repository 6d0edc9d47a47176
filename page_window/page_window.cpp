/*
 * Runs a frameless window and the browser inside it as one unit. Create makes the window with a
 * handler that leads to Dispatch, which offers each message to PreTranslateMessage for dragging,
 * border resizing and the Enter and Escape keys, and hands what is not consumed to WindowProc.
 * Showing goes through the stored rectangle, while drags and border resizes act on the live window
 * and leave that rectangle alone. Browser and window are kept in step by fitting the views on each
 * size change.
 */
#include "page_window/page_window.h"

#include <cstdint>
#include <utility>

namespace tovik {
namespace pf = platform;

namespace {

// Key values of the page's keys as the browser layer forwards them (the display's key values).
constexpr pf::wparam_t page_key_return = 0xFF0D;
constexpr pf::wparam_t page_key_keypad_enter = 0xFF8D;
constexpr pf::wparam_t page_key_escape = 0xFF1B;

// Takes the whole range, not just the key press, so a consumed key is swallowed in its other
// messages too.
bool is_key_message(unsigned message) {
  return message >= 0x100 && message <= 0x109;
}

pf::rect_t to_platform(const screen_rect_t& r) {
  return pf::rect_t{r.left, r.top, r.width(), r.height()};
}

}  // namespace

bool is_enter_key(pf::wparam_t key) {
  return key == pf::key_return || key == page_key_return || key == page_key_keypad_enter;
}

bool is_escape_key(pf::wparam_t key) {
  return key == pf::key_escape || key == page_key_escape;
}

Glimmet::Glimmet(cef::web_t& web, std::string url, owner_callback_t callback, glimmet_settings_t settings)
    : m_web(web), m_url(std::move(url)), m_callback(std::move(callback)), m_settings(std::move(settings)) {}

Glimmet::~Glimmet() {
  if (m_window != pf::no_window) {
    // Cleared first, so that a message handled during the destruction finds no window to move.
    // Virtual calls made by then reach Glimmet's own versions, since the derived part is already
    // gone.
    const pf::window_id_t window = m_window;
    m_window = pf::no_window;
    pf::destroy_window(window);
  }
}

bool Glimmet::Create(const screen_rect_t& rect, const std::string& url, owner_callback_t callback) {
  pf::require_ui_thread("Glimmet::Create");
  m_rect = rect;
  // Must be set before the browser is asked for, because OnBrowserCreated answers with this name
  // while create_browser runs.
  m_browser_name = m_settings.browser_name;
  if (!url.empty()) m_url = url;
  if (callback) m_callback = std::move(callback);
  // Applied last, so the settings' first page wins over both the URL given here and the
  // constructor's.
  if (!m_settings.first_page.empty()) m_url = m_settings.first_page;

  pf::window_options_t options;
  options.kind = pf::window_kind_t::top_level;
  options.rect = to_platform(m_rect);
  // The handler holds a bare pointer to this object, which therefore has to outlive the window;
  // the destructor sees to that by destroying the window.
  m_window = pf::create_window(options, [this](unsigned message, pf::wparam_t wparam, pf::lparam_t lparam) {
    return Dispatch(message, wparam, lparam);
  });
  if (m_window == pf::no_window) return false;
  // On a refusal the window already exists and stays in m_window until the destructor destroys it.
  if (!OnInitDialog()) return false;
  if (m_settings.visible_on_create) pf::show_window(m_window, pf::show_t::show);
  MoveWindow(m_rect);
  const int border = m_settings.frame_border;
  m_web.create_browser(m_window, m_url, border, border, m_rect.width() - border, m_rect.height() - border);
  return true;
}

void Glimmet::Show() {
  // An empty rectangle fails ShowAt's size test, so the stored one is used. A window the user
  // dragged away returns there.
  ShowAt(0, 0, 0, 0);
}

void Glimmet::Hide() {
  pf::show_window(m_window, pf::show_t::hide);
  m_web.client().show_browser(m_browser_name, false);
}

void Glimmet::ShowAt(int left, int top, int right, int bottom) {
  if (right - left > 0 && bottom - top > 0) m_rect = {left, top, right, bottom};
  MoveWindow(m_rect);
  pf::show_window(m_window, pf::show_t::show);
  m_web.client().show_browser(m_browser_name, true);
}

void Glimmet::MoveWindow(const screen_rect_t& rect) {
  if (m_window == pf::no_window) return;
  // The views first: their sizes are the window's smallest size.
  m_web.client().fit_views(m_window, rect.width() - m_settings.frame_border,
                           rect.height() - m_settings.frame_border);
  pf::move_window(m_window, to_platform(rect));
}

screen_rect_t Glimmet::WindowRect() const {
  const pf::rect_t r = pf::window_rect(m_window);
  return {r.x, r.y, r.x + r.width, r.y + r.height};
}

pf::result_t Glimmet::OnBrowserCreated(pf::wparam_t wparam) {
  if (m_settings.on_browser_created) m_settings.on_browser_created();
  // The sender passes the address of a std::string as a number; zero means there is nothing to
  // fill, though the hook above has still run.
  if (wparam) *reinterpret_cast<std::string*>(wparam) = m_browser_name;
  return 0;
}

bool Glimmet::HandleDrag(unsigned message, int x, int y) {
  const drag_step_t step = m_drag.strip_step(message, x, y, WindowRect());
  if (step.move) {
    // The size is read from the live window, since m_rect may be out of date after a border
    // resize.
    const pf::rect_t now = pf::window_rect(m_window);
    pf::move_window(m_window, pf::rect_t{step.left, step.top, now.width, now.height});
    if (m_settings.drag_sets_cursor) pf::set_cursor(m_window, pf::cursor_t::arrow);
  }
  return step.consumed;
}

pf::point_t mouse_copy_screen_point(pf::lparam_t lparam) {
  // The signed casts keep points left of or above the screen origin: a low half of 0xFFF6 is x =
  // -10, not 65526.
  return {static_cast<std::int16_t>(lparam & 0xFFFF), static_cast<std::int16_t>((lparam >> 16) & 0xFFFF)};
}

bool page_copies_mouse(cef::web_t& web, const std::string& browser_name) {
  return web.client().browser_shown(browser_name);
}

bool Glimmet::IsPageCopy(pf::lparam_t lparam) const {
  // Without a shown browser every mouse message is the window's own.
  if (!page_copies_mouse(m_web, m_browser_name)) return false;
  if (m_settings.frame_border <= 0) return true;
  // With a border, the copies come from the browser inside it and the border's own presses
  // from outside it.
  const pf::point_t s = mouse_copy_screen_point(lparam);
  const screen_rect_t r = WindowRect();
  const int b = m_settings.frame_border;
  // Half-open ranges: with a border of 4 and a window of (100, 100, 500, 400), x from 104 to 495
  // and y from 104 to 395 count as the browser's.
  return s.x >= r.left + b && s.x < r.right - b && s.y >= r.top + b && s.y < r.bottom - b;
}

pf::point_t Glimmet::ScreenPointOf(pf::lparam_t lparam, bool page_copy) const {
  if (page_copy) return mouse_copy_screen_point(lparam);
  const pf::point_t client = pf::point_of(lparam);
  const pf::rect_t r = pf::window_rect(m_window);
  // A client point (10, 5) in a window at (100, 50) becomes (110, 55); with no frame, the client
  // origin is the window's corner.
  return {r.x + client.x, r.y + client.y};
}

// A press on the resizing border (where the browser does not reach) resizes the window.
bool Glimmet::OnFramePress(int x, int y) {
  const int b = m_settings.frame_border;
  const screen_rect_t r = WindowRect();
  const bool left = x < r.left + b, right = x >= r.right - b, top = y < r.top + b, bottom = y >= r.bottom - b;
  if (!(left || right || top || bottom)) return false;
  // Two borders at once make a corner: with a border of 4 and the window at (100, 100), a press at
  // (102, 102) resizes by the top left, one at (102, 200) by the left edge.
  pf::edge_t edge = top      ? (left    ? pf::edge_t::top_left
                                : right ? pf::edge_t::top_right
                                        : pf::edge_t::top)
                    : bottom ? (left    ? pf::edge_t::bottom_left
                                : right ? pf::edge_t::bottom_right
                                        : pf::edge_t::bottom)
                             : (left ? pf::edge_t::left : pf::edge_t::right);
  pf::begin_resize_drag(m_window, edge, 1, pf::point_t{x, y});
  return true;
}

bool Glimmet::PreTranslateMessage(unsigned message, pf::wparam_t wparam, pf::lparam_t lparam) {
  if (mouse::is_mouse(message)) {
    const bool copy = IsPageCopy(lparam);
    const pf::point_t p = ScreenPointOf(lparam, copy);
    // Tried before the drag, because the drag strip overlaps the top border and would otherwise
    // take the press as the start of a move.
    if (!copy && message == mouse::left_down && m_settings.frame_border > 0 && OnFramePress(p.x, p.y))
      return true;
    return HandleDrag(message, p.x, p.y);
  }
  if (is_key_message(message)) {
    if (m_settings.escape_hides) {
      if (is_escape_key(wparam)) {
        // Only the press hides, but the key's other messages are consumed as well.
        if (message == pf::msg::key_down) Hide();
        return true;
      }
      return false;
    }
    return is_enter_key(wparam) || is_escape_key(wparam);
  }
  return false;
}

pf::result_t Glimmet::WindowProc(unsigned message, pf::wparam_t wparam, pf::lparam_t lparam) {
  switch (message) {
    case cef::browser_created_message:
      return OnBrowserCreated(wparam);
    case pf::msg::resized: {
      // The window changed its size (a border drag): the browser follows.
      const pf::point_t size = pf::point_of(lparam);
      m_web.client().fit_views(m_window, size.x - m_settings.frame_border, size.y - m_settings.frame_border);
      return 0;
    }
    case pf::msg::destroyed:
      // The window is gone without the destructor's doing; forgetting it keeps the destructor from
      // destroying it again and turns MoveWindow into a no-op.
      m_window = pf::no_window;
      return 0;
    default:
      return 0;
  }
}

pf::result_t Glimmet::Dispatch(unsigned message, pf::wparam_t wparam, pf::lparam_t lparam) {
  if (PreTranslateMessage(message, wparam, lparam)) return 0;
  return WindowProc(message, wparam, lparam);
}

}  // namespace tovik

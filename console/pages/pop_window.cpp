/*
 * Wraps one browser in a top-level window. Create makes the window first and then the browser
 * inside it; the other calls work on that window. m_rect keeps the rectangle last requested
 * through Create or ShowAt, and showing the window moves it back there, even after a drag. Resizes
 * are passed on to the browser's views, and mouse messages drive the dragging.
 */
#include "console/pages/pop_window.h"

#include <utility>

#include "console/pages/message_box.h"
#include "page_window/page_window.h"

namespace tovik {
namespace pf = platform;

CefWebDlg::CefWebDlg(cef::web_t& web, std::string url, owner_callback_t callback)
    : m_web(web), m_url(std::move(url)), m_callback(std::move(callback)) {}

CefWebDlg::~CefWebDlg() {
  if (m_window != pf::no_window) {
    const pf::window_id_t window = m_window;
    // Cleared first, so messages that arrive during the destruction no longer find a window id.
    m_window = pf::no_window;
    pf::destroy_window(window);
  }
}

bool CefWebDlg::Create(const screen_rect_t& rect, const std::string& browser_name, const std::string& url,
                       owner_callback_t callback) {
  pf::require_ui_thread("CefWebDlg::Create");
  m_rect = rect;
  // Must be set before the browser is made, because browser_created_message is answered with this
  // name.
  m_browser_name = browser_name;
  // An empty address or callback keeps the one given to the constructor.
  if (!url.empty()) m_url = url;
  if (callback) m_callback = std::move(callback);

  pf::window_options_t options;
  options.kind = pf::window_kind_t::top_level;
  options.rect = pf::rect_t{rect.left, rect.top, rect.width(), rect.height()};
  // The handler captures this object, which must therefore outlive the window; the destructor
  // destroys the window for that reason.
  m_window = pf::create_window(options, [this](unsigned message, pf::wparam_t wparam, pf::lparam_t lparam) {
    return WindowProc(message, wparam, lparam);
  });
  if (m_window == pf::no_window) return false;
  MoveWindow(m_rect);

  // A page's diagnostic call: the text is shown, the page goes on at once.
  m_web.functions().set("cpp_handle_name", [](const std::string& param) {
    show_message_box(param);
    return std::string(k_cpp_handle_name_reply);
  });

  const int width = rect.width() > 0 ? rect.width() : 1;
  const int height = rect.height() > 0 ? rect.height() : 1;
  // The top 50 pixels drag the window, except for 35 at the right: a width of 330 gives a zone
  // ending at x = 295.
  m_drag_zone = {0, 0, width - 35, 50};
  m_web.create_browser(m_window, m_url, 0, 0, width, height);
  return true;
}

bool CefWebDlg::ShowAt(bool activate, int left, int top, int right, int bottom) {
  // A rectangle without positive width and height is ignored, so 0,0,0,0 shows the window at its
  // last requested place.
  if (right - left > 0 && bottom - top > 0) m_rect = {left, top, right, bottom};
  MoveWindow(m_rect);
  if (!activate) {
    pf::show_window(m_window, pf::show_t::show_inactive);
    return pf::lower_window(m_window);
  }
  pf::show_window(m_window, pf::show_t::show);
  pf::focus_window(m_window);
  // To the top without staying there.
  return pf::raise_window(m_window);
}

void CefWebDlg::Show() {
  MoveWindow(m_rect);
  pf::show_window(m_window, pf::show_t::show_inactive);
  pf::lower_window(m_window);
}

void CefWebDlg::Hide() {
  pf::show_window(m_window, pf::show_t::hide);
}

bool CefWebDlg::IsVisible() const {
  return pf::is_visible(m_window);
}

void CefWebDlg::MoveWindow(const screen_rect_t& rect) {
  if (m_window == pf::no_window) return;
  m_web.client().fit_views(m_window, rect.width(), rect.height());
  pf::move_window(m_window, pf::rect_t{rect.left, rect.top, rect.width(), rect.height()});
}

screen_rect_t CefWebDlg::WindowRect() const {
  const pf::rect_t r = pf::window_rect(m_window);
  return {r.x, r.y, r.x + r.width, r.y + r.height};
}

bool CefWebDlg::HandleDrag(unsigned message, int x, int y) {
  const drag_step_t step = m_drag.zone_step(message, x, y, WindowRect(), m_drag_zone);
  if (step.move) {
    const pf::rect_t now = pf::window_rect(m_window);
    // Only the corner moves; the size is read afresh so that dragging keeps it.
    pf::move_window(m_window, pf::rect_t{step.left, step.top, now.width, now.height});
  }
  return step.consumed;
}

pf::result_t CefWebDlg::WindowProc(unsigned message, pf::wparam_t wparam, pf::lparam_t lparam) {
  if (mouse::is_mouse(message)) {
    // Copies of the page's mouse messages carry screen points; the window's own (only while
    // it has no browser) client points.
    pf::point_t p = mouse_copy_screen_point(lparam);
    // Without a browser the point is turned into a screen point: client 10,20 in a window at
    // 200,100 becomes 210,120.
    if (!m_web.has_browser(m_browser_name)) {
      const pf::point_t client = pf::point_of(lparam);
      const pf::rect_t r = pf::window_rect(m_window);
      p = {r.x + client.x, r.y + client.y};
    }
    HandleDrag(message, p.x, p.y);
    return 0;
  }
  switch (message) {
    case cef::browser_created_message:
      // wparam carries the address of the sender's string, which is filled in before the handler
      // returns, so the message has to be sent, not posted. Null is skipped.
      if (wparam) *reinterpret_cast<std::string*>(wparam) = m_browser_name;
      return 0;
    case pf::msg::resized: {
      const pf::point_t size = pf::point_of(lparam);
      m_web.client().fit_views(m_window, size.x, size.y);
      return 0;
    }
    case pf::msg::destroyed:
      // Keeps the destructor from destroying a window that has already gone.
      m_window = pf::no_window;
      return 0;
    default:
      return 0;
  }
}

}  // namespace tovik

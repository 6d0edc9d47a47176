// CefWebDlg, the pop window: a frameless window with one browser, opened by the page
// interface "pop_wnd" under a window id that is also its browser name. Pages may set a drag
// zone on it ("drag_wnd"); until then it does not drag at all (the main window switches
// dragging off when it makes one). Pop windows live until the console ends: pages hide, show
// and reload them.
//
// Every Create registers the page function "cpp_handle_name", which shows its parameter in a
// message box and answers "json_param_from_cpp" at once (the box does not hold the pages up).
//
// UI thread only.
#pragma once

#include <functional>
#include <string>

#include "browser/web.h"
#include "page_window/page_geometry.h"
#include "platform/window.h"

namespace tovik {

class CefWebDlg {
 public:
  using owner_callback_t = std::function<void(const std::string&)>;

  explicit CefWebDlg(cef::web_t& web, std::string url = "about:blank", owner_callback_t callback = {});
  virtual ~CefWebDlg();
  CefWebDlg(const CefWebDlg&) = delete;
  CefWebDlg& operator=(const CefWebDlg&) = delete;

  // Makes the window (hidden) at the rectangle with its browser under `browser_name`; the drag
  // zone becomes the top 50 pixels without the right-most 35. A non-empty URL or callback
  // replaces the constructor's. False when the window cannot be made.
  bool Create(const screen_rect_t& rect, const std::string& browser_name, const std::string& url = {},
              owner_callback_t callback = {});

  // Stores the rectangle when it has a size, moves the window there and shows it: on top and
  // with the focus when `activate`, else below every other window.
  bool ShowAt(bool activate, int left, int top, int right, int bottom);
  // At its stored rectangle, below every other window.
  virtual void Show();
  virtual void Hide();
  bool IsVisible() const;

  void set_drag_enabled(bool enabled) { m_drag.set_enabled(enabled); }
  bool drag_enabled() const { return m_drag.enabled(); }
  // Relative to the window's top-left corner; right and bottom are edges.
  void set_drag_zone(const screen_rect_t& zone) { m_drag_zone = zone; }
  const screen_rect_t& drag_zone() const { return m_drag_zone; }
  bool dragging() const { return m_drag.dragging(); }

  platform::window_id_t window() const { return m_window; }
  const std::string& browser_name() const { return m_browser_name; }
  const std::string& url() const { return m_url; }
  const screen_rect_t& rect() const { return m_rect; }

  // One mouse message at screen point (x, y); true when it is consumed.
  bool HandleDrag(unsigned message, int x, int y);

 protected:
  virtual platform::result_t WindowProc(unsigned message, platform::wparam_t wparam,
                                        platform::lparam_t lparam);

 private:
  void MoveWindow(const screen_rect_t& rect);
  screen_rect_t WindowRect() const;

  cef::web_t& m_web;
  screen_rect_t m_rect;
  screen_rect_t m_drag_zone;
  std::string m_url;
  std::string m_browser_name;
  owner_callback_t m_callback;
  window_drag_t m_drag;
  platform::window_id_t m_window = platform::no_window;
};

// The answer of the page function "cpp_handle_name".
inline constexpr const char* k_cpp_handle_name_reply = "json_param_from_cpp";

}  // namespace tovik

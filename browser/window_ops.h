// Window operations that a page asks for with UIInt and a JSON request {"op", "param"}:
// show, hide, set_rect, set_drage_zone, browser_create, browser_close. The request is read
// and checked here; the effects go through a host interface so that the toolkit side only
// carries them out.
#pragma once

#include <string>

#include "platform/message_layer.h"

namespace tovik::cef {

struct ui_int_result_t {
  bool ret = true;
  std::string msg;
  // {"ret":true,"msg":"[ui_int]..."}, msg fully escaped.
  std::string to_json() const;
};

class window_ops_host_t {
 public:
  virtual ~window_ops_host_t() = default;
  virtual void show_window(platform::window_id_t root) = 0;
  virtual void hide_window(platform::window_id_t root) = 0;
  virtual bool move_window(platform::window_id_t root, int x, int y, int w, int h) = 0;
  virtual void notify_resized(const std::string& browser_name) = 0;
  // False when no off-screen window is registered for the root window.
  virtual bool set_drag_zone(platform::window_id_t root, int left, int top, int right, int bottom) = 0;
  // Whether a live browser holds the name.
  virtual bool browser_name_taken(const std::string& name) = 0;
  // A new off-screen window with its browser; no_window on failure.
  virtual platform::window_id_t create_osr_window(int left, int top, int right, int bottom,
                                                  const std::string& name, const std::string& url) = 0;
  // Whether the window was made by create_osr_window.
  virtual bool is_osr_window(platform::window_id_t root) = 0;
  // Closes the browser registered under the name when its root window is `root`.
  virtual void close_browser(platform::window_id_t root, const std::string& name) = 0;
  virtual void destroy_window(platform::window_id_t root) = 0;
};

// Carries out one request for the browser registered as `browser_name` (may be empty) whose
// root window is `root`; returns the reply JSON. Never throws.
std::string window_ops(window_ops_host_t& host, platform::window_id_t root, const std::string& browser_name,
                       const std::string& request);

}  // namespace tovik::cef

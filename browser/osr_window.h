// The off-screen windows that pages open with the window operation browser_create: a frameless
// window with per-pixel alpha, out of the taskbar, holding one browser with a transparent
// background, so that what the page leaves transparent shows what lies below. The window
// stays hidden until its page has loaded, then shows itself. Pressing its drag zone moves it;
// Escape typed into its page closes it, as browser_close from the page does.
//
// The window is bound to the browser created for it when it is created (never found again by
// name), and a creation that fails leaves neither window nor browser behind. Built on the
// window layer and the browser facade only: no toolkit call of its own. UI thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "browser/web.h"

namespace tovik::cef {

class osr_window_host_t : public osr_host_t {
 public:
  explicit osr_window_host_t(web_t& web);
  // Destroys the windows that are left.
  ~osr_window_host_t() override;
  osr_window_host_t(const osr_window_host_t&) = delete;
  osr_window_host_t& operator=(const osr_window_host_t&) = delete;

  bool set_drag_zone(platform::window_id_t window, int left, int top, int right, int bottom) override;
  // Refused (no_window, nothing made) when a live browser holds the name or the rectangle is
  // wider or taller than a window can be (or has its right or bottom before its left or top).
  platform::window_id_t create_window(int left, int top, int right, int bottom, const std::string& name,
                                      const std::string& url) override;
  bool is_osr_window(platform::window_id_t window) override;
  void destroy_window(platform::window_id_t window) override;
  void destroy_all() override;

  // What a window holds now (nothing for a window that is none of these).
  std::optional<drag_zone_t> drag_zone(platform::window_id_t window) const;
  std::optional<popup_rects_t> popup(platform::window_id_t window) const;
  std::shared_ptr<browser_t> browser_of(platform::window_id_t window) const;
  std::size_t window_count() const;

 private:
  struct window_t;
  struct state_t;
  static platform::result_t on_message(const std::shared_ptr<state_t>& state, window_t& window,
                                       unsigned message, platform::wparam_t wparam,
                                       platform::lparam_t lparam);
  static void close(const std::shared_ptr<state_t>& state, window_t& window);
  std::shared_ptr<state_t> m_state;
};

}  // namespace tovik::cef

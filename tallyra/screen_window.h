// The display window on the screen: a window of the window layer with the page's browser
// "main_view" over its whole client area. It carries out what the display controller decides
// (look, size, title, page loads, "is_full") and hands the controller its events:
//
//   the browser's load end (of a page, not of the blank start page) → on_load_end
//   a size change (the browser follows it first)                     → on_size
//   the window manager maximised the window while it is not full screen → on_maximize_command
//   a close request (close button, window menu, Alt+F4)              → on_close
//   Esc typed while the window itself has the keyboard                → on_cancel
//   the controller's own messages (venue ready, reload, show_normal)   → handle
//
// F12 typed while the window itself has the keyboard opens the page's web inspector; F5 is
// swallowed; Alt+Space opens the window menu at the window's top-left corner, whose one item
// shows the About box (about_box.h). Keys typed into the page are the browser layer's (F5
// reloads there, F12 opens the inspector only with [web] debug "on").
//
// UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "browser/web.h"
#include "tallyra/display.h"

namespace tovik::tallyra {

class screen_window_t : public display_window_t {
 public:
  // on_end: called when the window ends (the program then leaves its loop).
  screen_window_t(cef::web_t& web, std::function<void()> on_end);
  ~screen_window_t() override;
  screen_window_t(const screen_window_t&) = delete;
  screen_window_t& operator=(const screen_window_t&) = delete;

  // Makes the window, lets the controller give it its mode's look, size and title, shows it
  // and creates the browser on "about:blank". The controller must outlive the window. False
  // when the window cannot be made.
  bool create(display_controller_t& controller);
  platform::window_id_t id() const { return m_id; }

  void apply_style(const window_style_t& style) override;
  void set_title(const std::string& utf8_title) override;
  void resize(int width, int height) override;
  void show_maximized() override;
  bool is_maximized() const override;
  rect_t desktop() const override;
  void restore_to(const rect_t& rect) override;
  void load_page(const std::string& url) override;
  bool set_local_storage(const std::string& key, const std::string& value) override;
  void end() override;

 private:
  platform::result_t on_message(unsigned message, platform::wparam_t wparam, platform::lparam_t lparam);
  void on_key_down(platform::wparam_t key, unsigned modifiers);
  // Sizes the browser for a window of this size before the window takes it: a browser larger
  // than the window would hold the window at its size.
  void fit_browser(int width, int height);

  cef::web_t& m_web;
  std::function<void()> m_on_end;
  display_controller_t* m_controller = nullptr;
  platform::window_id_t m_id = platform::no_window;
  bool m_ended = false;
};

}  // namespace tovik::tallyra

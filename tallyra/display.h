// The display window's behaviour, apart from the toolkit: which look and size it takes in
// each mode, the page it loads when the venue identity arrives, the "is_full" value it gives
// the page, the reloads, and how it leaves full screen and closes.
//
// The toolkit window implements display_window_t and owns a display_controller_t; it passes
// its window events to the controller and every message it receives to handle(). Work from
// other threads arrives as messages through the platform message layer:
//
//   netbar_info_ready_message (0x465)  the connection's notify: build and load the page
//   reload_page_message (0x466)        the one-shot reload 100 ms after the first load end or
//                                      a switch to full screen (posted from the scheduler)
//   show_normal_message (0x467)        the page function "show_normal": leave full screen
//
// Window states: full screen (no caption, maximised, is_full "true") and normal (caption,
// 1366 x 768 centred, is_full "false"). "client" starts normal at 1360 x 768.
// Closing: a close request writes [config] dorvel "0" and allows the close, then acts as
// Esc: a maximised window returns to normal first, and only a second request ends it.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/message_layer.h"
#include "tallyra/app_core.h"
#include "tallyra/launch.h"

namespace tovik::tallyra {

constexpr unsigned reload_page_message = 0x466;
constexpr unsigned show_normal_message = 0x467;
// The delay of the reload after the first load end and after a switch to full screen.
constexpr std::int64_t reload_delay = 100 * 10000;  // 100 ms in scheduler ticks
// The name of the page's browser.
constexpr const char* main_view = "main_view";

// What the toolkit window does for the controller. Called on the UI thread only.
class display_window_t {
 public:
  virtual ~display_window_t() = default;
  // Frames the window with a look (caption and border, or none for full screen).
  virtual void apply_style(const window_style_t& style) = 0;
  virtual void set_title(const std::string& utf8_title) = 0;
  // Gives the window this size, keeping its position (the "client" start).
  virtual void resize(int width, int height) = 0;
  // Shows the window maximised over the whole screen.
  virtual void show_maximized() = 0;
  virtual bool is_maximized() const = 0;
  // The desktop's rectangle, for centring the normal window.
  virtual rect_t desktop() const = 0;
  // Leaves the maximised state and moves and sizes the window to the rectangle, on top.
  virtual void restore_to(const rect_t& rect) = 0;
  // Loads the address into the page's browser "main_view" (nothing while it does not exist).
  virtual void load_page(const std::string& url) = 0;
  // Calls the page's set_localStorage(key, value); false while the browser does not exist.
  virtual bool set_local_storage(const std::string& key, const std::string& value) = 0;
  // Closes the window; the program then ends.
  virtual void end() = 0;
};

class display_controller_t {
 public:
  display_controller_t(app_core_t& app, display_window_t& window);
  display_controller_t(const display_controller_t&) = delete;
  display_controller_t& operator=(const display_controller_t&) = delete;

  // The window's id in the message layer, where the reloads and show_normal are posted.
  void set_window_id(platform::window_id_t id) { m_id = id; }

  // The window was created: size, look and title of the mode.
  void init();
  // The controller's messages (above); nothing for any other message.
  std::optional<platform::result_t> handle(unsigned message, platform::wparam_t wparam,
                                           platform::lparam_t lparam);

  // Window events.
  void on_load_end();  // the browser's load end of the main frame
  void on_size();      // the window's size changed
  // A double-click in the caption or border; the window's default handling (maximising)
  // follows in every case.
  void on_caption_double_click();
  // The window menu's Maximise; the window's default handling follows.
  void on_maximize_command();
  // Esc, or a cancel: a maximised window returns to normal; otherwise the window ends only
  // after a close request.
  void on_cancel();
  // The window's close request (its close button, the window menu, Alt+F4).
  void on_close();
  // The page function "show_normal": leaves full screen after the page's call has returned.
  std::string show_normal(const std::string& parameter);

  bool is_full() const { return m_is_full; }
  const window_styles_t& styles() const { return m_styles; }
  std::string page_address() const;

 private:
  void on_netbar_info_ready();
  void enter_full_screen();
  void restore_normal();
  void write_is_full();
  void schedule_reload();
  void reload();

  app_core_t& m_app;
  display_window_t& m_window;
  platform::window_id_t m_id = platform::no_window;
  window_styles_t m_styles = window_styles();
  bool m_is_full = false;
  bool m_close_allowed = false;
  bool m_first_load = true;
  mutable std::mutex m_page_lock;
  std::string m_page_address;
};

}  // namespace tovik::tallyra

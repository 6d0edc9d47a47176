// Glimmet, the page window base: a frameless window whose client area one browser of the
// browser layer covers, registered under the window's browser name. It shows and hides the
// window and its browser together, names the browser when the layer asks, lets the user drag
// the window by a strip along its top edge, and keeps Enter and Escape from doing anything to
// the window. The console's main window derives from it, and so does the message centre's.
//
// The message centre's variant differs in a few points, which are settings (glimmet_settings_t);
// the defaults are the console's.
//
// Mouse messages reach the window in two forms: its own (where no web view covers it; a client
// point) and the copies of the web view's mouse messages that the browser layer posts to the
// root window (a screen point). The drag strip works on screen points in both cases.
//
// UI thread only. The window lives until the object is destroyed; the browser goes with it.
#pragma once

#include <functional>
#include <string>

#include "browser/web.h"
#include "page_window/page_geometry.h"
#include "platform/window.h"

namespace tovik {

struct glimmet_settings_t {
  // The name under which the window's browser is registered.
  std::string browser_name = "main_view";
  // When set, the first page of the browser, in place of the URL given to Create.
  std::string first_page;
  // Shown as soon as it is created (the console's main window) or left hidden.
  bool visible_on_create = true;
  // A resizing border of this many pixels around the browser (the message centre's window);
  // presses on it resize the window. 0: the browser covers the whole window.
  int frame_border = 0;
  // Escape hides the window and Enter reaches the page only (the message centre); otherwise
  // both keys are consumed without effect.
  bool escape_hides = false;
  // A drag step shows the arrow cursor.
  bool drag_sets_cursor = true;
  // Runs when the browser layer asks for the browser's name, before the name is given.
  std::function<void()> on_browser_created;
};

class Glimmet {
 public:
  using owner_callback_t = std::function<void(const std::string&)>;

  Glimmet(cef::web_t& web, std::string url = "about:blank", owner_callback_t callback = {},
          glimmet_settings_t settings = {});
  virtual ~Glimmet();
  Glimmet(const Glimmet&) = delete;
  Glimmet& operator=(const Glimmet&) = delete;

  // Makes the window at the rectangle and asks for its browser (which arrives while this
  // runs). A non-empty URL replaces the constructor's, a non-empty callback its callback.
  // False when the window cannot be made; the browser layer refusing the browser is not an
  // error (the window then shows nothing). Called once.
  bool Create(const screen_rect_t& rect, const std::string& url = {}, owner_callback_t callback = {});

  // Shows the window at its stored rectangle, and its browser.
  virtual void Show();
  // Nothing here; a derived window may fill it (the message centre's flash).
  virtual void flash() {}
  // Hides the window and its browser.
  virtual void Hide();
  // Stores the rectangle when it has a size, then moves the window there and shows it and
  // its browser.
  void ShowAt(int left, int top, int right, int bottom);

  platform::window_id_t window() const { return m_window; }
  const std::string& browser_name() const { return m_browser_name; }
  const std::string& url() const { return m_url; }
  const screen_rect_t& rect() const { return m_rect; }
  const owner_callback_t& callback() const { return m_callback; }
  bool dragging() const { return m_drag.dragging(); }
  cef::web_t& web() { return m_web; }

  // One mouse message at screen point (x, y); true when it is consumed.
  bool HandleDrag(unsigned message, int x, int y);

 protected:
  // Runs inside Create once the window exists, before the browser is asked for.
  virtual bool OnInitDialog() { return true; }
  // Every message of the window passes here first; true consumes it.
  virtual bool PreTranslateMessage(unsigned message, platform::wparam_t wparam, platform::lparam_t lparam);
  // Then here. Derived windows handle their messages and pass the rest on.
  virtual platform::result_t WindowProc(unsigned message, platform::wparam_t wparam,
                                        platform::lparam_t lparam);
  // The browser layer's question for the browser's name: wparam points to the text to fill.
  platform::result_t OnBrowserCreated(platform::wparam_t wparam);

  // Moves and sizes the window, the browser with it.
  void MoveWindow(const screen_rect_t& rect);
  screen_rect_t WindowRect() const;
  const glimmet_settings_t& settings() const { return m_settings; }
  // Whether a mouse message is a copy of the page's (else the window's own).
  bool IsPageCopy(platform::lparam_t lparam) const;
  // The screen point of a mouse message of either form.
  platform::point_t ScreenPointOf(platform::lparam_t lparam, bool page_copy) const;

 private:
  platform::result_t Dispatch(unsigned message, platform::wparam_t wparam, platform::lparam_t lparam);
  bool OnFramePress(int x, int y);

  cef::web_t& m_web;
  screen_rect_t m_rect;
  std::string m_url;
  std::string m_browser_name;
  owner_callback_t m_callback;
  window_drag_t m_drag;
  glimmet_settings_t m_settings;
  platform::window_id_t m_window = platform::no_window;
};

// The screen point a copy of a page's mouse message carries: two signed 16-bit halves, x in
// the low one.
platform::point_t mouse_copy_screen_point(platform::lparam_t lparam);

// Whether the mouse messages of a window whose page is the named browser are copies of the
// page's: the browser is there and shown, so its view takes the pointer where it covers the
// window. Otherwise they are the window's own.
bool page_copies_mouse(cef::web_t& web, const std::string& browser_name);

// Whether a key message's key is Enter or Escape, as the window layer (key codes) or the
// browser layer (the page's key values) reports it.
bool is_enter_key(platform::wparam_t key);
bool is_escape_key(platform::wparam_t key);

}  // namespace tovik

// CCefGlimmet, the cache view: a hidden 1 × 1 window whose browser "hide_view" holds the
// console's blank page, the page whose localStorage receives the session values. Loads asked
// for before its browser exists wait in a queue and run, in order, at the next load end.
//
// UI thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "browser/web.h"
#include "page_window/page_geometry.h"
#include "platform/window.h"

namespace tovik {

class CCefGlimmet {
 public:
  // At most this many loads wait; beyond it the oldest is dropped (a later load of the
  // cache page supersedes an earlier one).
  static constexpr std::size_t k_pending_limit = 16;

  explicit CCefGlimmet(cef::web_t* web);
  virtual ~CCefGlimmet();
  CCefGlimmet(const CCefGlimmet&) = delete;
  CCefGlimmet& operator=(const CCefGlimmet&) = delete;

  // Makes the hidden window at the rectangle and asks for its browser "hide_view" with the
  // URL. False when the window cannot be made or the browser layer refuses the browser.
  bool Create(const screen_rect_t& rect, const std::string& url);
  // Loads the URL now when the browser is ready, else at the next load end.
  virtual void LoadUrl(const std::string& url);

  bool ready() const { return m_ready; }
  std::size_t pending() const { return m_pending.size(); }
  platform::window_id_t window() const { return m_window; }
  const std::string& browser_name() const { return m_browser_name; }

 protected:
  platform::result_t OnBrowserCreated(platform::wparam_t wparam);
  platform::result_t OnLoadEnd();

 private:
  platform::result_t WindowProc(unsigned message, platform::wparam_t wparam, platform::lparam_t lparam);

  cef::web_t* m_web;
  std::string m_browser_name;
  bool m_ready = false;
  std::vector<std::function<void()>> m_pending;
  platform::window_id_t m_window = platform::no_window;
};

}  // namespace tovik

/*
 * Hosts a browser in a window that stays hidden and holds page loads back until that browser can
 * take them. Create() makes the window and asks for the browser; the browser_created message then
 * marks it ready. From then on LoadUrl() passes addresses straight on, while earlier ones sit in
 * m_pending until a load_end message runs them.
 */
#include "console/pages/cache_view.h"

#include "console/core/constants.h"

namespace tovik {
namespace pf = platform;

CCefGlimmet::CCefGlimmet(cef::web_t* web) : m_web(web) {}

CCefGlimmet::~CCefGlimmet() {
  if (m_window != pf::no_window) {
    const pf::window_id_t window = m_window;
    m_window = pf::no_window;
    pf::destroy_window(window);
  }
}

bool CCefGlimmet::Create(const screen_rect_t& rect, const std::string& url) {
  pf::require_ui_thread("CCefGlimmet::Create");
  pf::window_options_t options;
  // Never shown: a pop-up the window manager does not list, like a hidden dialog.
  options.kind = pf::window_kind_t::popup;
  options.takes_focus = false;
  options.skip_taskbar = true;
  options.rect = pf::rect_t{rect.left, rect.top, rect.width(), rect.height()};
  m_window = pf::create_window(options, [this](unsigned message, pf::wparam_t wparam, pf::lparam_t lparam) {
    return WindowProc(message, wparam, lparam);
  });
  if (m_window == pf::no_window) return false;
  m_browser_name = k_hide_view;
  // A child browser over the whole (1 × 1) client area.
  const pf::rect_t w = pf::window_rect(m_window);
  return m_web->create_browser(m_window, url, 0, 0, w.width, w.height);
}

void CCefGlimmet::LoadUrl(const std::string& url) {
  cef::web_t* web = m_web;
  const std::string name = m_browser_name;
  // Holds copies of the name and address, so a queued load does not depend on the caller's string.
  auto load = [web, name, url] { web->client().load_url(name, url); };
  if (m_ready) {
    load();
    return;
  }
  // With 16 loads waiting, a 17th pushes out the one at the front, and the rest keep their order.
  if (m_pending.size() >= k_pending_limit) m_pending.erase(m_pending.begin());
  m_pending.push_back(load);
}

pf::result_t CCefGlimmet::OnBrowserCreated(pf::wparam_t wparam) {
  if (wparam) {
    // The message's wparam points to a string that is filled with this browser's name; with a null
    // pointer the view does not become ready.
    m_ready = true;
    *reinterpret_cast<std::string*>(wparam) = m_browser_name;
  }
  return 0;
}

pf::result_t CCefGlimmet::OnLoadEnd() {
  // Moved out first: a load may end while these run.
  auto pending = std::move(m_pending);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly.
  m_pending.clear();
  for (auto& load : pending) load();
  return 0;
}

pf::result_t CCefGlimmet::WindowProc(unsigned message, pf::wparam_t wparam, pf::lparam_t) {
  switch (message) {
    case cef::browser_created_message:
      return OnBrowserCreated(wparam);
    case cef::load_end_message:
      return OnLoadEnd();
    case pf::msg::destroyed:
      m_window = pf::no_window;
      return 0;
    default:
      return 0;
  }
}

}  // namespace tovik

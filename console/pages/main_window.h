// CMainWnd, the console's main window: a page window whose browser "main_view" shows the
// console's home page. It owns the tray icon with its menu, the hidden cache view (browser
// "hide_view", the page that receives the session values), the pop windows that pages open
// by window id, and the loading overlay shown until the home page has loaded.
//
// Start-up inside the window:
//   Create ─▶ cache view, overlay, tray icon ─▶ MAIN_CONNECTION_STATE ─▶ MAIN_LOAD_CACHE_PAGE
//   (blank page into "hide_view") ─▶ MAIN_BLANK_LOADED from the page bridge (home page into
//   "main_view") ─▶ the home page's load end hides the overlay.
//
// Whatever happens on the console's other threads reaches the window as WM_MAIN_COMMAND with
// a command code in wparam (constants.h). Logging out runs on a worker of the connection
// object, never on the UI thread; the console's exit paths (the tray menu's "退出", MAIN_EXIT,
// closing the window) log out and then ask the main loop to end (platform::quit(0)), after
// which the program runs its orderly exit.
//
// UI thread only. The console context, its page bridge and the session data must outlive the
// window.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "console/pages/cache_view.h"
#include "console/pages/loading_window.h"
#include "console/pages/pages.h"
#include "console/pages/pop_window.h"
#include "page_window/page_window.h"
#include "platform/tray.h"

namespace tovik {

class console_context_t;
class web_bridge_t;

class CMainWnd : public Glimmet {
 public:
  // Command ids of the tray menu.
  static constexpr int k_menu_show = 1116;
  static constexpr int k_menu_exit = 1008;
  // At most this many pop windows (window ids) exist; pages asking for more are refused.
  static constexpr std::size_t k_pop_window_limit = 64;

  // The context must hold its page bridge (create_page_bridge).
  CMainWnd(console_context_t& context, main_window_services_t services);
  ~CMainWnd() override;

  // Restores or shows the window, moves it to the layout box and brings it to the front.
  void ShowMain();
  void Show() override;
  // Removes the tray icon and hides the window and its browser.
  void Hide() override;
  // Removes the tray icon, logs out (on a worker) and then ends the main loop. Once only.
  void Exit();
  bool exiting() const { return m_exiting; }

  void AddTrayIcon();
  void RemoveTrayIcon();
  void SetConnected(bool connected);

  // The page interfaces of the pop windows.
  void PopWnd(const std::string& text);
  void ShowPopWnd(const std::string& id);
  void ClosePopWnd(const std::string& id);
  void DragWnd(const std::string& text);
  void OpenPopWindow(const std::string& id, const screen_rect_t& rect, const std::string& url);

  // The window's command handler (also reached by posting WM_MAIN_COMMAND).
  platform::result_t OnMainCommand(platform::wparam_t code, platform::lparam_t value);
  // The tray icon's mouse messages: lparam is the kind of event.
  platform::result_t OnTrayNotify(platform::wparam_t wparam, platform::lparam_t lparam);
  // Shows the tray menu at the tray icon under the pointer and carries out the choice.
  void ShowTrayMenu();

  bool connected() const { return m_connected; }
  int icon() const { return m_icon; }
  platform::tray_id_t tray_icon() const { return m_tray; }
  CCefGlimmet* cache_view() const { return m_cache.get(); }
  CLoadingWnd& loading_window() { return m_loading; }
  // The pop window of an id, null when there is none (or its entry holds none).
  CefWebDlg* pop_window(const std::string& id) const;
  bool has_pop_entry(const std::string& id) const { return m_pops.count(id) != 0; }
  std::size_t pop_entries() const { return m_pops.size(); }

 protected:
  bool OnInitDialog() override;
  bool PreTranslateMessage(unsigned message, platform::wparam_t wparam, platform::lparam_t lparam) override;
  platform::result_t WindowProc(unsigned message, platform::wparam_t wparam,
                                platform::lparam_t lparam) override;

 private:
  void OnClose();
  void LoadHomePage();
  // Logs out of the web API on a worker, then runs `then` on the UI thread while this window
  // exists.
  void LogoutThen(std::function<void()> then);
  screen_rect_t ConsoleRect() const;
  std::shared_ptr<CefWebDlg>& PopEntry(const std::string& id);

  console_context_t& m_context;
  web_bridge_t& m_bridge;
  main_window_services_t m_services;
  bool m_connected = false;
  bool m_exiting = false;
  int m_icon;
  platform::tray_id_t m_tray = platform::no_tray_icon;
  std::shared_ptr<CCefGlimmet> m_cache;
  std::map<std::string, std::shared_ptr<CefWebDlg>> m_pops;
  CLoadingWnd m_loading;
  // Work that comes back later (logout results, load ends) checks the window through this.
  std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}  // namespace tovik

// The console's page interfaces: the eleven native functions its pages call with ExcuteCpp.
// They hide, minimise and reopen the main window, open, show, hide and drag pop windows, ask
// for a new logon, start the receipt program and the seat-map program, and open a link in the
// desktop's browser. Every one answers the page with an empty text; the page bridge logs each
// call.
//
// What they accept:
// - "open_main_win": a path starting with "/" that keeps the address on the web server's
//   origin; anything else is refused and logged.
// - "open_in_default_browser": http and https addresses only, handed to the desktop's URI
//   launcher as one argument.
// - "set_print_content" ends the receipt program this console started (if it still runs),
//   never another, and starts it again; "dorvel" starts the seat-map program. Both start our
//   programs from the program folder by path, their arguments as argv elements.
//
// The interfaces run on the UI thread. Until the console program hands them its main window
// (set_main_window), the ones that act on it do nothing.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "console/pages/launcher.h"
#include "framework/util/util.h"

namespace tovik {

class CMainWnd;
class console_context_t;

class page_interfaces_t {
 public:
  // The names, in the order they are registered.
  static constexpr const char* k_names[] = {"close_main_wnd", "show_minsized",          "open_main_win",
                                            "pop_wnd",        "close_pop_wnd",          "show_pop_wnd",
                                            "drag_wnd",       "user_relogin",           "set_print_content",
                                            "dorvel",         "open_in_default_browser"};

  explicit page_interfaces_t(console_context_t& context);
  ~page_interfaces_t();
  page_interfaces_t(const page_interfaces_t&) = delete;
  page_interfaces_t& operator=(const page_interfaces_t&) = delete;

  // The main window the interfaces act on; an empty pointer for none.
  void set_main_window(std::weak_ptr<CMainWnd> window);

  // The interfaces, by their names.
  std::string close_main_wnd(const std::string& param);
  std::string show_minsized(const std::string& param);
  std::string open_main_win(const std::string& param);
  std::string pop_wnd(const std::string& param);
  std::string close_pop_wnd(const std::string& param);
  std::string show_pop_wnd(const std::string& param);
  std::string drag_wnd(const std::string& param);
  std::string user_relogin(const std::string& param);
  std::string set_print_content(const std::string& param);
  std::string dorvel(const std::string& param);
  std::string open_in_default_browser(const std::string& param);

  // The receipt program's argument: its page, window size, title and server.
  std::string print_argument();
  // The process of the receipt program this console started last.
  const process_record_t& print_process() const { return m_print; }
  uri_launcher_t& launcher() { return m_launcher; }

 private:
  std::shared_ptr<CMainWnd> main_window() const;

  console_context_t& m_context;
  std::weak_ptr<CMainWnd> m_main;
  process_record_t m_print;
  uri_launcher_t m_launcher;
};

// The address "open_main_win" loads: base followed by path, when path starts with "/" and
// the address stays on base's origin; empty otherwise.
std::string main_window_address(const std::string& base, const std::string& path);

// Makes the interfaces and registers the eleven with the context's page bridge, in order.
// The registered functions hold the interfaces; the pointer returned is for the console
// program (set_main_window).
std::shared_ptr<page_interfaces_t> register_page_interfaces(console_context_t& context);

}  // namespace tovik

// CConsoleSarvelloApp: the message centre's application object. It owns the application
// context (logger, per-day log file "console_sarvello", network log sink "hubrello_<address>",
// scheduler, page model and the worker that keeps the core-server link announcing
// hubrello_session), runs start-up and exit in their order, and turns the page model's state
// into what the centre page receives.
//
// Start-up (InitInstance), in order: "init instance..." logged; single-instance check under
// "__hubrello_map__" (a later start hands its command line over, the first instance's window
// comes to the front and the later one ends); browser layer; page functions "close_win" and
// "flash_ico"; the main window with its tray icon and its page browser, whose creation starts
// the worker; the window shown.
// Exit (ExitInstance), in order: worker stopped and joined (bounded); network log sink; page
// model; browser layer; window; context; protobuf library.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "browser/web.h"
#include "centerlink/context.h"
#include "platform/message_layer.h"
#include "platform/single_instance.h"

namespace tovik::hubrello {

// The name of the page browser in the main window.
constexpr const char* k_browser_name = "console_sarvello";
// The page the browser shows until the centre page is known.
constexpr const char* k_first_page = "data:text/html,<html><body><b>Connecting...</b> </body></html>";

// The name of the program's single instance.
constexpr const char* k_instance_name = "__hubrello_map__";

class CMainWnd;

// The message centre's own values for the shared context.
program_values_t program_values();

// What a later start hands over to the first instance: its arguments joined by spaces, trimmed
// of white space, then one leading and one trailing double quote taken away.
std::string hand_over_text(int argc, char** argv);

class CConsoleSarvelloApp {
 public:
  // Runs a page function with its arguments in the page browser "console_sarvello" (each
  // argument reaches the page as one string).
  using page_call_fn_t =
      std::function<void(const std::string& function, const std::vector<std::string>& args)>;

  explicit CConsoleSarvelloApp(link_settings_t settings = {});
  ~CConsoleSarvelloApp();
  CConsoleSarvelloApp(const CConsoleSarvelloApp&) = delete;
  CConsoleSarvelloApp& operator=(const CConsoleSarvelloApp&) = delete;

  // InitInstance, the message loop, ExitInstance; the process's exit code (1 when the program
  // could not start; 0 for a later start that handed over to the first one).
  int run(int argc, char** argv);
  // False: the program ends (after ExitInstance).
  bool InitInstance(int argc, char** argv);
  void ExitInstance();

  // UI thread, once: the page model for the main window and the worker.
  void start_worker();
  // The page browser exists: the window becomes the main window and the worker starts.
  void on_browser_created();
  // Ends the message loop (the window was closed).
  void quit();

  // The page functions.
  std::string close_win(const std::string& param);
  std::string flash_ico(const std::string& param);

  // The page browser's load end (status 200) of an address: on the centre page, the first
  // time after each new web port, pushes the connection values and has the window load the
  // page again (WM_NAVIGATE_PAGE) so that it starts with them.
  void on_page_loaded(const std::string& url);
  // WM_HTTP_PORT_READY: the next load of the centre page pushes the values again.
  void rearm_first_load() { m_first_load = true; }
  // "socket_info" = host:port and "bar_http" = http://host:port into the page's localStorage.
  void push_connection_info();
  // set_localStorage('<key>','<value>') in the page browser, line feeds removed from the value.
  void set_local_storage(const std::string& key, const std::string& value);
  // CallByCpp('<type>','<json>') in the page browser.
  void call_by_cpp(const std::string& type, const std::string& json);

  // The main window's id (posts go there) and the page browser's script call; both come with
  // the main window.
  void set_main_window(platform::window_id_t window) { m_main_window = window; }
  void set_page_caller(page_call_fn_t caller);

  app_context_t* context() { return m_context.get(); }
  CMainWnd* main_window() { return m_window.get(); }

 private:
  void call_page(const std::string& function, const std::vector<std::string>& args);
  bool check_single_instance(int argc, char** argv);
  void on_hand_over();
  bool create_main_window();

  std::unique_ptr<app_context_t> m_context;
  logger::log_fn_t m_log;
  std::unique_ptr<platform::single_instance_t> m_instance;
  std::unique_ptr<cef::web_t> m_web;
  std::unique_ptr<CMainWnd> m_window;
  std::atomic<platform::window_id_t> m_main_window{platform::no_window};
  std::atomic<bool> m_first_load{true};
  bool m_handed_over = false;
  std::mutex m_page_lock;
  page_call_fn_t m_page_caller;
};

}  // namespace tovik::hubrello

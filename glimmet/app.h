// CGlimmetApp: the stand-alone page window's application object. It owns the application
// context shared with the message centre (logger, per-day log file "glimmet", network log sink
// "glimmet_<address>", scheduler, page model and the worker that keeps the core-server link
// announcing glimmet_session), the browser layer and the window.
//
// Start-up (InitInstance), in order: "init instance..." and the command line (masked) logged;
// browser layer; page functions "close_win" and "open_in_default_browser"; the window, whose
// creation starts the worker and the browser; the listener through which the program that
// started glimmet brings its window to the front. The first page load that ends with status 200
// puts "bar_http" (= "http://" + svr_info of the command line) into the page's localStorage and
// loads the page again, once per process.
// Exit (ExitInstance), in order: the starter's listener (its socket removed); address launchers
// awaited (bounded); worker stopped and joined; network log sink; page model; context; browser
// layer; window; protobuf library.
//
// The starter's listener: there is no single instance (every start opens a window of its own),
// so the starter addresses this process by its id. A hand-over to the name
// "_glimmet_exec_start_param.<process id>" (platform/single_instance.h: a socket of that name in
// the user's runtime folder) brings the window to the front; the text handed over is not read.
// Where the runtime folder cannot be used, that is logged and the program runs without it.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "browser/web.h"
#include "centerlink/context.h"
#include "glimmet/ovla_dlg.h"
#include "glimmet/uri_launcher.h"
#include "platform/message_layer.h"
#include "platform/single_instance.h"

namespace tovik::glimmet {

// glimmet's own values for the shared context.
program_values_t program_values();

class CGlimmetApp {
 public:
  explicit CGlimmetApp(link_settings_t settings = {});
  ~CGlimmetApp();
  CGlimmetApp(const CGlimmetApp&) = delete;
  CGlimmetApp& operator=(const CGlimmetApp&) = delete;

  // InitInstance, the message loop, ExitInstance; the process's exit code (1 when the program
  // could not start).
  int run(int argc, char** argv);
  bool InitInstance(int argc, char** argv);
  void ExitInstance();

  // The window's creation: the page model for the window and the worker.
  void start_worker();

  // The browser's load end (status 200) of any address: the first one pushes "bar_http" and
  // has the window load the page again (WM_NAVIGATE_PAGE).
  void on_page_loaded(const std::string& url);
  // "bar_http" = "http://" + svr_info into the page's localStorage.
  void push_bar_http();
  // set_localStorage(key, value) in the page browser, line feeds removed from the value; the
  // values reach the page as strings, never as script text.
  void set_local_storage(const std::string& key, const std::string& value);
  // CallByCpp(type, json) in the page browser.
  void call_by_cpp(const std::string& type, const std::string& json);

  // The page functions.
  std::string close_win(const std::string& param);
  std::string open_in_default_browser(const std::string& url);

  app_context_t* context() { return m_context.get(); }
  CefOvlaDlg* main_window() { return m_window.get(); }
  cef::web_t& web() { return *m_web; }

 private:
  void register_page_functions();
  bool create_main_window(const std::optional<std::string>& argument);
  // Listens under "_glimmet_exec_start_param.<process id>"; a failure is logged.
  void listen_exec_start_param();
  // Hides the window, ends the message loop and hides the browser.
  void close_main_window();

  std::unique_ptr<app_context_t> m_context;
  logger::log_fn_t m_log;
  std::unique_ptr<cef::web_t> m_web;
  UIRef<CefOvlaDlg> m_window;
  std::atomic<platform::window_id_t> m_window_id{platform::no_window};
  std::atomic<bool> m_first_load{true};
  uri_launcher_t m_launcher;
  // Last, so that it goes first: its hand-overs reach the window.
  std::unique_ptr<platform::hand_over_listener_t> m_exec_start_param;
};

}  // namespace tovik::glimmet

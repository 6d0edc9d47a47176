// The console's end of the browser layer. It owns the process's one web_t, registers the page
// interfaces (the native functions the console's pages call with ExcuteCpp) with a log line
// around each call, writes the session values into the hidden cache page's localStorage, and,
// on the first load of the console's blank page, asks the main window to load the home page.
//
//   core server ──http_svr_info──▶ on_web_server_known: bridge origin = the web server,
//                                  allow-list = the venue's web servers
//   hide_view loads blank.html ──▶ on_load_end: six session values ──▶ hide_view's localStorage
//                                  ──▶ WM_MAIN_COMMAND / MAIN_BLANK_LOADED ──▶ main window
//
// Only frames of the web server's origin (under a top frame of it) get the bridge; until the
// core server has announced its web server no page gets it.
//
// set_local_storage may be called from any thread; the rest on the UI thread.
#pragma once

#include <memory>
#include <string>

#include "browser/web.h"
#include "framework/logger/write_log.h"

namespace tovik {

class console_context_t;
class data_t;

class web_bridge_t {
 public:
  // Makes the browser facade (nothing starts yet) and becomes the session data's page value
  // sink. `data` must outlive the bridge.
  web_bridge_t(logger::log_fn_t log, data_t* data);
  // No longer the page value sink; closes every browser.
  ~web_bridge_t();
  web_bridge_t(const web_bridge_t&) = delete;
  web_bridge_t& operator=(const web_bridge_t&) = delete;

  // Starts the browser layer; false (after "cef init error! ") when it cannot start. The
  // console runs on without pages then.
  bool init();

  // Registers the function under the name (replacing an earlier one); each call is logged
  // with its parameter (credentials masked) before it runs.
  void register_interface(const std::string& name, cef::page_function_t function);

  // set_localStorage(key, value) in the cache page, the value without line feeds. Nothing
  // happens while the cache page's browser does not exist. Any thread.
  void set_local_storage(const std::string& key, const std::string& value);
  // The six session values in order: "bar_http", "machine_name", "ip", "app_ver",
  // "netbar_info", "login_http_bar_info".
  void push_session_values();

  // The load-end callback of the browser layer until the main window loads the home page.
  void on_load_end(const std::string& url);
  // The browser layer's log lines, at "debug".
  void on_browser_log(const logger::utf8_text& text);

  // The core server announced its web server (host and port): its origin becomes the bridge
  // origin, and pages may read the venue's web servers (that server, the receipt server on
  // the same host and the web addresses the console knows). Any thread.
  void on_web_server_known(const std::string& host, const std::string& port);
  // The bridge origin, "http://host:port"; empty before the announcement.
  std::string bridge_origin() const { return m_web->app().bridge_origin(); }

  cef::web_t& web() { return *m_web; }
  const logger::log_fn_t& log() const { return m_log; }

 private:
  logger::log_fn_t m_log;
  data_t* m_data;
  std::unique_ptr<cef::web_t> m_web;
  // Tasks queued for the UI thread check that the bridge is still there through this token.
  std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

// Makes the console's page bridge over the context's session data, hands it to the context
// (which owns it from then on) and has it hear of the web server the core server announces.
// Call after console_context_t::create_services.
web_bridge_t& create_page_bridge(console_context_t& context);

}  // namespace tovik

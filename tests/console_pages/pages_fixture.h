// The harness of the page window tests: the console's services in a console context, after a
// stand-in logon (stand-in core server on port 22201 of this process's own loopback address,
// stand-in web API, the stand-in venue web server with the sample pages of testbed/web/site),
// then the main window as the console program makes it. Stub programs in the program folder
// ("print", "dorvel") and on PATH ("xdg-open") record their arguments.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/core/console_context.h"
#include "console/pages/main_window.h"
#include "console/pages/page_interfaces.h"
#include "console/pages/web_bridge.h"
#include "core_server_fixture.h"
#include "platform/window.h"
#include "tests/framework_web/standin.h"

namespace console_pages_test {

// The venue and operator the stand-ins know; the venue's name and the password hold every
// character that could break a script or a JSON text.
inline constexpr unsigned k_netbar_id = 7;
inline constexpr const char* k_netbar_token = "NB+tok/=1";
inline constexpr const char* k_operator_token = "OP-7f3a";
inline constexpr const char* k_account = "收银员";
inline constexpr const char* k_password = "p'a\"s\\s\nw0rd";
extern const char* const k_venue_name;

std::string program_dir();
std::string slurp(const std::string& path);
// A loopback address of this process's own (127.x.y.z from the process id).
std::string own_loopback_address();

struct x_geometry_t {
  int x = -1, y = -1, width = -1, height = -1;
  bool viewable = false;
};
// Geometry and map state of a window as another program (xwininfo) sees it.
x_geometry_t xwininfo(tovik::platform::window_id_t window);
unsigned long x_window_id(tovik::platform::window_id_t window);

class console_pages : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  // Everything up to the home page loaded in the main window.
  void SetUp() override;
  void TearDown() override;

  // The steps of SetUp, for tests that stop earlier.
  void start_services();
  void log_on();
  void make_main_window();
  bool wait_home_page();

  // Runs the UI thread's loop until done() holds or the bound passes.
  bool pump_until(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(60));
  void pump_for(std::chrono::milliseconds span);

  // Runs a script in a browser's main frame.
  void run_in(const std::string& browser, const std::string& script);
  // Calls a page interface as the home page does.
  void call(const std::string& name, const std::string& param);
  // Runs `expression` in the browser and returns its text, as the page reports it through the
  // test's page function; empty (and a failure) when no report comes.
  std::string page_value(const std::string& browser, const std::string& expression);

  // The context's log lines so far; how many contain the text.
  std::vector<std::string> log_lines();
  int log_count(const std::string& text);
  // Loads of an address the browser layer reported.
  int load_ends(const std::string& url);
  // The argument lists the stub programs were started with (one list per start).
  std::vector<std::vector<std::string>> stub_calls(const std::string& name);

  std::string web_base() const { return "http://" + m_host + ":" + std::to_string(m_venue->port()); }
  std::string page_url(const std::string& page) const { return web_base() + "/html/console/dist/" + page; }
  std::string foreign_base() const { return "http://127.0.0.1:" + std::to_string(m_foreign->port()); }
  // The requests a web server received (its record), as JSON entries.
  Json::Value requests(const std::string& record);

  // Sends a message to the console's connection.
  void send(const std::string& type, const Json::Value& fields);

  std::string m_host;
  std::unique_ptr<core_server_t> m_server;
  std::unique_ptr<testbed::temp_dir_t> m_dir;
  std::unique_ptr<testbed::standin_t> m_venue;
  std::unique_ptr<testbed::standin_t> m_foreign;
  std::unique_ptr<testbed::standin_t> m_web_api;
  std::unique_ptr<tovik::console_context_t> m_context;
  tovik::web_bridge_t* m_bridge = nullptr;
  std::shared_ptr<tovik::page_interfaces_t> m_interfaces;
  std::shared_ptr<tovik::CMainWnd> m_main;
  tovik::screen_rect_t m_box;
  tovik::platform::window_id_t m_logon_window = tovik::platform::no_window;
  std::vector<long> m_logon_results;
  int m_relogin_dialogs = 0;
  int m_account_dialogs = 0;
  int m_conn = 0;
  std::string m_old_path;

  std::mutex m_lock;
  std::vector<std::string> m_lines;
  std::vector<std::string> m_reports;
};

}  // namespace console_pages_test

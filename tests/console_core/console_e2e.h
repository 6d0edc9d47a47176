// The console's services against the stand-in core server (on port 22201 of this process's
// own loopback address) and, when a test asks, the stand-in web API, with the logon and main
// windows as recording message-layer windows.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "console/core/console_context.h"
#include "console/core/data.h"
#include "console/core/data_transfer.h"
#include "console_test.h"
#include "core_server_fixture.h"
#include "tests/framework_web/standin.h"

namespace console_test {

// The venue and the operator the stand-in web API knows.
inline constexpr unsigned k_netbar_id = 7;
inline constexpr const char* k_netbar_token = "NB+tok/=1";
inline constexpr const char* k_operator_token = "OP-7f3a";
inline constexpr const char* k_account = "收银员";  // UTF-8 here; the console sends it as GBK
inline constexpr const char* k_password = "pa\"ss w0rd";

class console_e2e : public ::testing::Test {
 protected:
  // Starts the stand-in core server; the services start with one of the two calls below.
  void SetUp() override;
  void TearDown() override;

  // Session data and connection object of the test's own, started.
  void start_services();
  // The same inside a console context, started.
  void start_context();

  // Starts the stand-in web API (scenario "check") and points the held logon and logout
  // addresses at it.
  void start_web_api();
  // Switches the web API's scenario ("check", "slow", ...).
  void web_api_scenario(const std::string& name);
  // The query strings the web API received, by path ("/user/login/dologin" or
  // "/user/login/logout"), in order.
  std::vector<std::pair<std::string, std::string>> web_api_requests();
  Json::Value web_api_entries();

  // Connects the console and waits until the server has the announcement; the connection id.
  int connect();
  // Sends a message to the console's connection.
  void send(const std::string& type, const Json::Value& fields);
  Json::Value netbar(unsigned id);
  // Logs on with the known account (GBK) and waits for the logon window's LOGON_RESULT.
  void log_on(const std::string& password = k_password);

  // Every post so far.
  std::string posts() const { return to_string(m_windows.posts()); }
  // Fails the test when a credential value turns up in a log line.
  void expect_no_secret_in_log_lines();

  std::string m_host;
  std::unique_ptr<core_server_t> m_server;
  log_capture_t m_log;
  windows_t m_windows;
  std::unique_ptr<tovik::console_context_t> m_context;
  std::unique_ptr<tovik::data_t> m_own_data;
  std::unique_ptr<tovik::data_transfer_t> m_own_transfer;
  tovik::data_t* m_data = nullptr;
  tovik::data_transfer_t* m_transfer = nullptr;
  int m_conn = 0;

  std::mutex m_web_lock;
  std::vector<std::pair<std::string, std::string>> m_web_calls;  // (host, port) of each announcement

  std::unique_ptr<testbed::temp_dir_t> m_web_dir;
  std::unique_ptr<testbed::standin_t> m_web_api;
};

// The data transfer options of the tests: a heartbeat every second notices a lost connection
// at once.
tovik::data_transfer_t::options_t quick_options();

// A fresh config folder in the program directory.
void reset_config_folder();

}  // namespace console_test

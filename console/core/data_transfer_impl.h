// The two halves of the console's link to the venue's servers:
//
// - the core-server connection (link.cpp): the connector "console connector" on port 22201,
//   its three handlers (core::netbar_info, failed, core::http_svr_info), the session
//   announcement, the connected flag and local address in data_t, and the posts that tell the
//   logon and main windows what happened;
// - the web-API logon and logout (web_logon.cpp): addresses by URL kind, one HTTP GET with
//   3-second time-outs, the operator token kept in data_t.
//
// All session state lives in data_t; this object has a lock only for its connector and
// callbacks. Threads: connect on the logon window's worker, handlers and connection callbacks on
// the session thread, logons on worker threads of their own (also the logon again after a
// reconnect of the same venue, so that the session thread never waits for the web API).
#pragma once

#include <google/protobuf/message.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "console/core/data_transfer.h"
#include "console/core/worker_set.h"
#include "framework/translate/http_param_translator.h"
#include "framework/translate/json_translator.h"
#include "platform/message_layer.h"

class connector_t;
class failed;
namespace core {
class netbar_info;
class http_svr_info;
}  // namespace core

namespace tovik {

class data_transfer_t::impl {
 public:
  using message_ptr = std::shared_ptr<google::protobuf::Message>;
  using header_map_t = std::map<std::wstring, std::wstring>;

  impl(logger::log_fn_t log, data_t* data, options_t options);
  // Closes the connection and waits for running logons.
  ~impl();
  impl(const impl&) = delete;
  impl& operator=(const impl&) = delete;

  // Core-server connection ------------------------------------------------------------------

  // Replaces the connection by a new one to host:22201; true when it was made. An old
  // connection is closed first (no callback of it runs afterwards), then the pause passes.
  bool connect(const std::string& host);
  // Closes the session of the current connector, which stays in place.
  void stop_connection();
  void set_callbacks(web_server_callback_t on_web_server, std::function<void()> second);

  message_ptr on_connect_mainser_handler(const std::shared_ptr<core::netbar_info>& info);
  message_ptr on_login_fail_handler(const std::shared_ptr<failed>& msg);
  message_ptr on_http_svr_info(const std::shared_ptr<core::http_svr_info>& msg);

  // Web API ---------------------------------------------------------------------------------

  std::string get_url(int kind);
  // The body of a 200 answer; empty (after an "error" log line) on any failure.
  std::string http_get(const std::string& url, const header_map_t& headers, const std::string& body);
  // True when the web API accepted the logon; the operator token, account and password are
  // then held and the main window gets MAIN_LOGIN_RESULT 1. A refusal holds the `failed`.
  bool login(const std::string& user, const std::string& password, const std::string& pwd);
  // True when the web API accepted the logout of the held venue and operator token.
  bool logout();

  // Runs a job on a worker thread of this object.
  void run_worker(std::function<void()> job) { m_workers.run(std::move(job)); }
  void join_workers() { m_workers.join_all(); }

 private:
  void on_connected(connector_t* connector, const std::string& host);
  void on_disconnected();
  // Logs out and on again with the held account after the same venue came back.
  void relogon();

  data_t* m_data;
  logger::log_fn_t m_log;
  options_t m_options;
  std::mutex m_lock;  // guards the connector pointer and the callbacks
  std::shared_ptr<connector_t> m_connector;
  json_translator_t m_json;
  http_param_translator_t m_query;
  web_server_callback_t m_on_web_server;
  std::function<void()> m_second;
  worker_set_t m_workers;  // last member: joined first
};

// Posts a console message to a window by id; dropped when the window is not there.
void post_command(platform::window_id_t window, unsigned message, unsigned code, long value);

}  // namespace tovik

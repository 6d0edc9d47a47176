// The application context of the message centre and of glimmet: the program's logger and
// log function, its per-day log file and network log sink, its timing-task scheduler, the
// page model and the worker thread that keeps the core-server link.
//
//   worker    connect (bounded by 5 s) --failed--> wait 10 s (cut short by shutdown) --> again
//                 |
//                 connected: local address, page pushes, retry queue started; then waits for
//                 shutdown, creating the network log sink when the link asks for it
//                 |
//             shutdown: retry queue, connection and scheduler stopped
//
// The network log sink is created on the worker thread (never on the core session's thread,
// which must keep reading while the log connection is being made) after the first
// core::http_svr_info; it keeps trying to reach the server on its own. From then on every log
// line also goes to the core server.
//
// shutdown() is bounded: it cuts a pending connect and the wait between attempts short. The
// longest it can wait is the connect time-out (5 s) of a network log sink whose first
// connection is being made at that moment.
#pragma once

#include <google/protobuf/message.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "centerlink/center.h"
#include "centerlink/link.h"
#include "framework/logger/logger.h"
#include "framework/network/log_connector.h"
#include "framework/task/scheduler.h"
#include "logsink/per_day_file.h"
#include "platform/message_layer.h"

namespace tovik {

// What tells the programs that carry this context apart.
struct program_values_t {
  remote_session_type session = hubrello_session;
  center_t::page_table_t pages{{1, k_center_page}};
  std::string log_file_name = "console_sarvello";  // log/<name>-YYYYMMDD.log
  std::string log_client_prefix = "hubrello_";     // + local address: the network log client
};

// Where the link goes and how long it waits; the defaults are the programs' own values.
struct link_settings_t {
  // The core server's numeric address; empty: serverip of [config] in config/config.ini.
  std::string host;
  // The wait after a failed connection attempt.
  std::chrono::milliseconds retry_interval{10000};
  std::int64_t heartbeat_seconds = network::k_heartbeat_seconds;
  log_connector_t::options_t log_sink;
  // The logger's debug switch; unset: key level of [log] in config/config.ini.
  std::optional<bool> debug;
};

// The program's calls into its page browser.
struct page_calls_t {
  std::function<void(const std::string& key, const std::string& value)> set_local_storage;
  std::function<void(const std::string& type, const std::string& json)> call_by_cpp;
};

// A message as JSON for a page: every field, with the values of password fields (at any depth)
// left empty. Pages never receive a password.
std::string page_json(const google::protobuf::Message& message, const logger::log_fn_t& log);

// The page model's two pushes over the program's page calls: the call push runs
// CallByCpp('<full type name>','<JSON>'), the storage push stores the JSON under the full
// type name in the page's localStorage.
std::pair<center_t::message_fn_t, center_t::message_fn_t> make_page_pushes(page_calls_t calls,
                                                                           logger::log_fn_t log);

class app_context_t {
 public:
  // Builds the logger, the log function, the scheduler (not started) and the per-day log file,
  // and registers the logger sink that forwards every line to the network log sink.
  explicit app_context_t(program_values_t values, link_settings_t settings = {});
  // shutdown(), then the rest in reverse order of construction.
  ~app_context_t();
  app_context_t(const app_context_t&) = delete;
  app_context_t& operator=(const app_context_t&) = delete;

  const logger::log_fn_t& log() const { return m_log; }
  logger::logger& log_target() { return *m_logger; }
  task::scheduler_t& scheduler() { return *m_scheduler; }
  const program_values_t& values() const { return m_values; }
  // The page model; null before start_worker() and after shutdown().
  center_t* center() const;
  // The local address of the core connection ("" before the first one).
  std::string local_address() const;

  // UI thread, once: creates the page model for the main window and starts the worker. False
  // when the worker was started before or the context is shutting down.
  bool start_worker(platform::window_id_t main_window, page_calls_t page);

  // The exit path: ends the worker (it stops the retry queue, the connection and the
  // scheduler), then destroys the network log sink and the page model. Idempotent.
  void shutdown();

 private:
  void worker_loop(page_calls_t page);
  void finish(dispatcher_t& link);
  void on_web_server(const std::string& host);
  void create_log_sink(const std::string& client_name, const std::string& host);
  void forward_line(const std::string& line);

  program_values_t m_values;
  link_settings_t m_settings;
  std::unique_ptr<logger::logger> m_logger;
  logger::log_fn_t m_log;
  std::unique_ptr<task::scheduler_t> m_scheduler;
  std::unique_ptr<logger::sink::per_day_file_t> m_file_sink;
  int m_forward_sink = 0;

  // The network log sink, published for the forwarding logger sink.
  std::mutex m_sink_lock;
  std::unique_ptr<log_connector_t> m_log_sink;

  // Worker state.
  mutable std::mutex m_lock;  // guards everything below
  std::condition_variable m_wake;
  bool m_stopping = false;
  bool m_worker_started = false;
  bool m_log_sink_made = false;
  std::shared_ptr<dispatcher_t> m_link;  // the current attempt or connection
  bool m_connecting = false;             // m_link is inside start()
  std::string m_local_address;
  std::unique_ptr<center_t> m_center;
  std::thread m_worker;
};

}  // namespace tovik

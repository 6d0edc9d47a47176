// The console's service object for everything that leaves the process towards the venue's
// servers: the timing-task scheduler with the self-update check, the core-server link and the
// web-API logon and logout (data_transfer_t::impl, data_transfer_impl.h).
//
//   logon window ──connect(host)──▶ impl ──connector "console connector"──▶ core server :22201
//        ▲                            │  netbar_info / failed / http_svr_info handlers
//        │ WM_LOGON_NOTIFY            │
//        │ WM_MAIN_COMMAND            ├──login/logout (HTTP GET, 3 s time-outs)──▶ web API
//   main window ◀─────────────────────┘
//                 http_svr_info ──▶ web-server callback (log connector) + update task (10 min)
//
// Windows are told what happened only by posts through the message layer, to the window ids
// held in data_t. Logons run on threads of their own that are joined at stop, never detached.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "framework/logger/write_log.h"
#include "framework/network/core_server.h"
#include "framework/task/scheduler.h"

class auto_update_t;

namespace tovik {

class data_t;

class data_transfer_t {
 public:
  using web_server_callback_t = std::function<void(const std::string& host, const std::string& port)>;

  struct options_t {
    // Heartbeat interval of the core-server connection; a lost connection is noticed (and
    // retried) at the next heartbeat.
    std::int64_t heartbeat_seconds = network::k_heartbeat_seconds;
    // The pause between closing a connection and making its replacement.
    std::chrono::milliseconds reconnect_pause{1000};
  };

  class impl;

  // Builds the members; nothing starts. data must outlive the object.
  data_transfer_t(logger::log_fn_t log, data_t* data);
  data_transfer_t(logger::log_fn_t log, data_t* data, options_t options);
  // Stops what still runs.
  ~data_transfer_t();
  data_transfer_t(const data_transfer_t&) = delete;
  data_transfer_t& operator=(const data_transfer_t&) = delete;

  // Starts the scheduler, hands the web-server callback (wrapped: it also records the server
  // and schedules the update task on the first call) to the link, and initialises the session
  // data. The second callback is kept and never called. Returns true.
  bool start(web_server_callback_t on_web_server, std::function<void()> second);
  // Closes the core-server connection (the connector stays), waits for running logons and
  // stops the scheduler. Idempotent.
  void stop();

  // Starts the web-API logon on a thread of its own and returns at once. user and pwd are the
  // account and password as typed (GBK), password the MD5 of pwd as 32 lowercase hex digits.
  // The logon window then gets LOGON_RESULT, and on success the main window
  // MAIN_LOAD_CACHE_PAGE.
  void login(const std::string& user, const std::string& password, const std::string& pwd);

  // The address of a URL kind (constants.h).
  std::string get_url(int kind);
  // The receipt program's server: (core server address, "14401").
  std::pair<std::string, std::string> get_print_server() const;
  // The text of the held `failed` message; empty when none is held.
  std::string get_failed_text() const;

  // What a successful logon keeps, with the address of the connection that really stands:
  // config/user.dat (when remember is true; the password only then) and the key serverip in
  // section config of config/config.ini. The config folder is made when missing. False when
  // a write failed.
  bool finish_logon(bool remember, const std::string& user, const std::string& pwd);

  // The link: connect (the logon window's worker) and logout (the main window).
  impl& get_impl() { return *m_impl; }

 private:
  std::int64_t update_task();

  logger::log_fn_t m_log;
  task::scheduler_t m_scheduler;
  mutable std::mutex m_lock;  // guards the task handle, the server address and the web port
  std::shared_ptr<task::timer_handle_t> m_update_task;
  data_t* m_data;
  std::unique_ptr<impl> m_impl;
  std::unique_ptr<auto_update_t> m_updater;
  std::string m_server;
  std::string m_web_port;
  bool m_stopped = false;
};

}  // namespace tovik

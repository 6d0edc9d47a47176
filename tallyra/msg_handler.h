// tallyra's link to the venue's core server for one connection attempt: connects to port
// 22201, announces the program as tallyra_session on every connection, and feeds the
// application's venue state from what the server sends:
//
//   failed          logged ("login_failed[...]")
//   netbar_info     the venue identity replaces the stored one; the program is notified
//   http_svr_info   the web server's port (1 to 65535; anything else is refused and logged);
//                   the first valid one starts the display-file update task, unless the
//                   program runs in "client" mode
//
// Handlers and the connector's callbacks run on the connection's network thread; the update
// task runs on the scheduler's worker and only hands the run to the update thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framework/logger/write_log.h"
#include "framework/task/scheduler.h"
#include "tallyra/venue_state.h"

namespace tovik {

class msg_handler_t {
 public:
  struct update_plan_t {
    bool enabled = true;    // false in "client" mode
    std::int64_t interval;  // ticks between runs
    // Starts one run against a web server's base address; must return at once.
    std::function<void(const std::string& base)> run;
  };

  // scheduler and venue must outlive the handler's update task (the scheduler's stop ends it).
  msg_handler_t(logger::log_fn_t log, task::scheduler_t* scheduler, tallyra::venue_state_t* venue,
                update_plan_t update);
  // Stops the connection and the update task.
  ~msg_handler_t();
  msg_handler_t(const msg_handler_t&) = delete;
  msg_handler_t& operator=(const msg_handler_t&) = delete;

  // Stores the server address in the venue state, connects (bounded by the connector's
  // 5-second time-out) and announces the program. notify is called (network thread) with true
  // when a venue identity arrives, and when a port completes the page of an earlier one.
  bool connect(const std::string& server, std::function<void(bool)> notify);
  // Cancels the update task and closes the connection. Idempotent.
  void stop();

  struct impl;

 private:
  std::unique_ptr<impl> m_impl;
};

}  // namespace tovik

// The display-file update on a thread of its own. The update task on the scheduler only asks
// for a run; the run itself (fetching "big_screen/big_screen.xml", downloading, checking and
// replacing the changed files, and starting the update executor when tallyra itself was
// replaced) happens here, so that a slow or unreachable web server never holds up the
// scheduler's other work (page reloads, the log file's change at midnight).
//
// Requests that arrive while a run is under way are merged into one further run against the
// latest address.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "framework/logger/write_log.h"

class auto_update_t;

namespace tovik::tallyra {

class display_update_t {
 public:
  // list_path: the update list under the base address; restart_names: the files whose
  // replacement restarts the program.
  display_update_t(logger::log_fn_t log, std::string list_path, std::set<std::string> restart_names);
  // stop().
  ~display_update_t();
  display_update_t(const display_update_t&) = delete;
  display_update_t& operator=(const display_update_t&) = delete;

  // Asks for one run against the base address (ending in '/'). Any thread; returns at once.
  // The thread (and the update component, which clears old backups) starts with the first.
  void request(const std::string& base);
  // Ends the thread once the run under way (if any) has finished; later requests are ignored.
  // A run waits for the web server at most as long as the update component's time-outs.
  void stop();

 private:
  void loop();

  logger::log_fn_t m_log;
  std::string m_list_path;
  std::set<std::string> m_restart_names;

  std::mutex m_lock;  // guards the three below
  std::condition_variable m_wake;
  std::optional<std::string> m_pending;
  bool m_stopping = false;
  std::thread m_thread;
};

}  // namespace tovik::tallyra

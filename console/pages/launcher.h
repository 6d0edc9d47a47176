// Starting programs on a page's behalf. Our own programs (the receipt program, the seat-map
// program) start from the program folder by path with their arguments as argv elements; web
// addresses go to the desktop's URI launcher ("xdg-open", found on PATH) as one argument, and
// its exit status is checked.
//
// The launcher's result arrives later, on a watcher thread of this object, as a log line; the
// watcher stops (without ending anything) when the object goes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/logger/write_log.h"
#include "framework/util/util.h"

namespace tovik {

// Ends the process the record names, and only that one (the record pins it: a later process
// with the same id is never hit), then waits up to 2 seconds until it has gone. False when
// the record holds no process or it had ended already.
bool end_started_process(const process_record_t& record);
// Whether the record's process still runs.
bool process_running(const process_record_t& record);

// The path of an executable found on PATH (names with a '/' are taken as they are); empty
// when there is none.
std::string find_on_path(const std::string& name);

// Whether a page may have the address opened outside the program: an http or https address
// with a host.
bool openable_web_address(const std::string& url);

class uri_launcher_t {
 public:
  // How many launchers may run at once; more are refused.
  static constexpr std::size_t k_running_limit = 16;

  explicit uri_launcher_t(logger::log_fn_t log, std::string program = "xdg-open");
  ~uri_launcher_t();
  uri_launcher_t(const uri_launcher_t&) = delete;
  uri_launcher_t& operator=(const uri_launcher_t&) = delete;

  // Starts the launcher with the address as its one argument. False (after an "error" log
  // line) when the address is no http or https address, no launcher is found, too many run
  // or it cannot start. A launcher that ends with a non-zero status is logged at "error".
  bool open(const std::string& url);
  // The number of launchers still watched.
  std::size_t running() const;

 private:
  struct child_t {
    int pid = 0;
    int pidfd = -1;
  };
  void watch();

  logger::log_fn_t m_log;
  std::string m_program;
  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<child_t> m_children;
  bool m_stop = false;
  std::thread m_watcher;
};

}  // namespace tovik

// tallyra's core object: the services that live for the whole run, and the connection thread
// that keeps the link to the venue's core server.
//
//   connection thread:  start scheduler → [read serverip → new handler → connect]
//                         connected:     log connector, version line, wait for stop
//                         not connected: wait retry interval (10 s) or stop → stop handler → again
//                       → stop handler, scheduler, log connector
//   network thread:     handlers fill the venue state; the notify posts
//                       netbar_info_ready_message to the display window
//   scheduler worker:   the update task (every 10 minutes, not in "client" mode) asks the
//                       update thread for a run; one-shot page reloads; the log file's midnight
//   update thread:      the display-file update runs
//
// The venue state belongs to this object, so the display window never reaches into a
// connection attempt that the connection thread may be replacing. A venue notification that
// arrives before the window is attached waits for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "framework/logger/write_log.h"
#include "framework/task/scheduler.h"
#include "platform/message_layer.h"
#include "tallyra/display_update.h"
#include "tallyra/launch.h"
#include "tallyra/venue_state.h"

class log_connector_t;
namespace logger::sink {
class per_day_file_t;
}

namespace tovik {
class msg_handler_t;
}

namespace tovik::tallyra {

// Posted to the display window when the venue identity arrived (wparam 1, lparam 0).
constexpr unsigned netbar_info_ready_message = 0x465;

struct app_options_t {
  // The settings file, relative to the program directory ([config] serverip and dorvel).
  std::string config_file = "config/config.ini";
  // The per-day log file's name; empty for none.
  std::string log_name = "tallyra";
  // The pause between two connection attempts.
  std::chrono::milliseconds retry_interval{10000};
  // The pause between two display-file updates, in scheduler ticks.
  std::int64_t update_interval = 10 * 60 * task::k_ticks_per_second;
  std::string update_list = "big_screen/big_screen.xml";
  // The files whose replacement restarts tallyra.
  std::set<std::string> restart_names{"tallyra"};
};

// The page the window shows for the venue.
struct page_t {
  page_kind_t kind = page_kind_t::ranking_board;
  std::string url;
};

class app_core_t {
 public:
  explicit app_core_t(launch_t launch, app_options_t options = {});
  // stop().
  ~app_core_t();
  app_core_t(const app_core_t&) = delete;
  app_core_t& operator=(const app_core_t&) = delete;

  // Starts the connection thread. Once.
  void start();
  // Ends the connection thread (at once while it waits between attempts; a connect under way
  // ends within its 5-second time-out), the scheduler and the update thread. Idempotent.
  void stop();

  // The display window that receives netbar_info_ready_message; a notification that came
  // before is posted now. no_window detaches.
  void attach_window(platform::window_id_t window);
  platform::window_id_t window() const;

  // The page for the venue, once the venue identity and the web port are known. Reads
  // [config] dorvel when the command line has no argument.
  std::optional<page_t> current_page() const;
  // Writes [config] dorvel ("1" for the seat map, "0" otherwise).
  void write_dorvel(bool seat_map) const;

  const launch_t& launch() const { return m_launch; }
  const app_options_t& options() const { return m_options; }
  const logger::log_fn_t& log() const { return m_log; }
  ::logger::logger& logger_ref() { return m_logger; }
  task::scheduler_t& scheduler() { return m_scheduler; }
  venue_state_t& venue() { return m_venue; }

 private:
  void connection_loop();
  void notify_window();
  void forward_line(const std::string& line);

  launch_t m_launch;
  app_options_t m_options;
  ::logger::logger m_logger;
  logger::log_fn_t m_log;
  task::scheduler_t m_scheduler;
  std::unique_ptr<logger::sink::per_day_file_t> m_log_file;
  int m_forward_sink = 0;
  venue_state_t m_venue;
  display_update_t m_update;

  mutable std::mutex m_lock;  // guards the members below
  std::condition_variable m_stop_signal;
  bool m_stopping = false;
  platform::window_id_t m_window = platform::no_window;
  bool m_notify_pending = false;
  std::shared_ptr<log_connector_t> m_log_connector;

  std::unique_ptr<tovik::msg_handler_t> m_handler;  // the connection thread's only
  std::thread m_connection;
};

}  // namespace tovik::tallyra

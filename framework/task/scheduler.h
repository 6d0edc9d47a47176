#pragma once
// Timing tasks on one worker thread.
//
// A task first runs at a wall-clock time and then again after whatever interval each run
// returns, until a run returns 0. Times and intervals are 100-nanosecond ticks (one second is
// 10,000,000); the first run is given as ticks since 1970-01-01 00:00 UTC, waiting itself uses
// the steady clock. Tasks of one scheduler run one at a time on its worker thread.
//
// Releasing a handle does not end its task; a task ends by returning 0, by cancel(), or at
// stop(). Timers are only touched on the scheduler's own event loop.
#include <cstdint>
#include <functional>
#include <memory>

#include "framework/logger/write_log.h"

namespace task {

constexpr std::int64_t k_ticks_per_second = 10000000;

// Ticks since 1970-01-01 00:00 UTC now.
std::int64_t system_ticks_now();

class timer_handle_t {
 public:
  struct state;
  explicit timer_handle_t(std::unique_ptr<state> s);
  ~timer_handle_t();
  timer_handle_t(const timer_handle_t&) = delete;
  timer_handle_t& operator=(const timer_handle_t&) = delete;
  state& get() { return *m_state; }

 private:
  std::unique_ptr<state> m_state;
};

class scheduler_t {
 public:
  // The next interval in ticks; 0 ends the task.
  using task_t = std::function<std::int64_t()>;

  // retry_ticks: how long after a run that threw the task runs again (one minute).
  explicit scheduler_t(logger::log_fn_t log, std::int64_t retry_ticks = 60 * k_ticks_per_second);
  ~scheduler_t();
  scheduler_t(const scheduler_t&) = delete;
  scheduler_t& operator=(const scheduler_t&) = delete;

  // Starts the one worker thread. Returns true.
  bool start();
  // Cancels every task, stops the event loop and joins the worker. Never call it from a task.
  void stop();

  // Registers a task whose first run is at first_run (system ticks; a past time runs it at once).
  std::shared_ptr<timer_handle_t> schedule(std::int64_t first_run, task_t task);
  // Ends the task of that handle; it does not run again. Nothing for an empty handle.
  void cancel(const std::shared_ptr<timer_handle_t>& handle);
  // Runs a task once on the worker after delay ticks; it cannot be cancelled but stop() drops it.
  void post_once(std::function<void()> task, std::int64_t delay);

  struct impl;

 private:
  std::unique_ptr<impl> m_impl;
};

}  // namespace task

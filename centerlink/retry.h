// The retry queue: runs queued tasks one at a time on its own worker thread and runs a failed
// attempt again after a back-off that grows with the attempts made, within the task's attempt
// budget, then hands the outcome to the task's completion function.
//
//   retry_t queue(log);
//   queue.start();
//   queue.push(3, 3, [] { return fetch(); },            // "" means: this attempt failed
//              [](const std::string& result) { ... });  // result, or "" when no attempt succeeded
//   ...
//   queue.stop();
//
// Every task that push takes ends with exactly one call of its `done`: with the result of a
// successful attempt, or with "" when every attempt failed, when an attempt threw, when the
// queue refused the task (full or stopped) or when the queue stopped before the task
// finished. `done` runs on the worker thread (on the caller's thread when push refuses the
// task, or when stop ends tasks that waited in a queue that never started); an exception
// from it is logged and goes no further.
//
// After a failed attempt the worker waits back-off × (attempts made so far) before the task
// goes to the back of the queue again; it takes no other task meanwhile. stop() cuts that wait
// short, and does not wait for tasks that have not started: only an attempt already running
// is waited for.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "framework/logger/write_log.h"

namespace tovik::pb {

class retry_t {
 public:
  using run_fn_t = std::function<std::string()>;
  using done_fn_t = std::function<void(const std::string&)>;

  struct options_t {
    // Tasks the queue holds at most, the one in hand (running or waiting out its back-off)
    // included.
    std::size_t queue_limit = 1024;
    // The wait after the first failed attempt; after the n-th it is n times as long.
    std::chrono::milliseconds backoff{10000};
  };

  explicit retry_t(logger::log_fn_t log);
  retry_t(logger::log_fn_t log, options_t options);
  // Stops the queue when its owner has not.
  ~retry_t();
  retry_t(const retry_t&) = delete;
  retry_t& operator=(const retry_t&) = delete;

  // Starts the worker. False when the queue was started or stopped before.
  bool start();
  // Queues a task with an attempt budget of `total` of which `left` remain (normally equal).
  // A budget below 1 counts as 1 and `left` is kept between 1 and the budget, so a task
  // always makes at least one attempt and never more than its budget. Any thread. False when
  // the queue is full or stopped: `done` has then been called with "".
  bool push(int total, unsigned left, run_fn_t run, done_fn_t done);
  // Ends the worker after the attempt it is running, if any; every task not finished by then
  // gets done(""). Any thread; idempotent. A stopped queue does not start again.
  void stop();

  struct impl;

 private:
  // Shared with the worker thread, which keeps it alive until it has ended.
  std::shared_ptr<impl> m_impl;
};

}  // namespace tovik::pb

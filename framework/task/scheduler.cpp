#include "framework/task/scheduler.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <list>
#include <mutex>
#include <set>
#include <thread>

namespace task {

std::int64_t system_ticks_now() {
  return std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, k_ticks_per_second>>>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

namespace {
std::chrono::nanoseconds ticks_to_ns(std::int64_t ticks) {
  // Saturate far-away times instead of overflowing the steady clock.
  constexpr std::int64_t limit = INT64_MAX / 100 / 4;
  if (ticks > limit) ticks = limit;
  if (ticks < -limit) ticks = -limit;
  return std::chrono::nanoseconds(ticks * 100);
}
}  // namespace

struct timer_handle_t::state {
  explicit state(asio::io_context& io) : timer(io) {}
  asio::steady_timer timer;
  std::atomic<bool> cancelled{false};
  bool once = false;
  scheduler_t::task_t task;
  std::function<void()> once_task;
};

timer_handle_t::timer_handle_t(std::unique_ptr<state> s) : m_state(std::move(s)) {}
timer_handle_t::~timer_handle_t() = default;

struct scheduler_t::impl {
  impl(logger::log_fn_t log_fn, std::int64_t retry) : log(std::move(log_fn)), retry_ticks(retry) {}

  asio::io_context io;
  logger::log_fn_t log;
  std::int64_t retry_ticks;
  std::list<std::thread> workers;
  std::mutex lock;
  std::set<std::shared_ptr<timer_handle_t>> timers;

  void forget(const std::shared_ptr<timer_handle_t>& handle) {
    std::lock_guard<std::mutex> guard(lock);
    timers.erase(handle);
  }

  // The pending wait holds the handle; it refers to the scheduler by plain pointer, since a
  // scheduler is stopped (and its loop no longer runs) before it is destroyed.
  void wait(const std::shared_ptr<timer_handle_t>& handle) {
    handle->get().timer.async_wait([this, handle](const std::error_code& ec) { step(handle, ec); });
  }

  // Runs on the worker when a wait completes.
  void step(const std::shared_ptr<timer_handle_t>& handle, const std::error_code& ec) {
    timer_handle_t::state& s = handle->get();
    if (ec || s.cancelled) {
      write_log(log, logger::debug, "cancel timer...");
      forget(handle);
      return;
    }
    if (s.once) {
      try {
        s.once_task();
      } catch (...) {
        write_log(log, logger::error, "once task capture unknown exception");
      }
      forget(handle);
      return;
    }
    std::int64_t interval = 0;
    try {
      interval = s.task();
    } catch (...) {
      write_log(log, logger::error, "timing task capture unknown exception");
      interval = retry_ticks;
    }
    if (interval == 0 || s.cancelled) {
      // An ended task leaves the table, so that short-lived tasks do not pile up.
      forget(handle);
      return;
    }
    s.timer.expires_after(ticks_to_ns(interval));
    wait(handle);
  }

  void add(const std::shared_ptr<timer_handle_t>& handle, std::chrono::nanoseconds delay) {
    // Armed under the lock, so that stop() (which takes the table under the same lock) always
    // finds the wait already started before it cancels the timer on the worker.
    std::lock_guard<std::mutex> guard(lock);
    handle->get().timer.expires_after(delay);
    timers.insert(handle);
    wait(handle);
  }
};

scheduler_t::scheduler_t(logger::log_fn_t log, std::int64_t retry_ticks)
    : m_impl(std::make_unique<impl>(std::move(log), retry_ticks)) {}

scheduler_t::~scheduler_t() {
  stop();
}

bool scheduler_t::start() {
  std::lock_guard<std::mutex> guard(m_impl->lock);
  if (!m_impl->workers.empty()) return true;
  m_impl->io.restart();
  impl* p = m_impl.get();
  m_impl->workers.emplace_back([p] {
    auto work = asio::make_work_guard(p->io);
    for (;;) {
      try {
        p->io.run();
        return;
      } catch (...) {
        // A failure of the loop itself is ignored; the loop goes on.
      }
    }
  });
  return true;
}

void scheduler_t::stop() {
  std::list<std::thread> workers;
  std::set<std::shared_ptr<timer_handle_t>> timers;
  {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    workers.swap(m_impl->workers);
    timers.swap(m_impl->timers);
  }
  for (const auto& handle : timers) handle->get().cancelled = true;
  if (!workers.empty()) {
    // Timers are not thread-safe: cancel them on the worker, then stop its loop.
    impl* p = m_impl.get();
    asio::post(p->io, [p, timers] {
      for (const auto& handle : timers) handle->get().timer.cancel();
      p->io.stop();
    });
    for (auto& t : workers)
      if (t.joinable()) t.join();
  } else {
    // No worker runs the loop, so nothing else touches the timers.
    for (const auto& handle : timers) handle->get().timer.cancel();
  }
}

std::shared_ptr<timer_handle_t> scheduler_t::schedule(std::int64_t first_run, task_t task) {
  auto s = std::make_unique<timer_handle_t::state>(m_impl->io);
  s->task = std::move(task);
  auto handle = std::make_shared<timer_handle_t>(std::move(s));
  std::int64_t delay = 0;
  if (__builtin_sub_overflow(first_run, system_ticks_now(), &delay))
    delay = first_run < 0 ? INT64_MIN : INT64_MAX;
  m_impl->add(handle, ticks_to_ns(delay));
  return handle;
}

void scheduler_t::cancel(const std::shared_ptr<timer_handle_t>& handle) {
  if (!handle) return;
  handle->get().cancelled = true;
  m_impl->forget(handle);
  impl* p = m_impl.get();
  asio::post(p->io, [handle] { handle->get().timer.cancel(); });
}

void scheduler_t::post_once(std::function<void()> task, std::int64_t delay) {
  auto s = std::make_unique<timer_handle_t::state>(m_impl->io);
  s->once = true;
  s->once_task = std::move(task);
  m_impl->add(std::make_shared<timer_handle_t>(std::move(s)), ticks_to_ns(delay));
}

}  // namespace task

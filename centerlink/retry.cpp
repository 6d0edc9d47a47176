#include "centerlink/retry.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace tovik::pb {

namespace {
constexpr std::chrono::milliseconds k_longest_backoff = std::chrono::hours(24 * 365);
}  // namespace

struct retry_t::impl {
  struct task_t {
    unsigned total;
    unsigned left;
    run_fn_t run;
    done_fn_t done;
  };
  using task_ptr = std::shared_ptr<task_t>;

  impl(logger::log_fn_t log_fn, options_t opts) : log(std::move(log_fn)), options(opts) {}

  template <typename... Args>
  void write(logger::level_t level, const char* format, const Args&... args) const {
    if (!log) return;
    try {
      write_log(log, level, format, args...);
    } catch (...) {
      // A failing log function never stops the queue.
    }
  }

  // Calls the task's completion function; nothing it throws leaves here.
  void finish(task_t& task, const std::string& result) const {
    if (!task.done) return;
    try {
      task.done(result);
    } catch (const std::exception& e) {
      write(logger::error, "task done error[%s]", e.what());
    } catch (...) {
      write(logger::error, "task done unknown error");
    }
  }

  // One attempt: its result, or "" when it failed or threw (*hard set on a throw).
  std::string attempt(task_t& task, bool* hard) const {
    *hard = false;
    try {
      return task.run ? task.run() : std::string();
    } catch (const std::exception& e) {
      write(logger::error, "run task error[%s]", e.what());
    } catch (...) {
      write(logger::error, "run task unknown error");
    }
    *hard = true;
    return std::string();
  }

  void run_worker() {
    std::unique_lock<std::mutex> g(lock);
    for (;;) {
      wake.wait(g, [this] { return stopped || !queue.empty(); });
      if (stopped) break;
      task_ptr task = std::move(queue.front());
      queue.pop_front();
      in_hand = true;
      g.unlock();

      bool hard = false;
      std::string result = attempt(*task, &hard);
      if (hard || !result.empty()) {
        finish(*task, result);
        g.lock();
        in_hand = false;
        continue;
      }
      task->left -= 1;  // left >= 1 here: push keeps it within [1, total]
      if (task->left == 0) {
        finish(*task, std::string());
        g.lock();
        in_hand = false;
        continue;
      }
      write(logger::notice, "retry task...");
      const std::int64_t made = static_cast<std::int64_t>(task->total) - task->left;
      // Far beyond any real budget the wait is held at a year, so that the deadline the
      // condition variable computes in nanoseconds cannot overflow.
      const auto backoff = std::min<std::chrono::milliseconds>(options.backoff * made, k_longest_backoff);
      g.lock();
      wake.wait_for(g, backoff, [this] { return stopped; });
      if (stopped) {
        g.unlock();
        finish(*task, std::string());
        g.lock();
        in_hand = false;
        break;
      }
      queue.push_back(std::move(task));  // fits: the task in hand counted towards the limit
      in_hand = false;
    }
    std::deque<task_ptr> rest;
    rest.swap(queue);
    g.unlock();
    for (auto& task : rest) finish(*task, std::string());
  }

  logger::log_fn_t log;
  options_t options;
  std::thread worker;
  std::mutex lock;  // guards everything below
  std::condition_variable wake;
  std::deque<task_ptr> queue;
  bool in_hand = false;
  bool started = false;
  bool stopped = false;
};

retry_t::retry_t(logger::log_fn_t log) : retry_t(std::move(log), options_t()) {}

retry_t::retry_t(logger::log_fn_t log, options_t options)
    : m_impl(std::make_shared<impl>(std::move(log), options)) {}

retry_t::~retry_t() {
  stop();
  if (m_impl->worker.joinable()) {
    // Destroyed from inside one of its tasks: the worker, which holds the state, ends once the
    // task returns.
    if (m_impl->worker.get_id() == std::this_thread::get_id())
      m_impl->worker.detach();
    else
      m_impl->worker.join();
  }
}

bool retry_t::start() {
  std::lock_guard<std::mutex> g(m_impl->lock);
  if (m_impl->started || m_impl->stopped) return false;
  m_impl->started = true;
  m_impl->worker = std::thread([p = m_impl] { p->run_worker(); });
  return true;
}

bool retry_t::push(int total, unsigned left, run_fn_t run, done_fn_t done) {
  auto task = std::make_shared<impl::task_t>();
  task->total = total < 1 ? 1u : static_cast<unsigned>(total);
  task->left = std::clamp(left, 1u, task->total);
  task->run = std::move(run);
  task->done = std::move(done);
  {
    std::lock_guard<std::mutex> g(m_impl->lock);
    const std::size_t held = m_impl->queue.size() + (m_impl->in_hand ? 1 : 0);
    if (!m_impl->stopped && held < m_impl->options.queue_limit) {
      m_impl->queue.push_back(std::move(task));
      m_impl->wake.notify_one();
      return true;
    }
  }
  m_impl->write(logger::error, "retry queue refused a task");
  m_impl->finish(*task, std::string());
  return false;
}

void retry_t::stop() {
  std::deque<impl::task_ptr> unstarted;
  std::thread worker;
  {
    std::lock_guard<std::mutex> g(m_impl->lock);
    m_impl->stopped = true;
    if (!m_impl->started) unstarted.swap(m_impl->queue);
    // A stop from inside a task (the worker's own thread) cannot wait for the worker; the
    // destructor does.
    if (m_impl->worker.joinable() && m_impl->worker.get_id() != std::this_thread::get_id())
      worker = std::move(m_impl->worker);
  }
  m_impl->wake.notify_all();
  if (worker.joinable()) worker.join();
  for (auto& task : unstarted) m_impl->finish(*task, std::string());
}

}  // namespace tovik::pb

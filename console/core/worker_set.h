// Threads that each run one job (a web-API logon, a logon again after a reconnect) and are
// joined, never detached: their owner joins them all before what they use goes away. Each job
// is bounded by the HTTP time-outs, so joining is bounded too. Finished threads are joined
// whenever a new job starts, so they do not pile up.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace tovik {

class worker_set_t {
 public:
  worker_set_t() = default;
  // Joins every thread.
  ~worker_set_t();
  worker_set_t(const worker_set_t&) = delete;
  worker_set_t& operator=(const worker_set_t&) = delete;

  // Runs the job on a thread of its own. Any thread, a job included.
  void run(std::function<void()> job);
  // Waits for every job that has started. Not from inside a job.
  void join_all();

 private:
  struct worker_t {
    std::thread thread;
    std::shared_ptr<bool> done;  // written under m_lock
  };
  void reap_locked(std::list<worker_t>& finished);

  std::mutex m_lock;
  std::list<worker_t> m_workers;
};

}  // namespace tovik

/*
 * Runs jobs on threads of their own and keeps the threads in a list until they are joined. A job's
 * thread sets its done flag under m_lock as its last step; a later run() moves such entries out of
 * the list and joins them, while join_all() takes the whole list. Joining happens after m_lock is
 * released, because a thread still needs that lock to finish.
 */
#include "console/core/worker_set.h"

namespace tovik {

worker_set_t::~worker_set_t() {
  join_all();
}

void worker_set_t::reap_locked(std::list<worker_t>& finished) {
  for (auto it = m_workers.begin(); it != m_workers.end();) {
    // Taken before the splice, which moves the node into the other list and its links with it.
    auto next = std::next(it);
    if (*it->done) finished.splice(finished.end(), m_workers, it);
    it = next;
  }
}

void worker_set_t::run(std::function<void()> job) {
  std::list<worker_t> finished;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    reap_locked(finished);
    auto done = std::make_shared<bool>(false);
    m_workers.push_back(worker_t{std::thread([this, done, job = std::move(job)] {
                                   try {
                                     job();
                                   } catch (...) {
                                     // A job reports its own failures; nothing may end the process.
                                   }
                                   std::lock_guard<std::mutex> guard(m_lock);
                                   *done = true;
                                 }),
                                 done});
  }
  for (auto& w : finished) w.thread.join();
}

void worker_set_t::join_all() {
  // Repeated until the list is found empty, since a job being joined may itself have called run().
  for (;;) {
    std::list<worker_t> all;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      all.swap(m_workers);
    }
    if (all.empty()) return;
    for (auto& w : all) w.thread.join();
  }
}

}  // namespace tovik

/*
 * Runs updates one at a time on a worker thread that request() starts on first use. A single
 * pending slot passes the address: a newer request overwrites an unread one, and the worker
 * empties it before running, so a request made during a run causes one more.
 */
#include "tallyra/display_update.h"

#include "framework/update/auto_update.h"

namespace tovik::tallyra {

display_update_t::display_update_t(logger::log_fn_t log, std::string list_path,
                                   std::set<std::string> restart_names)
    : m_log(std::move(log)), m_list_path(std::move(list_path)), m_restart_names(std::move(restart_names)) {}

display_update_t::~display_update_t() {
  stop();
}

void display_update_t::request(const std::string& base) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_stopping) return;
    m_pending = base;
    if (!m_thread.joinable()) m_thread = std::thread(&display_update_t::loop, this);
  }
  m_wake.notify_one();
}

void display_update_t::stop() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_stopping = true;
    // Joined after the unlock, since the loop must take m_lock to see m_stopping.
    thread = std::move(m_thread);
  }
  m_wake.notify_one();
  if (thread.joinable()) thread.join();
}

void display_update_t::loop() {
  auto_update_t updater(m_log, m_restart_names);
  for (;;) {
    std::string base;
    {
      std::unique_lock<std::mutex> guard(m_lock);
      m_wake.wait(guard, [this] { return m_stopping || m_pending.has_value(); });
      // Checked first, so a request still pending at stop is dropped.
      if (m_stopping) return;
      base = std::move(*m_pending);
      m_pending.reset();
    }
    // An exception leaving a thread's function would terminate the program.
    try {
      // The result is not needed: when tallyra itself was replaced the executor now ends us.
      updater.update(base, m_list_path);
    } catch (...) {
      write_log(m_log, logger::error, "[update] unknown error...");
    }
  }
}

}  // namespace tovik::tallyra

// Helpers of the message-centre tests: a loopback address of the test's own (the core server's
// port 22201 is fixed), a message-layer window that records what is posted to it, and a GLib
// loop pump for the test's thread, which is the UI thread.
#pragma once

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/logger/write_log.h"
#include "platform/message_layer.h"

namespace hubrello_test {

// 127.<100 + n>.<pid / 256>.<pid % 256>: distinct for every test process running at once, and
// for every call within one process.
inline std::string own_loopback_address() {
  static int calls = 0;
  const unsigned pid = static_cast<unsigned>(::getpid());
  return "127." + std::to_string(100 + (calls++ % 100)) + "." + std::to_string((pid >> 8) & 0xff) + "." +
         std::to_string(pid & 0xff);
}

// Log lines of a component (or, through as_sink(), of a logger), with the time each arrived.
class lines_t {
 public:
  struct line_t {
    std::string text;
    std::chrono::steady_clock::time_point at;
  };

  logger::log_fn_t fn() {
    return [this](logger::level_t, const std::string& text) { add(text); };
  }
  std::function<void(const std::string&)> as_sink() {
    return [this](const std::string& line) { add(line); };
  }
  std::vector<line_t> all() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_lines;
  }
  // Lines that contain the text.
  std::vector<line_t> with(const std::string& text) {
    std::vector<line_t> out;
    for (auto& l : all())
      if (l.text.find(text) != std::string::npos) out.push_back(l);
    return out;
  }
  std::size_t count(const std::string& text) { return with(text).size(); }
  // Waits (bounded) until `n` lines contain the text.
  bool wait(const std::string& text, std::size_t n = 1,
            std::chrono::seconds bound = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> g(m_lock);
    return m_changed.wait_for(g, bound, [&] {
      return static_cast<std::size_t>(std::count_if(m_lines.begin(), m_lines.end(), [&](const line_t& l) {
               return l.text.find(text) != std::string::npos;
             })) >= n;
    });
  }

 private:
  void add(const std::string& text) {
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_lines.push_back({text, std::chrono::steady_clock::now()});
    }
    m_changed.notify_all();
  }

  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<line_t> m_lines;
};

// Runs the default main context until done() holds or the bound passes; whether it held.
template <typename Pred>
bool pump_until(Pred done, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

inline void pump_for(std::chrono::milliseconds span) {
  pump_until([] { return false; }, span);
}

// A plain window of the message layer that keeps every (message, wparam) posted to it.
class window_recorder_t {
 public:
  window_recorder_t() {
    tovik::platform::attach_ui_thread();
    m_id = tovik::platform::register_window([this](unsigned message, tovik::platform::wparam_t wparam,
                                                   tovik::platform::lparam_t) -> tovik::platform::result_t {
      m_seen.emplace_back(message, wparam);
      return 0;
    });
  }
  ~window_recorder_t() { tovik::platform::unregister_window(m_id); }
  window_recorder_t(const window_recorder_t&) = delete;
  window_recorder_t& operator=(const window_recorder_t&) = delete;

  tovik::platform::window_id_t id() const { return m_id; }
  const std::vector<std::pair<unsigned, tovik::platform::wparam_t>>& seen() const { return m_seen; }
  // The wparams of one message, in arrival order.
  std::vector<tovik::platform::wparam_t> of(unsigned message) const {
    std::vector<tovik::platform::wparam_t> out;
    for (const auto& [m, w] : m_seen)
      if (m == message) out.push_back(w);
    return out;
  }
  // Pumps until `count` messages of that number have arrived.
  bool wait_for(unsigned message, std::size_t count = 1) {
    return pump_until([&] { return of(message).size() >= count; });
  }

 private:
  tovik::platform::window_id_t m_id = tovik::platform::no_window;
  std::vector<std::pair<unsigned, tovik::platform::wparam_t>> m_seen;
};

}  // namespace hubrello_test

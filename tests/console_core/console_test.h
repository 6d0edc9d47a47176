// Helpers of the console service tests: the program folder, files, the test's own loopback
// address for the fixed core-server port, and stand-in windows on the message layer that
// record what the console posts to them.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/message_layer.h"

namespace console_test {

// The program directory of this test process (with a trailing '/').
std::string program_dir();
std::string slurp(const std::string& path);
void spit(const std::string& path, const std::string& bytes);

// The base64 form of bytes (how JSON carries a bytes field to the stand-in).
std::string base64(const std::string& bytes);

// A loopback address of this process's own (127.x.y.z from the process id), so that the
// stand-in core server can listen on the fixed port 22201 beside other tests.
std::string own_loopback_address();

// One message a stand-in window received.
struct post_t {
  std::string window;  // "logon" or "main"
  unsigned message = 0;
  unsigned code = 0;
  long value = 0;
  bool operator==(const post_t& other) const {
    return window == other.window && message == other.message && code == other.code && value == other.value;
  }
};
std::string to_string(const post_t& post);
std::string to_string(const std::vector<post_t>& posts);

// The logon window and the main window, as plain message-layer windows of this (the UI)
// thread that record every message in arrival order.
class windows_t {
 public:
  windows_t();
  ~windows_t();
  windows_t(const windows_t&) = delete;
  windows_t& operator=(const windows_t&) = delete;

  tovik::platform::window_id_t logon() const { return m_logon; }
  tovik::platform::window_id_t main() const { return m_main; }
  // The logon window goes away (as it does after a successful logon).
  void close_logon();

  const std::vector<post_t>& posts() const { return m_posts; }
  // Runs the UI thread's loop until done() holds or the bound passes; whether it held.
  bool pump_until(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(30));
  // Runs the loop until at least n messages have arrived.
  bool pump_posts(std::size_t n, std::chrono::seconds bound = std::chrono::seconds(30));
  // Runs the loop for a while, to let messages that should not come have their chance.
  void pump_for(std::chrono::milliseconds span);

 private:
  tovik::platform::window_id_t m_logon = tovik::platform::no_window;
  tovik::platform::window_id_t m_main = tovik::platform::no_window;
  std::vector<post_t> m_posts;
};

}  // namespace console_test

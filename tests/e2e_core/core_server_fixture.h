#pragma once
// Runs the stand-in core server (a Python process of its own) for one test and talks to its
// control port: one JSON object per line each way.
#include <json/json.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "framework/logger/write_log.h"

class core_server_t {
 public:
  // Listens on an ephemeral port of 127.0.0.1, or where given (the fixed port 22201 on a
  // loopback address of the test's own, for programs that cannot be told another port).
  core_server_t();
  core_server_t(const std::string& host, std::uint16_t port);
  ~core_server_t();
  core_server_t(const core_server_t&) = delete;
  core_server_t& operator=(const core_server_t&) = delete;

  std::uint16_t port() const { return m_port; }
  // Sends one command and returns the reply; fails the test when the server reports an error.
  Json::Value cmd(const Json::Value& request);
  Json::Value cmd(const char* name) {
    Json::Value r;
    r["cmd"] = name;
    return cmd(r);
  }
  // The frame bytes (hex) the server builds for a message.
  std::string frame_hex(const std::string& type, const Json::Value& fields = Json::Value(Json::objectValue));
  void send_hex(const std::string& hex, bool split = false);
  // Frames recorded so far, optionally of one type.
  Json::Value frames(const std::string& type = "");
  // Waits (bounded) until at least count frames of the type arrived; returns how many did.
  int wait_frames(int count, const std::string& type = "", int timeout_seconds = 20);
  int wait_connections(int count, int timeout_seconds = 20);

 private:
  pid_t m_pid = -1;
  int m_control = -1;
  std::uint16_t m_port = 0;
  std::string m_pending;
};

// Collects a component's log lines and waits for them.
class log_capture_t {
 public:
  logger::log_fn_t fn();
  std::vector<std::string> lines();
  int count(const std::string& text);
  int count_prefix(const std::string& prefix);
  // Wakes the waiters, for state kept outside the log lines.
  void poke();
  // Waits (bounded) until pred(lines) holds; returns whether it did.
  bool wait(const std::function<bool(const std::vector<std::string>&)>& pred,
            std::chrono::seconds bound = std::chrono::seconds(20));

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<std::string> m_lines;
};

std::string to_hex(const std::vector<char>& bytes);
std::string base64_decode(const std::string& text);

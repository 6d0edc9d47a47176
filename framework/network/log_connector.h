#pragma once
// The network log sink: sends each of a program's log lines to the core server as a
// log_message {file_name = client name, content = the line}, over a connection of its own
// named "log connector". It answers nothing and ignores everything the server sends, and its
// connector's own lines are discarded so that they never become log lines.
//
// Until the connection is up (while it is being made, after a failed attempt, or after a drop)
// lines wait in a bounded backlog that drops the oldest; they follow, in order, once it is
// up. The attempts run on a thread of the log connector's own: the first at once, then one
// every retry interval until one succeeds. When it goes, the lines it has taken are written out
// before the connection closes (for at most 2 seconds); lines still in the backlog are lost.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class connector_t;

class log_connector_t {
 public:
  struct options_t {
    std::int64_t heartbeat_seconds = 30;
    std::int64_t retry_seconds = 30;
    std::size_t backlog_limit = 10000;
  };

  static std::unique_ptr<log_connector_t> create(const std::string& client_name, const std::string& host,
                                                 std::uint16_t port);

  // Returns at once; the first connection attempt starts on the log connector's thread.
  log_connector_t(std::string client_name, std::string host, std::uint16_t port);
  log_connector_t(std::string client_name, std::string host, std::uint16_t port, options_t options);
  ~log_connector_t();
  log_connector_t(const log_connector_t&) = delete;
  log_connector_t& operator=(const log_connector_t&) = delete;

  // Sends one line (or keeps it in the backlog while the server is away). Callable from any
  // thread; each thread's lines arrive in order. False when the line could not be taken.
  bool send(const std::string& line);
  // Whether the connection is up.
  bool connected() const;

 private:
  bool try_connect();
  void connect_loop();
  void on_connected();
  void on_disconnected();
  bool send_now(const std::string& line);

  std::string m_client_name;
  std::string m_host;
  std::uint16_t m_port;
  options_t m_options;

  mutable std::mutex m_lock;  // guards everything below
  std::shared_ptr<connector_t> m_connector;
  bool m_up = false;
  std::deque<std::string> m_backlog;
  bool m_stopping = false;
  std::condition_variable m_wake;
  std::thread m_retry;
};

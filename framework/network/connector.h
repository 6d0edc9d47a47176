#pragma once
// One framed protobuf connection of a program to the core server: a TCP session, a heartbeat
// every interval (30 seconds), a handler registry for incoming messages and log lines about
// its work, all prefixed with the connector's name.
//
// Incoming frames are checked (checksum, field lengths, type, body), logged at debug and
// dispatched on the session's thread; a handler's reply is sent back. A bad frame is logged and
// dropped; the connection stays up. Debug lines of the traffic show credential fields masked;
// their texts are built only when the log function takes debug lines (logger::logs_level).
//
// Sending builds a frame straight into the session's write queue (serialised and summed in
// place), so a sender allocates and copies nothing in steady use.
#include <google/protobuf/message.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framework/logger/write_log.h"
#include "framework/network/core_server.h"
#include "framework/network/dispatcher.h"
#include "framework/network/session.h"

class connector_t {
 public:
  static constexpr std::int64_t k_connect_timeout = 50000000;  // 5 s in 100-nanosecond ticks

  // An empty log function discards the connector's lines (the network log sink's own
  // connector does so, so that its traffic never becomes log lines).
  connector_t(std::string name, logger::log_fn_t log,
              std::int64_t heartbeat_seconds = network::k_heartbeat_seconds);
  connector_t(std::string name, logger::log_fn_t log, msg_dispatcher_t dispatcher,
              std::int64_t heartbeat_seconds = network::k_heartbeat_seconds);
  // Closes the session if the owner has not.
  ~connector_t();
  connector_t(const connector_t&) = delete;
  connector_t& operator=(const connector_t&) = delete;

  // Connects (bounded by 5 seconds) and starts the heartbeat. The connected callback runs
  // after every connect (the first on this thread, later ones on the session's thread); the
  // disconnected callback runs on the session's thread when a write fails, before the
  // session reconnects. Called once; register handlers before it. The host is UTF-8 text, as
  // the settings or the user give it (its log lines show it in GBK).
  bool start(const std::string& host, std::uint16_t port, std::function<void()> connected,
             std::function<void()> disconnected);
  // Logs the message at debug ("send_msg:...") and sends it.
  bool send_msg(const std::shared_ptr<google::protobuf::Message>& message);
  // Sends without the debug line. False when the frame cannot be built or the session does not
  // take it (never connected, closed, write queue full).
  bool send(const std::shared_ptr<google::protobuf::Message>& message);
  std::string local_address() const;
  // Logs "stop connector[...]" and closes the session.
  void stop();

  network::session_t& session();
  msg_dispatcher_t& dispatcher() { return m_dispatcher; }

  // The receive step: checks, parses, logs and dispatches one frame.
  void on_message(const network::frame_t& frame);
  void on_message(const char* data, std::size_t size);
  static network::frame_t heartbeat_frame();

  struct impl;

 private:
  std::unique_ptr<impl> m_impl;
  msg_dispatcher_t m_dispatcher;
};

// The core-server link of the message centre (and of glimmet): one framed-protobuf
// connection to the venue's core server on port 22201.
//
//   worker thread      dispatcher_t::start -> connector connects (bounded by 5 s)
//   session thread     connected    -> page model: local address, WM_CORE_CONNECTION 1 and the
//                                      session type announced (on every connect)
//                      lost         -> page model: WM_CORE_CONNECTION 0; then the connector
//                                      reconnects by itself
//                      core::http_svr_info -> page model: host and port, WM_HTTP_PORT_READY;
//                                      the worker's web-server callback
//                      core::netbar_login  -> page model's store, WM_NETBAR_LOGIN
//
// A dispatcher lives for one connection attempt, or, when the attempt succeeds, until the
// program exits. Incoming traffic is logged by the connector at debug with credentials masked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "centerlink/center.h"
#include "framework/logger/write_log.h"
#include "framework/network/core_server.h"
#include "framework/task/scheduler.h"

namespace tovik {

struct link_options_t {
  // The core server's numeric address; empty: key serverip of section config in
  // config/config.ini under the program directory, "127.0.0.1" when missing.
  std::string host;
  std::int64_t heartbeat_seconds = network::k_heartbeat_seconds;
  // False when an earlier dispatcher of the program has started the scheduler already.
  bool start_scheduler = true;
};

// The message handlers and the connector of one link.
class msg_handler_t {
 public:
  struct impl;
};

class dispatcher_t {
 public:
  // Called on the session thread with the core server's host for every core::http_svr_info.
  using web_server_fn_t = std::function<void(const std::string& host)>;

  // center and scheduler must outlive the dispatcher.
  dispatcher_t(logger::log_fn_t log, center_t* center, task::scheduler_t* scheduler,
               link_options_t options = {});
  // Closes the connection when the owner has not.
  ~dispatcher_t();
  dispatcher_t(const dispatcher_t&) = delete;
  dispatcher_t& operator=(const dispatcher_t&) = delete;

  // Starts the scheduler (unless told otherwise) and connects. True when connected within
  // the connect time-out; the connector then keeps the connection. Called once.
  bool start(web_server_fn_t on_web_server, std::function<void()> disconnected);
  // Sends a message to the core server (logged at debug, credentials masked).
  bool send(const center_t::message_ptr& message);
  // The local IP address of the connection ("0.0.0.0" while there is none).
  std::string local_address() const;
  // The address the link connects to.
  std::string server_host() const;

  // Ends the connection (logged).
  void close();
  // close(), then stops the program's scheduler; once, at exit.
  void stop();
  // Ends the connection at once and quietly, from any thread: a start() that is still
  // connecting returns false without waiting for the connect time-out.
  void interrupt();

  struct impl;

 private:
  std::unique_ptr<impl> m_impl;
};

}  // namespace tovik

// The page model of the message centre (and of glimmet): where what the core-server link
// learns meets the program's window and page.
//
// It keeps the core server's host (also the web server's host), the web server's port, the
// local address of the core connection, the page table and the last core message of each
// type; it builds the centre page's address; it posts the window messages below to the main
// window; and on every connect it announces the program's session type through the sender.
//
// Written on the core session's thread and the worker thread, read on the UI thread: every
// access takes the model's mutex, and callbacks (sender, page pushes) are copied under it and
// called after it is released, so that nothing slow runs under the lock. Window messages are
// posted, never sent; a post to a window that is not set or gone is dropped.
#pragma once

#include <google/protobuf/message.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "centerlink/retry.h"
#include "common.pb.h"
#include "framework/logger/write_log.h"
#include "platform/message_layer.h"

namespace tovik {

// Private window messages of the page-host programs (lparam 0 unless a line says otherwise).
// The web port is known (wparam 0): the main window loads the centre page.
constexpr unsigned WM_HTTP_PORT_READY = 0x500;
// The core connection changed: wparam 1 connected, 0 lost.
constexpr unsigned WM_CORE_CONNECTION = 0x501;
// A core::netbar_login arrived (wparam 0); the message is in the page model's store.
constexpr unsigned WM_NETBAR_LOGIN = 0x502;
// The main window loads its page again (wparam 0).
constexpr unsigned WM_NAVIGATE_PAGE = 0x701;

// The page of the message centre, relative to its web server.
constexpr const char* k_center_page = "/html/console/html/message.html";

class center_t {
 public:
  using message_ptr = std::shared_ptr<google::protobuf::Message>;
  using message_fn_t = std::function<void(const message_ptr&)>;
  using page_table_t = std::map<int, std::string>;

  // session: the type announced on every connect; pages: the page table (key 1 is the page
  // that center_url() names).
  center_t(logger::log_fn_t log, remote_session_type session = hubrello_session,
           page_table_t pages = {{1, k_center_page}}, pb::retry_t::options_t retry_options = {});
  ~center_t();
  center_t(const center_t&) = delete;
  center_t& operator=(const center_t&) = delete;

  // The window that receives the posted messages; set once, after construction.
  void set_main_window(platform::window_id_t window);
  platform::window_id_t main_window() const;

  // Sends a message to the core server (empty: nothing is sent).
  void set_sender(message_fn_t sender);
  // call: into the page through CallByCpp; storage: into the page's localStorage.
  void set_page_pushes(message_fn_t call, message_fn_t storage);

  void set_server(const std::string& host, const std::string& port);
  // Stores the port and posts WM_HTTP_PORT_READY.
  void set_web_port(const std::string& port);
  void set_local_address(const std::string& address);
  // Posts WM_CORE_CONNECTION; on a connect also announces the session type through the sender.
  void set_connected(bool connected);

  // Keeps the message under its full type name ("core.netbar_login"), replacing the one
  // before; an empty pointer is ignored.
  void store_message(const message_ptr& message);
  // The stored message of that full type name, or an empty pointer.
  message_ptr stored_message(const std::string& type_name) const;

  // "http://" + host + ":" + web port + the page of key 1 (logged at debug as "center url[...]").
  std::string center_url() const;
  std::string host() const;
  std::string web_port() const;
  std::string local_address() const;

  // The program's retry queue (started and stopped by the worker).
  pb::retry_t& retry_queue();

  struct impl;

 private:
  std::unique_ptr<impl> m_impl;
};

}  // namespace tovik

// The core-server half of data_transfer_t::impl: the connection, its handlers and what they
// tell the windows.
#include <arpa/inet.h>

#include <thread>

#include "common.pb.h"
#include "console.pb.h"
#include "console/core/constants.h"
#include "console/core/data.h"
#include "console/core/data_transfer_impl.h"
#include "core.pb.h"
#include "framework/logger/masked_text.h"
#include "framework/network/connector.h"
#include "framework/translate/md5.h"
#include "framework/util/util.h"

namespace tovik {

// Posting to an id, not to a window object, lets the session thread and the workers report without
// knowing whether the window still exists.
void post_command(platform::window_id_t window, unsigned message, unsigned code, long value) {
  // A window that is not there (yet, or any more) simply misses the news.
  if (window != platform::no_window) platform::post(window, message, code, value);
}

// The translators are built from m_log, because the parameter has already been moved from; m_log
// is declared ahead of them, so it is ready by then.
data_transfer_t::impl::impl(logger::log_fn_t log, data_t* data, options_t options)
    : m_data(data), m_log(std::move(log)), m_options(options), m_json(m_log), m_query(m_log) {}

// The session is closed before the workers are joined, because on_connect_mainser_handler can
// start another relogon job while the session still delivers messages.
data_transfer_t::impl::~impl() {
  std::shared_ptr<connector_t> connector;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    connector = std::move(m_connector);
  }
  if (connector) connector->session().close();
  m_workers.join_all();
}

void data_transfer_t::impl::set_callbacks(web_server_callback_t on_web_server, std::function<void()> second) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_on_web_server = std::move(on_web_server);
  m_second = std::move(second);
}

bool data_transfer_t::impl::connect(const std::string& host) {
  std::shared_ptr<connector_t> old;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // The pointer is taken out under the lock but stopped outside it. Stopping waits for the
    // session thread, and that thread may itself be waiting for m_lock in on_http_svr_info, so
    // holding the lock here could deadlock.
    old = std::move(m_connector);
  }
  if (old) {
    // Closing joins the old session's thread: none of its callbacks runs after this.
    old->stop();
    old.reset();
    // Only a replacement waits; the first connect finds no old connector and goes straight on.
    std::this_thread::sleep_for(m_options.reconnect_pause);
  }

  auto connector = std::make_shared<connector_t>("console connector", m_log, m_options.heartbeat_seconds);
  msg_dispatcher_t& dispatcher = connector->dispatcher();
  // All three handlers are registered before start, so the first answer from the server already
  // finds its handler.
  dispatcher.register_handler<core::netbar_info>(
      [this](const std::shared_ptr<network::session_t>&, const std::shared_ptr<core::netbar_info>& info) {
        return on_connect_mainser_handler(info);
      });
  dispatcher.register_handler<failed>(
      [this](const std::shared_ptr<network::session_t>&, const std::shared_ptr<failed>& msg) {
        return on_login_fail_handler(msg);
      });
  dispatcher.register_handler<core::http_svr_info>(
      [this](const std::shared_ptr<network::session_t>&, const std::shared_ptr<core::http_svr_info>& msg) {
        return on_http_svr_info(msg);
      });
  {
    // The connector is published before start, so that stop_connection can reach it from another
    // thread while the connection is still being made.
    std::lock_guard<std::mutex> lock(m_lock);
    m_connector = connector;
  }
  // The callbacks belong to the connector's session, which never outlives the connector.
  connector_t* raw = connector.get();
  // The host is captured by value, since on_connected can run after the caller's string is gone.
  return connector->start(
      host, network::k_core_server_port, [this, raw, host] { on_connected(raw, host); },
      [this] { on_disconnected(); });
}

// The pointer is copied, not moved: the connector stays in place, and the copy keeps it alive
// through stop even if connect replaces it meanwhile.
void data_transfer_t::impl::stop_connection() {
  std::shared_ptr<connector_t> connector;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    connector = m_connector;
  }
  if (connector) connector->stop();
}

void data_transfer_t::impl::on_connected(connector_t* connector, const std::string& host) {
  write_log(m_log, logger::info, "load data from console server...");
  // Everything the server's answers rely on (the host, above all) is in place, and the windows
  // have heard of the connection, before the announcement goes out: the answers may be handled
  // on the session thread while this runs.
  m_data->set_connected_host(host);
  // get_url and on_http_svr_info build on this address, so it must name the connected host rather
  // than whatever was remembered.
  m_data->set_main_ser_ip(host);
  const std::string local = connector->local_address();
  std::uint32_t address = 0;
  // Text that is no IPv4 address leaves 0; inet_addr would turn it into 0xffffffff. Its result is
  // already in network byte order, as data_t expects.
  if (is_valid_ipv4(local)) address = ::inet_addr(local.c_str());
  m_data->exchange_local_address(address);
  m_data->exchange_connected(true);
  post_command(m_data->main_window(), WM_MAIN_COMMAND, MAIN_CONNECTION_STATE, 1);
  post_command(m_data->logon_window(), WM_LOGON_NOTIFY, LOGON_SERVER_STATE, 1);

  auto announcement = std::make_shared<session_type>();
  announcement->set_type(console_session);
  connector->send_msg(announcement);
}

// The held venue and account are left alone, which is how on_connect_mainser_handler can recognise
// the same venue after a reconnect.
void data_transfer_t::impl::on_disconnected() {
  write_log(m_log, logger::info, "disconnect console server...");
  m_data->exchange_connected(false);
  post_command(m_data->main_window(), WM_MAIN_COMMAND, MAIN_CONNECTION_STATE, 0);
}

data_transfer_t::impl::message_ptr data_transfer_t::impl::on_connect_mainser_handler(
    const std::shared_ptr<core::netbar_info>& info) {
  write_log(m_log, logger::trace, "tovik::data_transfer_t::impl::on_connect_mainser_handler");
  if (!info) return nullptr;
  // The old id must be read before store overwrites it, or each answer would look like the same
  // venue. With nothing held it is 0. For example, a first answer with id 7 posts LOGON_CONNECTED,
  // a later 7 starts relogon, and a 9 after that posts MAIN_ACCOUNT_ERROR and pushes the page
  // value.
  const std::uint32_t last_id = m_data->get_as<core::netbar_info>()->netbar_id();
  const std::uint32_t current_id = info->netbar_id();
  m_data->store(info);
  // login later starts from this message and adds the account to it, while logout sends the copy
  // of id and token that store_login_bar_info makes.
  auto bar = std::make_shared<console::login_bar_info>();
  bar->set_netbar_id(current_id);
  bar->set_netbar_token(info->netbar_token());
  m_data->store_login_bar_info(bar);
  write_log(m_log, logger::debug, "last_netbarid=%d,cur_netbarid=%d", last_id, current_id);

  if (last_id == 0) {
    post_command(m_data->logon_window(), WM_LOGON_NOTIFY, LOGON_CONNECTED, 0);
  } else if (last_id != current_id) {
    write_log(m_log, logger::info, "last_netbarid=%d,cur_netbarid=%d", last_id, current_id);
    post_command(m_data->main_window(), WM_MAIN_COMMAND, MAIN_ACCOUNT_ERROR, 0);
    m_data->push_page_value("netbar_info");
  } else {
    // The same venue after a reconnect: log off and on again, on a worker, so that the session
    // thread goes on with heartbeats and messages meanwhile.
    run_worker([this] { relogon(); });
  }
  return nullptr;
}

// The result of logout is ignored, so a refused or failed logout does not prevent the new logon.
// The held logon is an independent copy, so the strings passed by reference stay unchanged while
// login writes the account back.
void data_transfer_t::impl::relogon() {
  logout();
  write_log(m_log, logger::info, "relogin...");
  auto held = m_data->get_as<console::operator_login>();
  const bool ok = login(held->user(), md5_hex_string(held->pwd()), held->pwd());
  post_command(m_data->main_window(), WM_MAIN_COMMAND, MAIN_LOGIN_RESULT, ok ? 1 : 0);
}

data_transfer_t::impl::message_ptr data_transfer_t::impl::on_login_fail_handler(
    const std::shared_ptr<failed>& msg) {
  write_log(m_log, logger::trace, "tovik::data_transfer_t::impl::on_login_fail_handler");
  if (!msg) return nullptr;
  write_log(m_log, logger::info, "%s", logger::masked_short_text(*msg));
  // Stored before the post, so a window that asks get_failed_text on LOGON_FAILED finds this text.
  m_data->store(msg);
  post_command(m_data->logon_window(), WM_LOGON_NOTIFY, LOGON_FAILED, 0);
  return nullptr;
}

data_transfer_t::impl::message_ptr data_transfer_t::impl::on_http_svr_info(
    const std::shared_ptr<core::http_svr_info>& msg) {
  write_log(m_log, logger::trace, "tovik::data_transfer_t::impl::on_http_svr_info");
  if (!msg) return nullptr;
  // The port is held before the callback runs, because get_url reads it from this message.
  m_data->store(msg);
  web_server_callback_t callback;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // The callback is copied and then called without the lock: it takes the lock of
    // data_transfer_t and runs foreign code, which must not happen while m_lock is held.
    callback = m_on_web_server;
  }
  if (callback) callback(m_data->get_main_ser_ip(), msg->port());
  return nullptr;
}

}  // namespace tovik

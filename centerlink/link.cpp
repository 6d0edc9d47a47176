/*
 * Connects to the core server and passes what arrives to the page model. dispatcher_t starts the
 * scheduler if asked and then the connector; the handlers in msg_handler_t::impl turn two kinds of
 * core message into stored values and window messages, and two callbacks report a connection made
 * or lost. The page model and the scheduler are borrowed and have to outlive the dispatcher.
 * close() ends the connection alone, stop() the scheduler as well, and interrupt() closes just the
 * session, so that another thread can cut a pending start() short.
 */
#include "centerlink/link.h"

#include <utility>

#include "core.pb.h"
#include "framework/network/connector.h"
#include "framework/util/util.h"

namespace tovik {

namespace {
using message_ptr = center_t::message_ptr;
using session_ptr = std::shared_ptr<network::session_t>;
using host_port_fn_t = std::function<void(const std::string& host, const std::string& port)>;
}  // namespace

struct msg_handler_t::impl {
  impl(logger::log_fn_t log_fn, center_t* c, std::string server, std::int64_t heartbeat_seconds)
      : log(std::move(log_fn)),
        center(c),
        host(std::move(server)),
        connector("core server connector", log, heartbeat_seconds) {
    // Registered in the constructor, before connect() can start the connector, so the first
    // message already finds its handler. The lambdas capture this, so the object must stay where
    // it is.
    msg_dispatcher_t& handlers = connector.dispatcher();
    handlers.register_handler<core::http_svr_info>(
        [this](const session_ptr&, const std::shared_ptr<core::http_svr_info>& m) {
          return on_http_svr_info(m);
        });
    handlers.register_handler<core::netbar_login>(
        [this](const session_ptr&, const std::shared_ptr<core::netbar_login>& m) {
          return on_netbar_login(m);
        });
  }

  bool connect(host_port_fn_t web_server_fn, std::function<void()> disconnected_fn) {
    // Both callbacks are in place before the connector starts, as they may be needed while start()
    // is still running.
    web_server = std::move(web_server_fn);
    disconnected = std::move(disconnected_fn);
    write_log(log, logger::info, "connect main server[%s]...", host);
    return connector.start(
        host, network::k_core_server_port, [this] { on_connected(); }, [this] { on_lost(); });
  }

  void on_connected() {
    // Stored before set_connected() posts its window message, so a reader woken by it finds the
    // address.
    center->set_local_address(connector.local_address());
    center->set_connected(true);
  }

  void on_lost() {
    center->set_connected(false);
    if (disconnected) disconnected();
  }

  message_ptr on_http_svr_info(const std::shared_ptr<core::http_svr_info>& message) {
    write_log(log, logger::trace, "tovik::msg_handler_t::impl::on_http_svr_info");
    // Through dispatcher_t::start() this callback stores host and port in the page model;
    // set_web_port() then posts the message that loads the page. In the other order the window
    // could build its address from an empty host.
    if (web_server) web_server(host, message->port());
    center->set_web_port(message->port());
    return nullptr;
  }

  message_ptr on_netbar_login(const std::shared_ptr<core::netbar_login>& message) {
    write_log(log, logger::trace, "tovik::msg_handler_t::impl::on_netbar_login");
    // The post below carries no data, so the message has to be in the store before the window
    // looks for it.
    center->store_message(message);
    const platform::window_id_t window = center->main_window();
    if (window != platform::no_window) platform::post(window, WM_NETBAR_LOGIN, 0, 0);
    return nullptr;
  }

  logger::log_fn_t log;
  center_t* center;
  std::string host;
  host_port_fn_t web_server;
  std::function<void()> disconnected;
  // Last: it closes its session (and so ends the callbacks above) before the rest goes.
  connector_t connector;
};

struct dispatcher_t::impl {
  // handler is built from log and options, so both must stay declared before it. A host given in
  // options wins; an empty one is replaced by the ini value, with the loopback address as the
  // default.
  impl(logger::log_fn_t log_fn, center_t* c, task::scheduler_t* s, link_options_t opts)
      : center(c),
        scheduler(s),
        log(std::move(log_fn)),
        options(std::move(opts)),
        handler(log, c,
                options.host.empty()
                    ? to_gbk_text(read_ini_value("config/config.ini", "config", "serverip", "127.0.0.1"))
                    : options.host,
                options.heartbeat_seconds) {}

  center_t* center;
  task::scheduler_t* scheduler;
  logger::log_fn_t log;
  link_options_t options;
  msg_handler_t::impl handler;
};

dispatcher_t::dispatcher_t(logger::log_fn_t log, center_t* center, task::scheduler_t* scheduler,
                           link_options_t options)
    : m_impl(std::make_unique<impl>(std::move(log), center, scheduler, std::move(options))) {}

dispatcher_t::~dispatcher_t() {
  m_impl->handler.connector.session().close();
}

bool dispatcher_t::start(web_server_fn_t on_web_server, std::function<void()> disconnected) {
  impl& d = *m_impl;
  center_t* center = d.center;
  auto web_server = [center, on_web_server = std::move(on_web_server)](const std::string& host,
                                                                       const std::string& port) {
    center->set_server(host, port);
    if (on_web_server) on_web_server(host);
  };
  if (d.options.start_scheduler) {
    write_log(d.log, logger::info, "start timing task...");
    // Started before the connection, so timing tasks run even when the attempt fails.
    d.scheduler->start();
  }
  write_log(d.log, logger::info, "start connector...");
  return d.handler.connect(std::move(web_server), std::move(disconnected));
}

bool dispatcher_t::send(const center_t::message_ptr& message) {
  return m_impl->handler.connector.send_msg(message);
}

std::string dispatcher_t::local_address() const {
  return m_impl->handler.connector.local_address();
}

std::string dispatcher_t::server_host() const {
  return m_impl->handler.host;
}

void dispatcher_t::close() {
  write_log(m_impl->log, logger::info, "stop connector...");
  m_impl->handler.connector.stop();
}

void dispatcher_t::stop() {
  close();
  write_log(m_impl->log, logger::info, "stop timing task...");
  m_impl->scheduler->stop();
  write_log(m_impl->log, logger::info, "stop ok");
}

void dispatcher_t::interrupt() {
  m_impl->handler.connector.session().close();
}

}  // namespace tovik

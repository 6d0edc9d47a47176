/*
 * Wires the logger to a log connector, owns the session data and the connection object, and passes
 * web-port announcements on to a listener. The constructor comes first, then create_services, then
 * start, which needs the connection object. An announcement first makes sure the log connector
 * exists, then records host and port, then calls the listener.
 */
#include "console/core/console_context.h"

#include "framework/network/core_server.h"
#include "framework/network/log_connector.h"
#include "framework/util/util.h"

namespace tovik {

console_context_t::console_context_t() : m_logger(std::make_unique<logger::logger>()) {
  m_log = logger::make_log_function(*m_logger);
  m_sink_id = m_logger->add_sink([this](const std::string& line) {
    // The acquire load pairs with the release store in on_web_server_known, so a logging thread
    // that sees the pointer sees a fully built connector.
    if (log_connector_t* connector = m_published.load(std::memory_order_acquire)) connector->send(line);
  });
}

console_context_t::~console_context_t() {
  // The connection object holds a raw pointer to the session data, so it is stopped and destroyed
  // before m_data.
  if (m_transfer) m_transfer->stop();
  m_transfer.reset();
  m_bridge.reset();
  m_data.reset();
  // No line reaches the log connector once the sink is gone.
  m_logger->remove_sink(m_sink_id);
  m_published.store(nullptr, std::memory_order_release);
  m_log_connector.reset();
}

void console_context_t::create_services(data_transfer_t::options_t options) {
  m_data = std::make_unique<data_t>(m_log);
  m_transfer = std::make_unique<data_transfer_t>(m_log, m_data.get(), options);
}

bool console_context_t::start() {
  return m_transfer->start(
      [this](const std::string& host, const std::string& port) { on_web_server_known(host, port); }, [] {});
}

void console_context_t::on_web_server_known(const std::string& host, const std::string& port) {
  {
    std::lock_guard<std::mutex> lock(m_log_connector_lock);
    // Later announcements keep the first connector, even when they name another host.
    if (!m_log_connector) {
      m_log_connector = log_connector_t::create("console", host, network::k_core_server_port);
      m_published.store(m_log_connector.get(), std::memory_order_release);
    }
  }
  write_log(m_log, logger::info, "%s", version_info_text());
  data_transfer_t::web_server_callback_t listener;
  {
    std::lock_guard<std::mutex> lock(m_listener_lock);
    m_web_host = host;
    m_web_port = port;
    listener = m_web_server_listener;
  }
  // Called outside the lock, so the listener may itself call set_web_server_listener without
  // deadlock.
  if (listener) listener(host, port);
}

void console_context_t::set_web_server_listener(data_transfer_t::web_server_callback_t listener) {
  std::string host, port;
  {
    // Storing the listener and reading the address under one lock means a concurrent announcement
    // is either replayed below or delivered by on_web_server_known, not lost.
    std::lock_guard<std::mutex> lock(m_listener_lock);
    m_web_server_listener = listener;
    host = m_web_host;
    port = m_web_port;
  }
  if (listener && !host.empty()) listener(host, port);
}

}  // namespace tovik

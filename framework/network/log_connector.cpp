#include "framework/network/log_connector.h"

#include <chrono>

#include "common.pb.h"
#include "framework/network/connector.h"

namespace {
// How long the end waits for the lines already taken to reach the socket.
constexpr std::chrono::seconds k_last_lines_limit(2);
}  // namespace

std::unique_ptr<log_connector_t> log_connector_t::create(const std::string& client_name,
                                                         const std::string& host, std::uint16_t port) {
  return std::make_unique<log_connector_t>(client_name, host, port);
}

log_connector_t::log_connector_t(std::string client_name, std::string host, std::uint16_t port)
    : log_connector_t(std::move(client_name), std::move(host), port, options_t()) {}

log_connector_t::log_connector_t(std::string client_name, std::string host, std::uint16_t port,
                                 options_t options)
    : m_client_name(std::move(client_name)), m_host(std::move(host)), m_port(port), m_options(options) {
  // The attempts run on a thread of their own, so the sink can be handed to the logger at once
  // and the lines written while the first connection is being made wait in the backlog.
  m_retry = std::thread([this] { connect_loop(); });
}

log_connector_t::~log_connector_t() {
  std::shared_ptr<connector_t> connector;
  bool up = false;
  {
    std::lock_guard<std::mutex> g(m_lock);
    m_stopping = true;
    connector = m_connector;
    up = m_up;
  }
  m_wake.notify_all();
  // The lines already taken go out before the connection closes: the last ones often say why
  // the program ends. A server that takes nothing more is not waited for long.
  if (connector && up) connector->session().wait_written(k_last_lines_limit);
  // Ends an attempt in progress now rather than at the connect time-out.
  if (connector) connector->session().close();
  if (m_retry.joinable()) m_retry.join();
  {
    std::lock_guard<std::mutex> g(m_lock);
    connector = std::move(m_connector);
  }
  if (connector) connector->stop();
}

// One connection attempt with a fresh connector (a connector whose start failed is not used
// again). The connector's log function is empty: its lines are discarded.
bool log_connector_t::try_connect() {
  msg_dispatcher_t dispatcher;
  dispatcher.set_default_handler(
      [](const std::shared_ptr<network::session_t>&, const std::shared_ptr<google::protobuf::Message>&) {});
  auto connector = std::make_shared<connector_t>("log connector", logger::log_fn_t(), std::move(dispatcher),
                                                 m_options.heartbeat_seconds);
  {
    // Publish it first: the connected callback runs inside start() and flushes through it, and
    // the destructor closes it to end the attempt.
    std::lock_guard<std::mutex> g(m_lock);
    if (m_stopping) return false;
    m_connector = connector;
  }
  if (connector->start(
          m_host, m_port, [this] { on_connected(); }, [this] { on_disconnected(); }))
    return true;
  connector->session().close();
  std::lock_guard<std::mutex> g(m_lock);
  if (m_connector == connector) m_connector.reset();
  return false;
}

// The first attempt at once, then one every retry interval until one succeeds; after that the
// session reconnects by itself.
void log_connector_t::connect_loop() {
  std::unique_lock<std::mutex> g(m_lock);
  while (!m_stopping) {
    g.unlock();
    const bool ok = try_connect();
    g.lock();
    if (ok) return;
    m_wake.wait_for(g, std::chrono::seconds(m_options.retry_seconds), [this] { return m_stopping; });
  }
}

// Runs after every connect: sends the backlog, oldest first, then lets lines go straight to
// the connection. Lines that arrive meanwhile join the backlog, so no line overtakes an older
// one of the same thread.
void log_connector_t::on_connected() {
  for (;;) {
    std::deque<std::string> lines;
    {
      std::lock_guard<std::mutex> g(m_lock);
      if (m_backlog.empty()) {
        m_up = true;
        return;
      }
      lines.swap(m_backlog);
    }
    for (const auto& line : lines) send_now(line);
  }
}

void log_connector_t::on_disconnected() {
  std::lock_guard<std::mutex> g(m_lock);
  m_up = false;
}

bool log_connector_t::connected() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_up;
}

bool log_connector_t::send_now(const std::string& line) {
  std::shared_ptr<connector_t> connector;
  {
    std::lock_guard<std::mutex> g(m_lock);
    connector = m_connector;
  }
  if (!connector) return false;
  auto message = std::make_shared<log_message>();
  message->set_file_name(m_client_name);
  message->set_content(line);
  return connector->send_msg(message);
}

bool log_connector_t::send(const std::string& line) {
  {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_stopping) return false;
    if (!m_up) {
      if (m_options.backlog_limit == 0) return false;
      while (m_backlog.size() >= m_options.backlog_limit) m_backlog.pop_front();
      m_backlog.push_back(line);
      return true;
    }
  }
  return send_now(line);
}

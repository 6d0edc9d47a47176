#include "framework/network/connector.h"

#include <google/protobuf/message.h>

#include <exception>

#include "common.pb.h"
#include "framework/logger/masked_text.h"
#include "framework/logger/utf8_text.h"
#include "framework/network/frame.h"

using google::protobuf::Message;

namespace {
// Frames up to this size are built straight into the session's write queue; larger ones in a
// buffer of their own, so that other senders do not wait while a big body is serialised.
constexpr std::size_t k_in_place_limit = 64 * 1024;
}  // namespace

struct connector_t::impl {
  impl(std::string n, logger::log_fn_t log_fn, msg_dispatcher_t* d, std::int64_t heartbeat)
      : log(std::move(log_fn)),
        debug_lines(logger::logs_level(log, logger::debug)),
        name(std::move(n)),
        session([this](const std::error_code& ec) { on_error(ec); },
                [] { return network::k_frame_header_size; }, network::frame_total_length),
        dispatcher(d),
        heartbeat_seconds(heartbeat) {}

  template <typename... Args>
  void write(logger::level_t level, const char* format, const Args&... args) {
    if (!log) return;
    try {
      write_log(log, level, format, args...);
    } catch (...) {
      // Logging never breaks the connection.
    }
  }

  // Whether debug lines go anywhere: their masked texts are built only then. The log function
  // and the program's debug switch are fixed for the connector's life.
  bool debug_on() const { return debug_lines; }

  void on_error(const std::error_code& ec) {
    write(logger::error, "connector[%s] error[%s]", name, ec.message());
  }

  logger::log_fn_t log;
  bool debug_lines;
  std::string name;
  std::string host;
  std::uint16_t port = 0;
  network::session_t session;
  msg_dispatcher_t* dispatcher;
  std::int64_t heartbeat_seconds;
};

connector_t::connector_t(std::string name, logger::log_fn_t log, std::int64_t heartbeat_seconds)
    : m_impl(std::make_unique<impl>(std::move(name), std::move(log), &m_dispatcher, heartbeat_seconds)) {}

connector_t::connector_t(std::string name, logger::log_fn_t log, msg_dispatcher_t dispatcher,
                         std::int64_t heartbeat_seconds)
    : m_impl(std::make_unique<impl>(std::move(name), std::move(log), &m_dispatcher, heartbeat_seconds)),
      m_dispatcher(std::move(dispatcher)) {}

connector_t::~connector_t() {
  m_impl->session.close();
}

bool connector_t::start(const std::string& host, std::uint16_t port, std::function<void()> connected,
                        std::function<void()> disconnected) {
  impl& c = *m_impl;
  c.host = host;
  c.port = port;
  c.write(logger::info, "[%s] connect server[%s %d]...", c.name, logger::utf8_text(host), port);
  c.session.set_callbacks(std::move(connected), [disconnected = std::move(disconnected)] {
    if (disconnected) disconnected();
    return true;
  });
  c.session.start_periodic(c.heartbeat_seconds, &connector_t::heartbeat_frame);
  c.write(logger::info, "start connector[%s %s %d]...", c.name, logger::utf8_text(host), port);
  return c.session.connect(
      host, port, [this](const char* data, std::size_t size) { on_message(data, size); }, k_connect_timeout);
}

bool connector_t::send_msg(const std::shared_ptr<Message>& message) {
  if (!message) return false;
  if (m_impl->debug_on()) m_impl->write(logger::debug, "send_msg:%s", logger::masked_short_text(*message));
  return send(message);
}

bool connector_t::send(const std::shared_ptr<Message>& message) {
  if (!message) return false;
  const Message& m = *message;
  try {
    const network::frame_plan_t plan = network::plan_frame(m);
    if (plan.total > k_in_place_limit) return m_impl->session.write(network::build_frame(m));
    // Serialised and summed in the write queue's own memory: no buffer, no copy.
    return m_impl->session.write_in_place(plan.total, [&](char* at) { network::write_frame(at, m, plan); });
  } catch (const std::exception& e) {
    m_impl->write(logger::error, "connector[%s] send message[%s] error[%s]", m_impl->name, m.GetTypeName(),
                  e.what());
    return false;
  }
}

std::string connector_t::local_address() const {
  return m_impl->session.local_address();
}

void connector_t::stop() {
  m_impl->write(logger::info, "stop connector[%s %s %d]...", m_impl->name, logger::utf8_text(m_impl->host),
                m_impl->port);
  m_impl->session.close();
}

network::session_t& connector_t::session() {
  return m_impl->session;
}

void connector_t::on_message(const network::frame_t& frame) {
  if (frame) on_message(frame->data(), frame->size());
}

void connector_t::on_message(const char* data, std::size_t size) {
  impl& c = *m_impl;
  try {
    const network::frame_fields_t fields = network::read_frame(data, size);
    auto reply = c.dispatcher->receive(nullptr, &network::frame_type(fields), [&](Message& message) {
      network::parse_body(message, fields);
      if (c.debug_on())
        c.write(logger::debug, "connector[%s] recv message[%s %s]", c.name, message.GetTypeName(),
                logger::masked_short_text(message));
    });
    if (reply) send(reply);
  } catch (const std::exception& e) {
    c.write(logger::error, "connector[%s] handle message error[%s]", c.name, e.what());
  } catch (...) {
    c.write(logger::error, "connector[%s] handle unknown error", c.name);
  }
}

network::frame_t connector_t::heartbeat_frame() {
  return network::build_frame(heartbeat());
}

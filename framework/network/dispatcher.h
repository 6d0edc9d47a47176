#pragma once
// The handler registry of a connector: one typed handler per message type, keyed by the type's
// descriptor, and a default handler for every other type. Also create_message_by_name, which
// makes an empty generated message from its full type name.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace network {
class session_t;
}

// An empty instance of the generated message with that full type name ("failed",
// "console.console_login_ack", "pkg.outer.inner"); an empty pointer for an unknown name.
std::shared_ptr<google::protobuf::Message> create_message_by_name(const std::string& type_name);
// The generated message type of that full type name, nullptr for an unknown name.
const google::protobuf::Descriptor* message_type(std::string_view type_name);

namespace tovik::pb {

class reg_handler_base_t {
 public:
  virtual ~reg_handler_base_t() = default;
  virtual std::shared_ptr<google::protobuf::Message> handle(
      const std::shared_ptr<network::session_t>& session,
      const std::shared_ptr<google::protobuf::Message>& message) = 0;
  // Makes an empty message of the handled type (one allocation with its shared count), lets
  // fill(message, context) fill it, and hands it to the handler.
  virtual std::shared_ptr<google::protobuf::Message> receive(
      const std::shared_ptr<network::session_t>& session, void (*fill)(google::protobuf::Message&, void*),
      void* context) = 0;
};

template <typename T, typename F>
class reg_handler_holder_t : public reg_handler_base_t {
 public:
  using function_t = std::function<std::shared_ptr<google::protobuf::Message>(
      const std::shared_ptr<network::session_t>&, const std::shared_ptr<T>&)>;

  explicit reg_handler_holder_t(F callable) : m_function(std::move(callable)) {}

  std::shared_ptr<google::protobuf::Message> handle(
      const std::shared_ptr<network::session_t>& session,
      const std::shared_ptr<google::protobuf::Message>& message) override {
    // The table key guarantees the descriptor; the class check also refuses a message of
    // another class that carries the same descriptor (a dynamic message). Generated classes
    // are final, so the exact class is the only one that passes.
    const google::protobuf::Message& received = *message;
    if (typeid(received) != typeid(T))
      throw std::runtime_error("handler type mismatch[" + message->GetTypeName() + "]");
    return m_function(session, std::static_pointer_cast<T>(message));
  }

  std::shared_ptr<google::protobuf::Message> receive(const std::shared_ptr<network::session_t>& session,
                                                     void (*fill)(google::protobuf::Message&, void*),
                                                     void* context) override {
    auto message = std::make_shared<T>();
    fill(*message, context);
    return m_function(session, message);
  }

 private:
  function_t m_function;
};

}  // namespace tovik::pb

class msg_dispatcher_t {
 public:
  using default_handler_t = std::function<void(const std::shared_ptr<network::session_t>&,
                                               const std::shared_ptr<google::protobuf::Message>&)>;

  // Registers the handler for T, replacing an earlier one. The callable is invoked with
  // (session, std::shared_ptr<T>) and returns the reply or an empty pointer; a member function
  // that takes only the message is bound with std::placeholders::_2.
  template <typename T, typename F>
  void register_handler(F callable) {
    m_handlers[T::descriptor()] =
        std::make_shared<tovik::pb::reg_handler_holder_t<T, F>>(std::move(callable));
  }

  void set_default_handler(default_handler_t handler) { m_default = std::move(handler); }

  // The registered handler's reply (empty when there is none). A type without a handler goes
  // to the default handler (no reply); without one, std::runtime_error
  // "not find this message[<type name>]". Handler exceptions pass through unchanged.
  std::shared_ptr<google::protobuf::Message> dispatch(
      const std::shared_ptr<network::session_t>& session,
      const std::shared_ptr<google::protobuf::Message>& message) const;
  // Receives a message of that generated type: makes an empty one, lets fill(message) fill it
  // (a receiver parses it there), then dispatches it as dispatch() does. A registered type is
  // made by its handler, in one allocation with its shared count and with no further checks.
  template <typename Fill>
  std::shared_ptr<google::protobuf::Message> receive(const std::shared_ptr<network::session_t>& session,
                                                     const google::protobuf::Descriptor* type,
                                                     Fill&& fill) const {
    using fill_t = std::remove_reference_t<Fill>;
    return receive(
        session, type,
        [](google::protobuf::Message& m, void* context) { (*static_cast<fill_t*>(context))(m); },
        const_cast<void*>(static_cast<const void*>(&fill)));
  }

 private:
  std::shared_ptr<google::protobuf::Message> receive(const std::shared_ptr<network::session_t>& session,
                                                     const google::protobuf::Descriptor* type,
                                                     void (*fill)(google::protobuf::Message&, void*),
                                                     void* context) const;

  std::map<const google::protobuf::Descriptor*, std::shared_ptr<tovik::pb::reg_handler_base_t>> m_handlers;
  default_handler_t m_default;
};

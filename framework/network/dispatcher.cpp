#include "framework/network/dispatcher.h"

#include <atomic>

namespace {

// The generated pool locks for every look-up by name. A program meets few types, so the types
// of the names met last are kept here; any thread reads and adds, and each slot is one pointer
// to a descriptor that lives as long as the program.
constexpr std::size_t k_cached_types = 16;
std::atomic<const google::protobuf::Descriptor*> g_types[k_cached_types];
std::atomic<std::size_t> g_next_type{0};

}  // namespace

const google::protobuf::Descriptor* message_type(std::string_view type_name) {
  for (const auto& slot : g_types) {
    const google::protobuf::Descriptor* type = slot.load(std::memory_order_acquire);
    if (type && type->full_name() == type_name) return type;
  }
  const google::protobuf::Descriptor* type =
      google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(std::string(type_name));
  if (type)  // unknown names are not kept
    g_types[g_next_type.fetch_add(1, std::memory_order_relaxed) % k_cached_types].store(
        type, std::memory_order_release);
  return type;
}

std::shared_ptr<google::protobuf::Message> create_message_by_name(const std::string& type_name) {
  const google::protobuf::Descriptor* type = message_type(type_name);
  if (type == nullptr) return nullptr;
  const google::protobuf::Message* prototype =
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(type);
  if (prototype == nullptr) return nullptr;
  return std::shared_ptr<google::protobuf::Message>(prototype->New());
}

std::shared_ptr<google::protobuf::Message> msg_dispatcher_t::dispatch(
    const std::shared_ptr<network::session_t>& session,
    const std::shared_ptr<google::protobuf::Message>& message) const {
  auto it = m_handlers.find(message->GetDescriptor());
  if (it != m_handlers.end()) return it->second->handle(session, message);
  if (m_default) {
    m_default(session, message);
    return nullptr;
  }
  throw std::runtime_error("not find this message[" + message->GetTypeName() + "]");
}

std::shared_ptr<google::protobuf::Message> msg_dispatcher_t::receive(
    const std::shared_ptr<network::session_t>& session, const google::protobuf::Descriptor* type,
    void (*fill)(google::protobuf::Message&, void*), void* context) const {
  auto it = m_handlers.find(type);
  if (it != m_handlers.end()) return it->second->receive(session, fill, context);
  const google::protobuf::Message* prototype =
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(type);
  if (prototype == nullptr) throw std::runtime_error("create message error [" + type->full_name() + "]");
  std::shared_ptr<google::protobuf::Message> message(prototype->New());
  fill(*message, context);
  if (m_default) {
    m_default(session, message);
    return nullptr;
  }
  throw std::runtime_error("not find this message[" + type->full_name() + "]");
}

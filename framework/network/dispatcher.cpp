#include "framework/network/dispatcher.h"

namespace {

// The generated pool and factory lock for every lookup; a connection sees few types, so each
// thread keeps the prototypes of the names it met last. Prototypes live as long as the program.
struct prototype_cache_t {
  static constexpr std::size_t k_entries = 8;
  std::string names[k_entries];
  const google::protobuf::Message* prototypes[k_entries] = {};
  std::size_t next = 0;
};

}  // namespace

const google::protobuf::Message* message_prototype(std::string_view type_name) {
  thread_local prototype_cache_t cache;
  for (std::size_t i = 0; i < prototype_cache_t::k_entries; ++i)
    if (cache.prototypes[i] && cache.names[i] == type_name) return cache.prototypes[i];
  const std::string name(type_name);
  const google::protobuf::Descriptor* descriptor =
      google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(name);
  if (descriptor == nullptr) return nullptr;  // unknown names are not kept
  const google::protobuf::Message* prototype =
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(descriptor);
  if (prototype == nullptr) return nullptr;
  const std::size_t slot = cache.next++ % prototype_cache_t::k_entries;
  cache.names[slot] = name;
  cache.prototypes[slot] = prototype;
  return prototype;
}

std::shared_ptr<google::protobuf::Message> create_message_by_name(const std::string& type_name) {
  const google::protobuf::Message* prototype = message_prototype(type_name);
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

std::shared_ptr<google::protobuf::Message> msg_dispatcher_t::create(
    const google::protobuf::Message& prototype) const {
  auto it = m_handlers.find(prototype.GetDescriptor());
  if (it != m_handlers.end()) return it->second->create();
  return std::shared_ptr<google::protobuf::Message>(prototype.New());
}

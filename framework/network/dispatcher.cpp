#include "framework/network/dispatcher.h"

std::shared_ptr<google::protobuf::Message> create_message_by_name(const std::string& type_name) {
  const google::protobuf::Descriptor* descriptor =
      google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(type_name);
  if (descriptor == nullptr) return nullptr;
  const google::protobuf::Message* prototype =
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(descriptor);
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

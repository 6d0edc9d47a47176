#include "framework/logger/masked_text.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/reflection.h>

#include <memory>
#include <vector>

namespace logger {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

bool is_credential(const FieldDescriptor* field) {
  return field->cpp_type() == FieldDescriptor::CPPTYPE_STRING && is_credential_name(field->name());
}

// Whether a credential field is set anywhere in the message.
bool has_credential(const Message& message) {
  const google::protobuf::Reflection* reflection = message.GetReflection();
  std::vector<const FieldDescriptor*> fields;
  reflection->ListFields(message, &fields);
  for (const FieldDescriptor* field : fields) {
    if (is_credential(field)) return true;
    if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) continue;
    if (field->is_repeated()) {
      for (int i = 0; i < reflection->FieldSize(message, field); ++i)
        if (has_credential(reflection->GetRepeatedMessage(message, field, i))) return true;
    } else if (has_credential(reflection->GetMessage(message, field))) {
      return true;
    }
  }
  return false;
}

void mask(Message& message) {
  const google::protobuf::Reflection* reflection = message.GetReflection();
  std::vector<const FieldDescriptor*> fields;
  reflection->ListFields(message, &fields);
  for (const FieldDescriptor* field : fields) {
    if (is_credential(field)) {
      if (field->is_repeated()) {
        for (int i = 0; i < reflection->FieldSize(message, field); ++i)
          reflection->SetRepeatedString(&message, field, i, "***");
      } else {
        reflection->SetString(&message, field, "***");
      }
    } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      if (field->is_repeated()) {
        for (int i = 0; i < reflection->FieldSize(message, field); ++i)
          mask(*reflection->MutableRepeatedMessage(&message, field, i));
      } else {
        mask(*reflection->MutableMessage(&message, field));
      }
    }
  }
}

}  // namespace

bool is_credential_name(const std::string& name) {
  return name == "operator_token" || name == "netbar_token" || name == "password" || name == "opt_pwd";
}

std::string masked_short_text(const Message& message) {
  // Only messages that carry a credential are copied.
  if (!has_credential(message)) return message.ShortDebugString();
  std::unique_ptr<Message> copy(message.New());
  copy->CopyFrom(message);
  mask(*copy);
  return copy->ShortDebugString();
}

}  // namespace logger

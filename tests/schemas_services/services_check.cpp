/*
 * Lets table-driven tests name message types and fields as strings and work on them through
 * protobuf reflection, without touching the generated classes. A test creates a message by type
 * name, then zeroes fields, adds entries or reads values, and each field name is resolved against
 * that message's own descriptor. Unknown names, and message fields where a plain value is needed,
 * end in std::runtime_error, which GoogleTest reports as a failure. No state is kept between
 * calls.
 */
#include "services_check.h"

#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace services_check {

std::unique_ptr<pb::Message> make(const std::string& full_name) {
  auto msg = schema_check::create_by_name(full_name);
  if (msg == nullptr) throw std::runtime_error("no message type " + full_name);
  return msg;
}

namespace {

// The spelling must match the .proto exactly, case included, as in appKey.
const pb::FieldDescriptor* field_of(const pb::Message& msg, const std::string& name) {
  const pb::FieldDescriptor* f = msg.GetDescriptor()->FindFieldByName(name);
  if (f == nullptr) throw std::runtime_error(msg.GetTypeName() + " has no field " + name);
  return f;
}

}  // namespace

// An unset field yields its default and stays unset. Floating-point values come out with six
// decimals, so zero reads "0.000000".
std::string read_as_text(const pb::Message& msg, const std::string& field) {
  const pb::FieldDescriptor* f = field_of(msg, field);
  const pb::Reflection* r = msg.GetReflection();
  switch (f->cpp_type()) {
    case pb::FieldDescriptor::CPPTYPE_STRING:
      return r->GetString(msg, f);
    case pb::FieldDescriptor::CPPTYPE_ENUM:
      return r->GetEnum(msg, f)->name();
    case pb::FieldDescriptor::CPPTYPE_INT32:
      return std::to_string(r->GetInt32(msg, f));
    case pb::FieldDescriptor::CPPTYPE_INT64:
      return std::to_string(r->GetInt64(msg, f));
    case pb::FieldDescriptor::CPPTYPE_UINT32:
      return std::to_string(r->GetUInt32(msg, f));
    case pb::FieldDescriptor::CPPTYPE_UINT64:
      return std::to_string(r->GetUInt64(msg, f));
    case pb::FieldDescriptor::CPPTYPE_BOOL:
      return r->GetBool(msg, f) ? "true" : "false";
    case pb::FieldDescriptor::CPPTYPE_DOUBLE:
      return std::to_string(r->GetDouble(msg, f));
    case pb::FieldDescriptor::CPPTYPE_FLOAT:
      return std::to_string(r->GetFloat(msg, f));
    case pb::FieldDescriptor::CPPTYPE_MESSAGE:
      break;
  }
  throw std::runtime_error(field + " is a message field");
}

// Fields are handled in order, so those before a bad name stay set when it throws.
void set_zero(pb::Message* msg, std::initializer_list<const char*> fields) {
  const pb::Reflection* r = msg->GetReflection();
  for (const char* name : fields) {
    const pb::FieldDescriptor* f = field_of(*msg, name);
    switch (f->cpp_type()) {
      case pb::FieldDescriptor::CPPTYPE_STRING:
        r->SetString(msg, f, "");
        break;
      case pb::FieldDescriptor::CPPTYPE_ENUM:
        // The first declared value is used because an enum need not have a number 0;
        // computer_info.status starts at 1.
        r->SetEnum(msg, f, f->enum_type()->value(0));
        break;
      case pb::FieldDescriptor::CPPTYPE_INT32:
        r->SetInt32(msg, f, 0);
        break;
      case pb::FieldDescriptor::CPPTYPE_INT64:
        r->SetInt64(msg, f, 0);
        break;
      case pb::FieldDescriptor::CPPTYPE_UINT32:
        r->SetUInt32(msg, f, 0);
        break;
      case pb::FieldDescriptor::CPPTYPE_UINT64:
        r->SetUInt64(msg, f, 0);
        break;
      case pb::FieldDescriptor::CPPTYPE_BOOL:
        r->SetBool(msg, f, false);
        break;
      case pb::FieldDescriptor::CPPTYPE_DOUBLE:
        r->SetDouble(msg, f, 0);
        break;
      case pb::FieldDescriptor::CPPTYPE_FLOAT:
        r->SetFloat(msg, f, 0);
        break;
      case pb::FieldDescriptor::CPPTYPE_MESSAGE:
        throw std::runtime_error(std::string(name) + " is a message field");
    }
  }
}

// The entry stays owned by msg.
pb::Message* add_entry(pb::Message* msg, const char* field) {
  return msg->GetReflection()->AddMessage(msg, field_of(*msg, field));
}

// Counts this message's own level only; unknown fields inside its entries are not included.
int unknown_count(const pb::Message& msg) {
  return msg.GetReflection()->GetUnknownFields(msg).field_count();
}

}  // namespace services_check

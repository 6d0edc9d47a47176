// Helpers for schema tests: wire bytes from a byte list, and a field-by-field comparison of
// a registered schema file with an expected table (names, numbers, labels, types, declared
// defaults and declaration order).
#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace schema_check {

std::string bytes(std::initializer_list<unsigned> list);

struct field_spec {
  int number;
  const char* label;  // "optional", "required", "repeated"
  std::string type;   // scalar type name ("uint32", "bytes") or full name of an enum/message
  const char* name;
  std::string def;  // declared default as text ("" when none is declared)
};

struct message_spec {
  std::string full_name;
  std::vector<field_spec> fields;
};

struct enum_spec {
  std::string full_name;
  std::vector<std::pair<std::string, int>> values;
};

// Messages are listed depth first (each message followed by its nested messages), enums
// in the order top-level enums and then nested enums are met in that walk.
struct file_spec {
  std::string name;
  std::string package;
  std::vector<std::string> imports;
  std::vector<message_spec> messages;
  std::vector<enum_spec> enums;
};

// The declared default of a field as text, or "" when it declares none.
std::string declared_default(const google::protobuf::FieldDescriptor* field);

// Adds a GoogleTest failure for every difference between the registered file and the spec.
void expect_file_matches(const file_spec& spec);

// The same for a run of top-level messages: those that spec.messages lists stand in the file
// from position `first` (counted from 0) on, each with its nested messages and enums; what
// follows them is not looked at. For files that grow one group of messages at a time.
void expect_messages_match(const file_spec& spec, int first);

// A new message created by full type name through the generated pool and factory, or null.
std::unique_ptr<google::protobuf::Message> create_by_name(const std::string& full_name);

}  // namespace schema_check

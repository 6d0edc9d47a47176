// Helpers for schema tests: wire bytes (from a byte list, varint fields), field look-up, the
// numbers of unknown fields, and a field-by-field comparison of a registered schema file with
// an expected table (names, numbers, labels, types, declared defaults and declaration order),
// with shorthands for the rows such tables repeat. The library carries the configured host
// names (schema_endpoints).
#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace schema_check {

std::string bytes(std::initializer_list<unsigned> list);

// A varint field (wire type 0) as it stands on the wire: its key, then the value.
std::string varint_field(int number, uint64_t value);

// The field descriptor of the message's field of this name; a test failure and null when the
// message has no such field.
const google::protobuf::FieldDescriptor* field(const google::protobuf::Message& msg, const char* name);

// The field numbers of the message's unknown fields, in the order they were read.
std::vector<int> unknown_numbers(const google::protobuf::Message& msg);

struct expected_field {
  int number;
  const char* label;  // "optional", "required", "repeated"
  std::string type;   // scalar type name ("uint32", "bytes") or full name of an enum/message
  const char* name;
  std::string def;  // declared default as text ("" when none is declared)
};

struct expected_message {
  std::string full_name;
  std::vector<expected_field> fields;
};

struct expected_enum {
  std::string full_name;
  std::vector<std::pair<std::string, int>> values;
};

// Messages are listed depth first (each message followed by its nested messages), enums
// in the order top-level enums and then nested enums are met in that walk.
struct expected_file {
  std::string name;
  std::string package;
  std::vector<std::string> imports;
  std::vector<expected_message> messages;
  std::vector<expected_enum> enums;
};

// Shorthands for expected tables ------------------------------------------------------------

inline constexpr const char* opt = "optional";
inline constexpr const char* req = "required";
inline constexpr const char* rep = "repeated";

// The venue API address that request defaults start with.
inline const std::string venue_api = "http://" TOVIK_HOST_VENUE_API;
inline const std::string session_type = "remote_session_type";
inline const std::string rewards_type = "core.rewards_type";

// The optional "url" field of a venue-API request, defaulting to the address of path.
inline expected_field url(int number, const std::string& path) {
  return {number, opt, "string", "url", venue_api + path};
}
// The optional "retry_times" field.
inline expected_field retry(int number, const char* def = "3") {
  return {number, opt, "uint32", "retry_times", def};
}
// The optional "session_type" field.
inline expected_field session_field(int number, const char* def) {
  return {number, opt, session_type, "session_type", def};
}

// The declared default of a field as text, or "" when it declares none.
std::string declared_default(const google::protobuf::FieldDescriptor* field);

// Adds a GoogleTest failure for every difference between the registered file and the
// expected table.
void expect_file_matches(const expected_file& table);

// The same for a run of top-level messages: those that table.messages lists stand in the file
// from position `first` (counted from 0) on, each with its nested messages and enums; what
// follows them is not looked at. For files that grow one group of messages at a time.
void expect_messages_match(const expected_file& table, int first);

// A new message created by full type name through the generated pool and factory, or null.
std::unique_ptr<google::protobuf::Message> create_by_name(const std::string& full_name);

}  // namespace schema_check

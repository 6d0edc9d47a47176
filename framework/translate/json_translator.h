#pragma once
// JSON to and from generated protobuf messages, by reflection and the schemas' field names.
//
// parse_reply turns a web-API reply ({"status": 0, "msg": "...", <fields of the expected
// message>}) into the expected message, or into a `failed` whose msg says what went wrong; it
// never throws. to_json writes a message (every field, set or not) as JSON text for the pages,
// or an empty string when the message cannot be written.

#include <google/protobuf/message.h>

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "framework/logger/write_log.h"

class json_translator_t {
 public:
  explicit json_translator_t(logger::log_fn_t log);
  ~json_translator_t();
  json_translator_t(const json_translator_t&) = delete;
  json_translator_t& operator=(const json_translator_t&) = delete;

  // The message of type `type_name` filled from the reply, or a `failed`. Every log line goes
  // to the log function at "error"; credential values of the reply are masked there.
  std::shared_ptr<google::protobuf::Message> parse_reply(const std::string& reply,
                                                         const std::string& type_name);

  // The message as one JSON object, or an empty string (after one log line) when it holds a
  // singular float field or nests deeper than the writer follows.
  std::string to_json(const google::protobuf::Message& message);

 private:
  struct impl;
  std::unique_ptr<impl> m_impl;
};

// A value for set_field_by_name: a text, a uint32_t, a uint64_t, or a list of one of them.
using field_value_t = std::variant<std::string, uint32_t, uint64_t, std::vector<std::string>,
                                   std::vector<uint32_t>, std::vector<uint64_t>>;

// Sets the field named `name` (its schema name) from a value: a text sets a string or bytes
// field, a uint32_t a uint32 field or an enum field (by number), a uint64_t a uint64 field;
// single values set singular fields and lists replace the contents of repeated fields.
// Returns false and changes nothing when the message has no such field or the kinds differ.
bool set_field_by_name(google::protobuf::Message& message, const std::string& name,
                       const field_value_t& value);

// The reply text with the values of credential members (operator_token, netbar_token,
// password, opt_pwd) replaced by "***", for log lines. Everything else stays byte for byte.
std::string mask_json_credentials(const std::string& json);

// The JSON string literal of a text: quotes, backslashes and control characters escaped.
void append_json_string(std::string& out, const std::string& text);

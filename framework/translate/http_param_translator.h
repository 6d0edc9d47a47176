#pragma once
// Query strings from generated protobuf messages, by reflection: one "name=value&" per field
// in declaration order, named by the schema, values percent-encoded with url_escape. Fields
// with a schema default (such as endpoint paths) are left out.

#include <google/protobuf/message.h>

#include <memory>
#include <string>

#include "framework/logger/write_log.h"

class http_param_translator_t {
 public:
  explicit http_param_translator_t(logger::log_fn_t log);
  ~http_param_translator_t();
  http_param_translator_t(const http_param_translator_t&) = delete;
  http_param_translator_t& operator=(const http_param_translator_t&) = delete;

  // The query string (no leading "?"), or an empty string after one "error" log line when the
  // message holds a singular double or float field without a schema default, or a value whose
  // escaped form is longer than 1,023 bytes.
  std::string to_query(const google::protobuf::Message& message);

 private:
  struct impl;
  std::unique_ptr<impl> m_impl;
};

// Percent-encodes the bytes of the text up to its first NUL: control bytes, blank,
// " # $ % & + , ; < = > ? @ [ \ ] ^ ` { | } and every byte from 0x7f become "%" and two
// lowercase hexadecimal digits; letters, digits and ! ' ( ) * - . / : _ ~ stay. Throws
// std::runtime_error "url encode error: ..." (without the value) when the result would be
// longer than 1,023 bytes.
std::string url_escape(const std::string& text);

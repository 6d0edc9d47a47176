#pragma once
// The bodies of the translators' fuzz targets, shared by the libFuzzer programs here and by
// the seeded mutation run among the unit tests (so every CI run fuzzes them a little).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <rapidjson/document.h>

#include "framework/translate/http_param_translator.h"
#include "framework/translate/json_translator.h"

namespace fuzz_bodies {

// A reply of the web API, parsed as one of several reply types chosen by the first byte,
// then written back as JSON; the masking of the raw text for logs on the way.
inline bool is_json(const std::string& text) {
  rapidjson::Document document;
  document.Parse<rapidjson::kParseIterativeFlag>(text.c_str());
  return !document.HasParseError();
}

inline void parse_reply_body(const uint8_t* data, size_t size) {
  static json_translator_t translator([](logger::level_t, const std::string&) {});
  static const char* const types[] = {"console.console_login_ack",
                                      "console.operator_logout",
                                      "console.login_bar_info",
                                      "console.url",
                                      "console.operator_login",
                                      "failed",
                                      "session_type",
                                      "log_message",
                                      "core.netbar_info",
                                      "no.such_type"};
  if (size == 0) return;
  const std::string type = types[data[0] % (sizeof types / sizeof types[0])];
  const std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto message = translator.parse_reply(reply, type);
  if (!message) std::abort();  // there is always a message or a failed
  translator.to_json(*message);
  // Masking keeps valid JSON valid (the parser reads the text up to its first NUL).
  const std::string text(reply.c_str());
  if (is_json(text) && !is_json(mask_json_credentials(text))) std::abort();
}

// url_escape: the result holds only safe bytes and %xx triples, and decodes back to the
// input up to its first NUL; a result over 1,023 bytes is refused instead.
inline void url_escape_body(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string escaped;
  try {
    escaped = url_escape(input);
  } catch (const std::runtime_error&) {
    return;
  }
  if (escaped.size() > 1023) std::abort();
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    std::abort();  // only lowercase digits are written
  };
  std::string decoded;
  for (size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] == '%') {
      if (i + 2 >= escaped.size()) std::abort();
      decoded += static_cast<char>(hex(escaped[i + 1]) * 16 + hex(escaped[i + 2]));
      i += 2;
    } else {
      decoded += escaped[i];
    }
  }
  if (decoded != std::string(input.c_str())) std::abort();
}

}  // namespace fuzz_bodies

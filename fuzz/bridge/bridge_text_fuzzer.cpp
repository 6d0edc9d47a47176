// libFuzzer target: the bridge's text helpers and the log lines' credential masking on any
// bytes. Besides not failing, each keeps its promise: text made valid UTF-8 stays as it is when
// made valid again and holds no byte that UTF-8 never uses; an origin is its own origin; a JSON
// string holds no raw control character; a text without a credential name is logged as it is.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bridge/origin.h"
#include "bridge/script_text.h"
#include "framework/logger/masked_text.h"

namespace {

bool names_a_credential(std::string text) {
  for (auto& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const char* word : {"password", "pwd", "token"})
    if (text.find(word) != std::string::npos) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  namespace bridge = tovik::bridge;

  const std::string valid = bridge::valid_utf8(text);
  if (bridge::valid_utf8(valid) != valid) std::abort();
  for (unsigned char c : valid)
    if (c == 0xC0 || c == 0xC1 || c >= 0xF5) std::abort();

  const std::string origin = bridge::url_origin(text);
  if (!origin.empty() && bridge::url_origin(origin) != origin) std::abort();
  if (!origin.empty() && !bridge::may_bind(text, text, origin)) std::abort();

  const std::string quoted = bridge::json_quote(text);
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') std::abort();
  for (unsigned char c : quoted)
    if (c < 0x20) std::abort();

  bridge::js_escape(text);
  bridge::split_js_path(text);
  const std::string masked = logger::masked_text(text);
  if (!names_a_credential(text) && masked != text) std::abort();
  // Without an '@' no text has a user part to mask: the address rule adds nothing.
  const std::string address = logger::masked_address(text);
  if (text.find('@') == std::string::npos && address != masked) std::abort();
  return 0;
}

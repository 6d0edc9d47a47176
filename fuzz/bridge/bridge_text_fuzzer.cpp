// libFuzzer target: the bridge's text helpers and the log lines' credential masking on any
// bytes. Besides not failing, each keeps its promise: text made valid UTF-8 stays as it is when
// made valid again and holds no byte that UTF-8 never uses; an origin is its own origin; a JSON
// string holds no raw control character; a text without a credential name or an '@' is logged
// as it is, the log rule gives what its plain form gives, and a cut line keeps to its limit, is
// marked when cut and is the head of the masked text where the text is read whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bridge/origin.h"
#include "bridge/script_text.h"
#include "framework/logger/masked_text.h"
#include "fuzz/bridge/plain_masked_text.h"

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
  // Without a credential name and without an '@' (no user part) a text is logged as it is.
  if (!names_a_credential(text) && text.find('@') == std::string::npos && masked != text) std::abort();
  // The linear rule says what the plain one says.
  if (masked != fuzz::plain_masked_text(text)) std::abort();
  // A cut line: at most its limit and the marker, the marker exactly when something was cut,
  // and where the text is short enough to be read whole, the head of the whole masked text.
  for (const std::size_t limit :
       {std::size_t(0), std::size_t(size > 0 ? data[0] % 64 : 1), text.size() / 3, text.size() / 2}) {
    const std::string shown = logger::masked_cut(text, limit, "~");
    const bool cut = text.size() > 2 * limit || masked.size() > limit;
    if (cut && (shown.empty() || shown.back() != '~')) std::abort();
    const std::string line = cut ? shown.substr(0, shown.size() - 1) : shown;
    if (line.size() > limit) std::abort();
    if (text.size() <= 2 * limit && line != masked.substr(0, limit)) std::abort();
  }
  return 0;
}

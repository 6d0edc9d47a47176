/*
 * Turns native text into pieces of JavaScript and JSON, by two routes. build_call_script writes
 * the arguments into the script itself as quoted literals, while page_function_body writes only
 * the code and leaves the values to be passed as JSON texts. json_quote repairs its text to valid
 * UTF-8 first; js_escape works byte by byte and leaves ill-formed sequences as they are. Both
 * routes insert the function name unescaped, so it has to be a name that is_js_path accepts.
 */
#include "bridge/script_text.h"

#include <cctype>
#include <cstdio>

namespace tovik::bridge {
namespace {

constexpr char replacement[] = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed UTF-8 sequence at `at`, or of the ill-formed part to be
// replaced (negative); never 0.
long sequence_at(const std::string& text, std::size_t at) {
  const auto c = static_cast<unsigned char>(text[at]);
  if (c < 0x80) return 1;
  int need = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) low = 0xA0;   // no overlong forms
    if (c == 0xED) high = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    // Continuation bytes without a lead, C0, C1 and everything above F4 end up here and are
    // replaced one by one.
    return -1;
  }
  std::size_t end = at + 1;
  for (int got = 0; got < need; ++got, ++end) {
    if (end >= text.size()) return -static_cast<long>(end - at);
    const auto d = static_cast<unsigned char>(text[end]);
    // The byte that does not fit is left out of the count, as it may begin a sequence of its own:
    // E2 82 41 gives -2, and 41 is then read as "A".
    if (d < low || d > high) return -static_cast<long>(end - at);
    // The narrowed bounds concern the second byte alone; later ones may take the full range.
    low = 0x80;
    high = 0xBF;
  }
  return static_cast<long>(end - at);
}

}  // namespace

std::string valid_utf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const long length = sequence_at(text, i);
    if (length > 0) {
      out.append(text, i, static_cast<std::size_t>(length));
      i += static_cast<std::size_t>(length);
    } else {
      out += replacement;
      i += static_cast<std::size_t>(-length);
    }
  }
  return out;
}

std::string js_escape(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\\':
        out += "\\\\";
        continue;
      case '\'':
        out += "\\'";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      default:
        break;
    }
    // U+2028 and U+2029 are E2 80 A8 / E2 80 A9 in UTF-8: line terminators inside literals.
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
         static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      // The loop's own increment steps over the third byte.
      i += 2;
      continue;
    }
    if (c < 0x20 || c == 0x7F) {
      char buf[8];
      // Exactly two digits keep a following digit apart: byte 01 before "2" becomes \x012, which
      // JavaScript reads as \x01 and then "2".
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
      continue;
    }
    out += static_cast<char>(c);
  }
  return out;
}

std::string js_quote(const std::string& text) {
  return "'" + js_escape(text) + "'";
}

std::string build_call_script(const std::string& function, const std::vector<std::string>& args) {
  std::string script = function + "(";
  for (std::size_t i = 0; i < args.size(); ++i) script += (i ? "," : "") + js_quote(args[i]);
  return script + ")";
}

std::string json_quote(const std::string& text) {
  const std::string valid = valid_utf8(text);
  std::string out = "\"";
  out.reserve(valid.size() + 2);
  for (char ch : valid) {
    const auto c = static_cast<unsigned char>(ch);
    // JSON demands escapes only for the quote, the backslash and bytes below 0x20, so 0x7F and
    // multi-byte sequences pass unchanged.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

bool is_js_path(const std::string& name) {
  if (name.empty()) return false;
  // True where a name must begin, at the front and after each dot. "a..b" fails at the second dot,
  // "1a" at the digit, and "a." at the final return.
  bool start = true;
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (ch == '.') {
      if (start) return false;
      start = true;
      continue;
    }
    const bool letter = std::isalpha(c) || ch == '_' || ch == '$';
    if (!(letter || (!start && std::isdigit(c)))) return false;
    start = false;
  }
  return !start;
}

std::vector<std::string> split_js_path(const std::string& name) {
  // Beginning with one empty part makes an empty name fail the check below just as "a..b" does.
  // Other characters are not checked, unlike in is_js_path.
  std::vector<std::string> parts(1);
  for (char ch : name) {
    if (ch == '\0') return {};
    if (ch == '.')
      parts.emplace_back();
    else
      parts.back() += ch;
  }
  for (const auto& part : parts)
    if (part.empty()) return {};
  return parts;
}

std::string page_argument_name(std::size_t index) {
  return "a" + std::to_string(index);
}

std::string page_function_body(const std::string& function, std::size_t argc) {
  // For "f" and two arguments the result is "return f(JSON.parse(a0),JSON.parse(a1));", and for
  // none "return f();".
  std::string body = "return " + function + "(";
  for (std::size_t i = 0; i < argc; ++i)
    body += (i ? ",JSON.parse(" : "JSON.parse(") + page_argument_name(i) + ")";
  return body + ");";
}

}  // namespace tovik::bridge

/*
 * Prepares text for two destinations, page scripts and log lines, and reduces addresses to
 * comparable origins. build_call_script quotes each argument through js_quote, which wraps the
 * result of js_escape. mask_credentials walks a text word by word and replaces values that follow
 * credential-like names, using the small helpers above it to find where a value ends. The
 * functions keep no state and return new strings, so they can be called in any order.
 */
#include "browser/script.h"

#include <cctype>
#include <cstdio>
#include <algorithm>

namespace tovik::cef {

// Escapes for a single-quoted literal, so double quotes pass unchanged. Works on bytes: other
// UTF-8 sequences are copied as they are.
std::string js_escape(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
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
      // Together with the loop's own step this skips all three bytes of the separator.
      i += 2;
      continue;
    }
    if (c < 0x20 || c == 0x7F) {
      char buf[8];
      // c is at most 0x7F here, so the text is four characters plus the terminator and fits buf. A
      // tab becomes \x09.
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

// The function name goes in as it stands and must already be a valid script expression. Every
// argument arrives as a string: f with a and b gives f('a','b'), and no arguments give f().
std::string build_call_script(const std::string& function, const std::vector<std::string>& args) {
  std::string script = function + "(";
  bool first = true;
  for (const auto& arg : args) {
    if (!first) script += ",";
    first = false;
    script += js_quote(arg);
  }
  return script + ")";
}

std::string url_origin(const std::string& url) {
  auto colon = url.find("://");
  if (colon == std::string::npos) return {};
  std::string scheme = url.substr(0, colon);
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "http" && scheme != "https") return {};
  auto rest = url.substr(colon + 3);
  auto end = rest.find_first_of("/?#");
  std::string authority = rest.substr(0, end);
  // Cut at the last '@', so that a user part with an '@' of its own does not end up in the host.
  if (authority.find('@') != std::string::npos) authority = authority.substr(authority.rfind('@') + 1);
  std::string host = authority, port;
  auto bracket = authority.rfind(']');
  auto port_colon = authority.rfind(':');
  // Only a colon after the closing bracket starts a port; those inside an IPv6 address do not.
  if (port_colon != std::string::npos && (bracket == std::string::npos || port_colon > bracket)) {
    host = authority.substr(0, port_colon);
    port = authority.substr(port_colon + 1);
    for (char c : port)
      if (!std::isdigit(static_cast<unsigned char>(c))) return {};
  }
  if (host.empty()) return {};
  for (auto& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  while (port.size() > 1 && port[0] == '0') port.erase(0, 1);
  if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443")) port.clear();
  return scheme + "://" + host + (port.empty() ? "" : ":" + port);
}

namespace {

bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Matches anywhere in the word, whatever its case, so "access_token" and "userPwd" count as well.
bool is_credential_name(const std::string& name) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("password") != std::string::npos || lower.find("pwd") != std::string::npos ||
         lower.find("token") != std::string::npos;
}

std::size_t skip_blanks(const std::string& text, std::size_t at) {
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  return at;
}

// End of a quoted value that starts after the opening quote at `at` (backslash escapes).
std::size_t quoted_end(const std::string& text, std::size_t at, char quote) {
  while (at < text.size() && text[at] != quote) at += text[at] == '\\' ? 2 : 1;
  // A backslash as the last character steps one past the end, hence the min. An unclosed value
  // ends with the text.
  return std::min(at, text.size());
}

}  // namespace

// Each pass copies one non-name character or one whole word. After a credential name, i moves past
// the value only when a known form is recognised; otherwise the scan goes on right behind the name
// and nothing is lost.
std::string mask_credentials(const std::string& text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_name_char(text[i])) {
      out += text[i++];
      continue;
    }
    std::size_t start = i;
    while (i < text.size() && is_name_char(text[i])) ++i;
    out.append(text, start, i - start);
    if (!is_credential_name(text.substr(start, i - start))) continue;
    char before = start > 0 ? text[start - 1] : '\0';
    char after = i < text.size() ? text[i] : '\0';
    if ((before == '"' || before == '\'') && after == before) {
      // "name": value (JSON) or 'name','value' (script arguments).
      const char quote = before;
      const char separator = quote == '"' ? ':' : ',';
      std::size_t at = skip_blanks(text, i + 1);
      if (at >= text.size() || text[at] != separator) continue;
      at = skip_blanks(text, at + 1);
      if (at < text.size() && text[at] == quote) {
        std::size_t end = quoted_end(text, at + 1, quote);
        // Copies from the name's closing quote through the value's opening one. i then stops at
        // the value's closing quote, which the next pass copies: {"pwd":"abc"} becomes
        // {"pwd":"***"}.
        out.append(text, i, at + 1 - i);
        out += "***";
        i = end;
      } else if (quote == '"' && at < text.size() && text[at] != '{' && text[at] != '[') {
        std::size_t end = at;
        while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-' ||
                                     text[end] == '.' || text[end] == '+'))
          ++end;
        if (end == at) continue;
        out.append(text, i, at - i);
        out += "\"***\"";
        i = end;
      }
    } else if (after == '=' && (start == 0 || before == '?' || before == '&' || before == ';' ||
                                std::isspace(static_cast<unsigned char>(before)))) {
      // name=value (query strings)
      std::size_t end = i + 1;
      // Stops before the delimiter so that it is kept: "?token=abc&x=1" becomes "?token=***&x=1".
      while (end < text.size() && text[end] != '&' && text[end] != ';' &&
             !std::isspace(static_cast<unsigned char>(text[end])))
        ++end;
      out += "=***";
      i = end;
    }
  }
  return out;
}

std::string shorten(const std::string& text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // The dots come on top of limit, so the result may be limit + 3 bytes long.
  return text.substr(0, limit) + "...";
}

std::string log_url(const std::string& url) {
  // Cut without trailing dots; an address without the marker is returned whole at any length.
  if (url.find("data:text/html") != std::string::npos && url.size() > 260) return url.substr(0, 260);
  return url;
}

}  // namespace tovik::cef

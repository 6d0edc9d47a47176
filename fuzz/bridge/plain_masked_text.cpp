/*
 * Masks credentials in a text in two passes. The first hides passwords in the user part of
 * addresses; masker_t then scans that result for credential names and hides the values that follow
 * them. Its member functions share a read position and an output: one that returns true has
 * written the masked member and moved past it, one that returns false has changed neither, so run
 * can try the next form or copy a single character.
 */
#include "fuzz/bridge/plain_masked_text.h"

#include <string>

#include "framework/logger/masked_text.h"

namespace fuzz {
namespace {

constexpr char hidden[] = "***";
constexpr std::size_t npos = std::string::npos;

bool ends_authority(char c) {
  return std::string("/\\?#| \t\r\n\"'<>`{}").find(c) != npos;
}

std::string masked_passwords(const std::string& text) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != ':' || i < at) continue;
    // "://", or with backslashes before each '/'.
    std::size_t authority = i + 1;
    bool scheme_end = true;
    for (int slash = 0; slash < 2 && scheme_end; ++slash) {
      while (authority < text.size() && text[authority] == '\\') ++authority;
      scheme_end = authority < text.size() && text[authority] == '/';
      ++authority;
    }
    if (!scheme_end) continue;
    std::size_t end = authority;
    while (end < text.size() && !ends_authority(text[end])) ++end;
    const std::string part = text.substr(authority, end - authority);
    const std::size_t colon = part.find(':');
    // The last '@' ends the user part, so a password that itself holds an '@' is hidden whole. A
    // first colon after it belongs to the host and hides nothing.
    const std::size_t user_end = part.rfind('@');
    if (colon == npos || user_end == npos || user_end < colon) continue;
    std::size_t digits = colon + 1;
    while (digits < part.size() && part[digits] >= '0' && part[digits] <= '9') ++digits;
    const std::size_t port = digits - (colon + 1);
    if (port >= 1 && port <= 5 && digits < part.size() && part[digits] == ',') continue;
    out += text.substr(at, authority + colon + 1 - at) + hidden;
    at = authority + user_end;
    i = at - 1;
  }
  return out + text.substr(at);
}

bool is_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_name_char(char c) {
  return is_alnum(c) || c == '_';
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::size_t skip_blanks(const std::string& text, std::size_t at) {
  while (at < text.size() && is_blank(text[at])) ++at;
  return at;
}

// Gives the position where the closing quote begins, or npos. A two-character quote is a backslash
// and the quote, as in JSON held inside a string; there an escaped backslash makes the next unit
// part of the content. In a\\\"b\" the first \" is therefore skipped and the second one closes.
std::size_t closing_quote(const std::string& text, std::size_t from, const std::string& quote) {
  if (quote.size() == 2) {
    bool inner_escape = false;
    for (std::size_t at = from; at < text.size();) {
      const bool pair = text[at] == '\\' && at + 1 < text.size();
      const char unit = pair ? text[at + 1] : text[at];
      if (inner_escape)
        inner_escape = false;
      else if (pair && unit == '\\')
        inner_escape = true;
      else if (pair && unit == quote[1])
        return at;
      at += pair ? 2 : 1;
    }
    return npos;
  }
  for (std::size_t at = from; at < text.size(); ++at) {
    if (text[at] == '\\') {
      ++at;
      continue;
    }
    if (text[at] == quote[0]) return at;
  }
  return npos;
}

std::size_t scalar_end(const std::string& text, std::size_t at) {
  while (at < text.size() && (is_alnum(text[at]) || text[at] == '-' || text[at] == '+' || text[at] == '.'))
    ++at;
  return at;
}

class masker_t {
 public:
  explicit masker_t(const std::string& text) : m_text(text) {}

  std::string run() {
    while (m_at < m_text.size()) {
      const char c = m_text[m_at];
      if ((c == '"' || c == '\'') && quoted_member()) continue;
      // A name is tried only at its first character, so a credential name at the tail of a longer
      // word is not matched.
      if (is_name_char(c) && (m_at == 0 || !is_name_char(m_text[m_at - 1])) && bare_member()) continue;
      m_out += c;
      ++m_at;
    }
    return m_out;
  }

 private:
  bool quoted_member() {
    const char q = m_text[m_at];
    std::size_t backslashes = 0;
    while (backslashes < m_at && m_text[m_at - 1 - backslashes] == '\\') ++backslashes;
    // An odd run of backslashes means the quote itself is escaped, and the name's end and a string
    // value must then use the same escaped form.
    const std::string quote = backslashes % 2 == 1 ? std::string("\\") + q : std::string(1, q);
    const std::size_t close = closing_quote(m_text, m_at + 1, quote);
    if (close == npos) return false;
    if (!logger::is_credential_name(m_text.substr(m_at + 1, close - (m_at + 1)))) return false;
    const std::size_t at = skip_blanks(m_text, close + quote.size());
    // After a single-quoted name a comma will do too, which covers call arguments such as
    // ('token', 'x').
    if (at >= m_text.size() || !(m_text[at] == ':' || (q == '\'' && m_text[at] == ','))) return false;
    const std::size_t value = skip_blanks(m_text, at + 1);
    if (m_text.compare(value, quote.size(), quote) == 0) return masked_string(value, quote);
    if (q != '"') return false;
    const std::size_t end = scalar_end(m_text, value);
    if (end == value) return false;
    // The mask is put in quotes so that JSON stays valid: a value 123 becomes "***". An object or
    // array has no scalar here and is left alone.
    m_out += m_text.substr(m_at, value - m_at) + quote + hidden + quote;
    m_at = end;
    return true;
  }

  bool bare_member() {
    std::size_t end = m_at;
    while (end < m_text.size() && is_name_char(m_text[end])) ++end;
    if (!logger::is_credential_name(m_text.substr(m_at, end - m_at))) return false;
    if (end < m_text.size() && m_text[end] == '=') {
      // '?' stands in for the start of the text, where a name may also begin.
      const char before = m_at > 0 ? m_text[m_at - 1] : '?';
      if (before != '?' && before != '&' && before != ';' && !is_blank(before)) return false;
      // The value runs to the next separator, quote or blank: "?token=abc&b=1" becomes
      // "?token=***&b=1" if the name counts as a credential.
      std::size_t value_end = end + 1;
      while (value_end < m_text.size() && std::string("&;#\"' \t\r\n").find(m_text[value_end]) == npos)
        ++value_end;
      m_out += m_text.substr(m_at, end + 1 - m_at) + hidden;
      m_at = value_end;
      return true;
    }
    const std::size_t colon = skip_blanks(m_text, end);
    if (colon >= m_text.size() || m_text[colon] != ':') return false;
    const std::size_t value = skip_blanks(m_text, colon + 1);
    // With a colon only a quoted value is hidden; an unquoted one stays.
    if (value >= m_text.size() || (m_text[value] != '"' && m_text[value] != '\'')) return false;
    return masked_string(value, std::string(1, m_text[value]));
  }

  bool masked_string(std::size_t value, const std::string& quote) {
    const std::size_t open_end = value + quote.size();
    const std::size_t close = closing_quote(m_text, open_end, quote);
    m_out += m_text.substr(m_at, open_end - m_at) + hidden;
    // Without a closing quote the rest of the text is dropped, since the value's end is unknown
    // and any of it could be secret.
    if (close == npos) {
      m_at = m_text.size();
    } else {
      m_out += quote;
      m_at = close + quote.size();
    }
    return true;
  }

  // Only a reference is kept, so the text must outlive the masker; the temporary passed by
  // plain_masked_text lasts until run has returned.
  const std::string& m_text;
  std::string m_out;
  std::size_t m_at = 0;
};

}  // namespace

std::string plain_masked_text(const std::string& text) {
  return masker_t(masked_passwords(text)).run();
}

}  // namespace fuzz

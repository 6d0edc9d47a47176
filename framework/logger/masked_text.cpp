#include "framework/logger/masked_text.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/reflection.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

namespace logger {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

bool is_credential(const FieldDescriptor* field) {
  return field->cpp_type() == FieldDescriptor::CPPTYPE_STRING && is_credential_name(field->name());
}

// Whether a credential field is set anywhere in the message.
bool has_credential(const Message& message) {
  const google::protobuf::Reflection* reflection = message.GetReflection();
  std::vector<const FieldDescriptor*> fields;
  reflection->ListFields(message, &fields);
  for (const FieldDescriptor* field : fields) {
    if (is_credential(field)) return true;
    if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) continue;
    if (field->is_repeated()) {
      for (int i = 0; i < reflection->FieldSize(message, field); ++i)
        if (has_credential(reflection->GetRepeatedMessage(message, field, i))) return true;
    } else if (has_credential(reflection->GetMessage(message, field))) {
      return true;
    }
  }
  return false;
}

void mask(Message& message) {
  const google::protobuf::Reflection* reflection = message.GetReflection();
  std::vector<const FieldDescriptor*> fields;
  reflection->ListFields(message, &fields);
  for (const FieldDescriptor* field : fields) {
    if (is_credential(field)) {
      if (field->is_repeated()) {
        for (int i = 0; i < reflection->FieldSize(message, field); ++i)
          reflection->SetRepeatedString(&message, field, i, "***");
      } else {
        reflection->SetString(&message, field, "***");
      }
    } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      if (field->is_repeated()) {
        for (int i = 0; i < reflection->FieldSize(message, field); ++i)
          mask(*reflection->MutableRepeatedMessage(&message, field, i));
      } else {
        mask(*reflection->MutableMessage(&message, field));
      }
    }
  }
}

}  // namespace

bool is_credential_name(const std::string& name) {
  std::string lower = name;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto ends_with = [&](const char* word) {
    const std::size_t length = std::char_traits<char>::length(word);
    return lower.size() >= length && lower.compare(lower.size() - length, length, word) == 0;
  };
  return ends_with("password") || ends_with("pwd") || ends_with("token");
}

std::string masked_short_text(const Message& message) {
  // Only messages that carry a credential are copied.
  if (!has_credential(message)) return message.ShortDebugString();
  std::unique_ptr<Message> copy(message.New());
  copy->CopyFrom(message);
  mask(*copy);
  return copy->ShortDebugString();
}

namespace {

constexpr char hidden[] = "***";

bool is_name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::size_t skip_blanks(const std::string& text, std::size_t at) {
  while (at < text.size() && is_blank(text[at])) ++at;
  return at;
}

// Where the string that opened with `quote` just before `from` closes: the index of the
// closing quote (of its backslash for an escaped quote \" or \'), or npos.
std::size_t closing_quote(const std::string& text, std::size_t from, const std::string& quote) {
  if (quote.size() == 2) {
    // A string inside an escaped string (\" ... \"): the text is escaped once more, so \\ is a
    // backslash of the inner string and \" its quote; the inner string's own escaped quote
    // (\\\") does not close it.
    bool inner_escape = false;
    for (std::size_t at = from; at < text.size();) {
      const bool pair = text[at] == '\\' && at + 1 < text.size();
      const char unit = pair ? text[at + 1] : text[at];
      const std::size_t length = pair ? 2 : 1;
      if (inner_escape)
        inner_escape = false;
      else if (pair && unit == '\\')
        inner_escape = true;
      else if (pair && unit == quote[1])
        return at;
      at += length;
    }
    return std::string::npos;
  }
  for (std::size_t at = from; at < text.size(); ++at) {
    if (text[at] == '\\') {
      ++at;
      continue;
    }
    if (text[at] == quote[0]) return at;
  }
  return std::string::npos;
}

// The end of a bare scalar (a number, true, false, null) at `at`; `at` when there is none.
std::size_t scalar_end(const std::string& text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-' ||
                               text[end] == '+' || text[end] == '.'))
    ++end;
  return end;
}

class masker_t {
 public:
  explicit masker_t(const std::string& text) : m_text(text) { m_out.reserve(text.size()); }

  std::string run() {
    while (m_at < m_text.size()) {
      const char c = m_text[m_at];
      if ((c == '"' || c == '\'') && quoted_member()) continue;
      if (is_name_char(c) && (m_at == 0 || !is_name_char(m_text[m_at - 1])) && bare_member()) continue;
      m_out += c;
      ++m_at;
    }
    return m_out;
  }

 private:
  // A quoted name at m_at followed by its separator and a value: copies the name, masks the
  // value and moves past it. False (nothing consumed) otherwise.
  bool quoted_member() {
    const char q = m_text[m_at];
    const bool escaped = m_at > 0 && m_text[m_at - 1] == '\\';
    const std::string quote = escaped ? std::string("\\") + q : std::string(1, q);
    const std::size_t close = closing_quote(m_text, m_at + 1, quote);
    if (close == std::string::npos) return false;
    if (!is_credential_name(m_text.substr(m_at + 1, close - (m_at + 1)))) return false;
    std::size_t at = skip_blanks(m_text, close + quote.size());
    if (at >= m_text.size() || !(m_text[at] == ':' || (q == '\'' && m_text[at] == ','))) return false;
    const std::size_t value = skip_blanks(m_text, at + 1);
    if (m_text.compare(value, quote.size(), quote) == 0) return masked_string(value, quote);
    if (q != '"') return false;
    const std::size_t end = scalar_end(m_text, value);
    if (end == value) return false;
    m_out.append(m_text, m_at, value - m_at);
    m_out += quote + hidden + quote;
    m_at = end;
    return true;
  }

  // A bare name at m_at: name=value (a query parameter) or name: 'value' (a text form).
  bool bare_member() {
    std::size_t end = m_at;
    while (end < m_text.size() && is_name_char(m_text[end])) ++end;
    if (!is_credential_name(m_text.substr(m_at, end - m_at))) return false;
    if (end < m_text.size() && m_text[end] == '=') {
      const char before = m_at > 0 ? m_text[m_at - 1] : '?';
      if (before != '?' && before != '&' && before != ';' && !is_blank(before)) return false;
      std::size_t value_end = end + 1;
      while (value_end < m_text.size() && m_text[value_end] != '&' && m_text[value_end] != ';' &&
             m_text[value_end] != '#' && m_text[value_end] != '"' && m_text[value_end] != '\'' &&
             !is_blank(m_text[value_end]))
        ++value_end;
      m_out.append(m_text, m_at, end + 1 - m_at);
      m_out += hidden;
      m_at = value_end;
      return true;
    }
    const std::size_t colon = skip_blanks(m_text, end);
    if (colon >= m_text.size() || m_text[colon] != ':') return false;
    const std::size_t value = skip_blanks(m_text, colon + 1);
    if (value >= m_text.size() || (m_text[value] != '"' && m_text[value] != '\'')) return false;
    return masked_string(value, std::string(1, m_text[value]));
  }

  // Copies up to the opening quote of the string value at `value`, then the mask and the
  // closing quote; an unclosed value is masked to the end of the text.
  bool masked_string(std::size_t value, const std::string& quote) {
    const std::size_t open_end = value + quote.size();
    const std::size_t close = closing_quote(m_text, open_end, quote);
    m_out.append(m_text, m_at, open_end - m_at);
    m_out += hidden;
    if (close == std::string::npos) {
      m_at = m_text.size();
    } else {
      m_out += quote;
      m_at = close + quote.size();
    }
    return true;
  }

  const std::string& m_text;
  std::string m_out;
  std::size_t m_at = 0;
};

}  // namespace

std::string masked_text(const std::string& text) {
  return masker_t(text).run();
}

std::string masked_address(const std::string& text) {
  // What ends an address's authority: its path, query or fragment, the end of a command-line
  // item, a blank, and the quotes and brackets that enclose an address in a text.
  static constexpr char authority_ends[] = "/\\?#| \t\r\n\"'<>`{}";
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (;;) {
    const std::size_t scheme_end = text.find("://", at);
    if (scheme_end == std::string::npos) break;
    const std::size_t authority = scheme_end + 3;
    const std::size_t authority_end = std::min(text.find_first_of(authority_ends, authority), text.size());
    out.append(text, at, authority - at);
    at = authority;
    if (authority_end == authority) continue;
    const std::size_t user_end = text.rfind('@', authority_end - 1);
    if (user_end == std::string::npos || user_end < authority) continue;
    const std::size_t colon = text.find(':', authority);
    if (colon != std::string::npos && colon < user_end) {
      out.append(text, authority, colon + 1 - authority);
      out += hidden;
      at = user_end;
    }
  }
  out.append(text, at, std::string::npos);
  return masked_text(out);
}

}  // namespace logger

#include "framework/logger/masked_text.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/reflection.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace logger {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool ends_with_word(std::string_view name, std::string_view word) {
  if (name.size() < word.size()) return false;
  const std::size_t from = name.size() - word.size();
  for (std::size_t i = 0; i < word.size(); ++i)
    if (lower(name[from + i]) != word[i]) return false;
  return true;
}

// The rule on a name; it reads only the name's last 8 bytes, whatever the name's length.
bool names_credential(std::string_view name) {
  return ends_with_word(name, "password") || ends_with_word(name, "pwd") || ends_with_word(name, "token");
}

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
  return names_credential(name);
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
constexpr std::size_t npos = std::string_view::npos;

// ----- an address's password

// What ends an address's authority: its path, query or fragment, a backslash (the JSON-escaped
// path "\/" starts with one), the end of a command-line item, a blank, and the quotes and
// brackets that enclose an address in a text.
struct authority_ends_t {
  bool ends[256] = {};
  constexpr authority_ends_t() {
    for (const char* c = "/\\?#| \t\r\n\"'<>`{}"; *c != '\0'; ++c)
      ends[static_cast<unsigned char>(*c)] = true;
  }
  bool operator()(char c) const { return ends[static_cast<unsigned char>(c)]; }
};
constexpr authority_ends_t ends_authority;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The length of the scheme's end at the ':' at `at`: "://", or in JSON-escaped text ":\/\/"
// (":\\\/\\\/" escaped twice, and so on); 0 for none.
std::size_t scheme_end_length(std::string_view text, std::size_t at) {
  std::size_t end = at + 1;
  for (int slash = 0; slash < 2; ++slash) {
    while (end < text.size() && text[end] == '\\') ++end;
    if (end == text.size() || text[end] != '/') return 0;
    ++end;
  }
  return end - at;
}

// Whether the text after the first ':' of an authority is a port the text goes on from with a
// ',' ("host:8080,mail=a@b.c"): then the address ended after the port, and what follows is not
// its user part. A ',' is legal in a password too; a password that is 1 to 5 digits and a ','
// and more ("12,ab") is the one kind of password this reading shows. Without it, every
// address logged in a comma-separated list with an '@' after it would have its port and the
// list up to that '@' hidden as a password and show the wrong host.
bool is_port_then_comma(std::string_view text, std::size_t from, std::size_t end) {
  std::size_t at = from;
  while (at < end && at - from <= 5 && is_digit(text[at])) ++at;
  return at > from && at - from <= 5 && at < end && text[at] == ',';
}

// The text with the password of every address's user part shown as "***", in `out`; false
// (and `out` left empty) when there is none. When `cut`, the text is the head of a longer one:
// an authority that runs to its end may go on to an '@' beyond it, so everything from its first
// ':' is hidden. Each authority is read once, from its start to its end, so the cost is linear
// in the text.
bool masked_passwords(std::string_view text, bool cut, std::string& out) {
  std::size_t copied = 0;  // out holds text[0, copied) masked
  std::size_t search = 0;  // where the next scheme's end is looked for
  for (;;) {
    const std::size_t scheme_end = text.find(':', search);
    if (scheme_end == npos) break;
    const std::size_t marker = scheme_end_length(text, scheme_end);
    search = scheme_end + 1;
    if (marker == 0) continue;
    const std::size_t authority = scheme_end + marker;
    std::size_t end = authority, colon = npos, user_end = npos;
    for (; end < text.size() && !ends_authority(text[end]); ++end) {
      if (text[end] == '@')
        user_end = end;
      else if (text[end] == ':' && colon == npos)
        colon = end;
    }
    // The next scheme's end may begin at the authority's last byte ("a://b://c"), never before.
    search = authority;
    if (colon == npos || is_port_then_comma(text, colon + 1, end)) continue;
    const bool open = cut && end == text.size();
    if (!open && (user_end == npos || user_end < colon)) continue;
    if (copied == 0) out.reserve(text.size() + text.size() / 2 + 16);
    out.append(text, copied, colon + 1 - copied);
    out += hidden;
    copied = open ? end : user_end;
    search = copied;
  }
  if (copied == 0) return false;
  out.append(text, copied, npos);
  return true;
}

// ----- credentials named in the text

bool is_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_name_char(char c) {
  return is_alnum(c) || c == '_';
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The end of a bare scalar (a number, true, false, null) at `at`; `at` when there is none.
std::size_t scalar_end(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() &&
         (is_alnum(text[end]) || text[end] == '-' || text[end] == '+' || text[end] == '.'))
    ++end;
  return end;
}

// The four quotes a string may open with: ", ', and inside an escaped string \" and \'.
constexpr std::string_view quotes[] = {"\"", "'", "\\\"", "\\'"};
int kind_of(std::string_view quote) {
  return (quote.back() == '\'' ? 1 : 0) + (quote.size() == 2 ? 2 : 0);
}

class masker_t {
 public:
  // Room for the masked text: a mask adds at most 3 bytes to a form of at least 5 ("&pwd="), so
  // this holds it but for the most hostile texts; room never written costs a long text nothing.
  explicit masker_t(std::string_view text) : m_text(text) {
    m_out.reserve(text.size() + text.size() / 2 + 16);
  }

  std::string run() {
    bool after_name_char = false;
    while (m_at < m_text.size()) {
      const char c = m_text[m_at];
      const bool name_char = is_name_char(c);
      if (((c == '"' || c == '\'') && quoted_member()) || (name_char && !after_name_char && bare_member())) {
        after_name_char = is_name_char(m_text[m_at - 1]);
        continue;
      }
      after_name_char = name_char;
      ++m_at;
    }
    copy_to(m_text.size());
    return std::move(m_out);
  }

 private:
  // A quoted name at m_at followed by its separator and a value: copies the name, masks the
  // value and moves past it. False (nothing consumed) otherwise.
  bool quoted_member() {
    const char q = m_text[m_at];
    // An escaped quote has an odd number of backslashes before it; "C:\\" closes at its quote.
    std::size_t backslashes = 0;
    while (backslashes < m_at && m_text[m_at - 1 - backslashes] == '\\') ++backslashes;
    const bool escaped = backslashes % 2 == 1;
    const std::string_view quote = quotes[(q == '\'' ? 1 : 0) + (escaped ? 2 : 0)];
    const std::size_t close = closing_quote(m_at + 1, quote);
    if (close == npos) return false;
    if (!names_credential(m_text.substr(m_at + 1, close - (m_at + 1)))) return false;
    // Escaped names may share their closing quote (\"a\\\"b\\\"token\"): what follows it is
    // judged once.
    std::size_t& judged = m_judged_close[kind_of(quote)];
    if (close == judged) return false;
    judged = close;
    std::size_t at = skip_blanks(close + quote.size());
    if (at >= m_text.size() || !(m_text[at] == ':' || (q == '\'' && m_text[at] == ','))) return false;
    const std::size_t value = skip_blanks(at + 1);
    if (m_text.compare(value, quote.size(), quote) == 0) return masked_string(value, quote);
    if (q != '"') return false;
    const std::size_t end = scalar_end(m_text, value);
    if (end == value) return false;
    copy_to(value);
    m_out.append(quote).append(hidden).append(quote);
    m_at = m_copied = end;
    return true;
  }

  // A bare name at m_at: name=value (a query parameter) or name: 'value' (a text form).
  bool bare_member() {
    std::size_t end = m_at;
    while (end < m_text.size() && is_name_char(m_text[end])) ++end;
    if (!names_credential(m_text.substr(m_at, end - m_at))) return false;
    if (end < m_text.size() && m_text[end] == '=') {
      const char before = m_at > 0 ? m_text[m_at - 1] : '?';
      if (before != '?' && before != '&' && before != ';' && !is_blank(before)) return false;
      std::size_t value_end = end + 1;
      while (value_end < m_text.size() && m_text[value_end] != '&' && m_text[value_end] != ';' &&
             m_text[value_end] != '#' && m_text[value_end] != '"' && m_text[value_end] != '\'' &&
             !is_blank(m_text[value_end]))
        ++value_end;
      copy_to(end + 1);
      m_out += hidden;
      m_at = m_copied = value_end;
      return true;
    }
    const std::size_t colon = skip_blanks(end);
    if (colon >= m_text.size() || m_text[colon] != ':') return false;
    const std::size_t value = skip_blanks(colon + 1);
    if (value >= m_text.size() || (m_text[value] != '"' && m_text[value] != '\'')) return false;
    return masked_string(value, quotes[m_text[value] == '\'' ? 1 : 0]);
  }

  // Copies up to the opening quote of the string value at `value`, then the mask and the
  // closing quote; an unclosed value is masked to the end of the text.
  bool masked_string(std::size_t value, std::string_view quote) {
    const std::size_t open_end = value + quote.size();
    const std::size_t close = closing_quote(open_end, quote);
    copy_to(open_end);
    m_out += hidden;
    if (close == npos) {
      m_at = m_copied = m_text.size();
    } else {
      m_out.append(quote);
      m_at = m_copied = close + quote.size();
    }
    return true;
  }

  // Copies the text from where the copy stands to `to`.
  void copy_to(std::size_t to) { m_out.append(m_text, m_copied, to - m_copied); }

  std::size_t skip_blanks(std::size_t at) const {
    while (at < m_text.size() && is_blank(m_text[at])) ++at;
    return at;
  }

  // Where the string that opened with `quote` just before `from` closes: the index of the
  // closing quote (of its backslash for an escaped quote \" or \'), or npos.
  //
  // Every search that reads past a byte other than a backslash without closing there stands
  // after it in the same state (no escape pending), so from there on it reads what an earlier
  // search of the same quote that read past that byte read, and ends where that one ended. So
  // a search stops at its first such byte that the last search of its quote read past, and
  // takes that search's end: each byte is read by a constant number of searches, and the
  // quotes of a text cost time linear in its length, however they nest.
  std::size_t closing_quote(std::size_t from, std::string_view quote) {
    search_t& last = m_last_search[kind_of(quote)];
    const std::size_t last_end = last.close == npos ? m_text.size() : last.close;
    const auto known = [&](std::size_t byte) {
      return last.from != npos && last.from <= byte && byte < last_end;
    };
    const auto found = [&](std::size_t close) {
      last = {from, close};
      return close;
    };
    if (quote.size() == 2) {
      // A string inside an escaped string (\" ... \"): the text is escaped once more, so \\ is
      // a backslash of the inner string and \" its quote; the inner string's own escaped quote
      // (\\\") does not close it.
      bool inner_escape = false;
      for (std::size_t at = from; at < m_text.size();) {
        const bool pair = m_text[at] == '\\' && at + 1 < m_text.size();
        const char unit = pair ? m_text[at + 1] : m_text[at];
        const std::size_t length = pair ? 2 : 1;
        if (inner_escape)
          inner_escape = false;
        else if (pair && unit == '\\')
          inner_escape = true;
        else if (pair && unit == quote[1])
          return found(at);
        at += length;
        if (unit != '\\' && known(at - 1)) return last.close;
      }
      return found(npos);
    }
    for (std::size_t at = from; at < m_text.size(); ++at) {
      if (m_text[at] == '\\') {
        ++at;
        if (at < m_text.size() && m_text[at] != '\\' && known(at)) return last.close;
        continue;
      }
      if (m_text[at] == quote[0]) return found(at);
      if (known(at)) return last.close;
    }
    return found(npos);
  }

  struct search_t {
    std::size_t from = npos;  // npos: none yet
    std::size_t close = npos;
  };

  std::string_view m_text;
  std::string m_out;
  std::size_t m_at = 0;      // where the reading stands
  std::size_t m_copied = 0;  // m_out holds the masked text before this
  search_t m_last_search[4];
  std::size_t m_judged_close[4] = {npos, npos, npos, npos};
};

std::string masked(std::string_view text, bool cut) {
  std::string passwords_masked;
  if (masked_passwords(text, cut, passwords_masked)) return masker_t(passwords_masked).run();
  return masker_t(text).run();
}

}  // namespace

std::string masked_text(const std::string& text) {
  return masked(text, false);
}

std::string masked_cut(const std::string& text, std::size_t limit, const std::string& marker) {
  // Twice the limit is read: a secret or an address that runs on past the limit is judged by
  // the text after it wherever that is short, and shown as masked_text would show it.
  const std::size_t window = limit > npos / 2 ? npos : 2 * limit;
  const bool longer = text.size() > window;
  std::string out = masked(std::string_view(text).substr(0, window), longer);
  const bool cut = longer || out.size() > limit;
  if (out.size() > limit) out.resize(limit);
  if (cut) out += marker;
  return out;
}

}  // namespace logger

#include "framework/text/text.h"

#include <errno.h>
#include <iconv.h>

#include <cctype>
#include <stdexcept>

namespace {

// What stands in for what cannot be converted: U+FFFD in wide text and UTF-8, '?' in GBK (the
// code page's default character).
constexpr wchar_t k_wide_replacement = 0xFFFD;
const char k_utf8_replacement[] = "\xEF\xBF\xBD";
const char k_gbk_replacement[] = "?";

// One iconv conversion of a whole buffer. What cannot be converted (a character without a form
// in the target, a malformed or truncated sequence) becomes `replacement`, already in the
// target's encoding, and the conversion goes on after it: a malformed sequence is skipped one
// input unit (`unit` bytes) at a time, so the well-formed text after it is kept. Each call
// opens its own conversion state, so concurrent calls share nothing. Empty only when the
// converter cannot be opened at all.
std::string convert(const char* to, const char* from, const char* in, std::size_t in_len, std::size_t unit,
                    const std::string& replacement) {
  std::string out;
  iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return out;
  out.assign(in_len * 2 + 16, '\0');
  char* src = const_cast<char*>(in);
  std::size_t src_left = in_len;
  std::size_t used = 0;
  auto put_replacement = [&] {
    if (out.size() - used < replacement.size()) out.resize(out.size() * 2 + replacement.size());
    out.replace(used, replacement.size(), replacement);
    used += replacement.size();
  };
  for (;;) {
    char* dst = &out[used];
    std::size_t dst_left = out.size() - used;
    // The final call (src == nullptr) flushes any shift state.
    std::size_t r = src_left > 0 ? ::iconv(cd, &src, &src_left, &dst, &dst_left)
                                 : ::iconv(cd, nullptr, nullptr, &dst, &dst_left);
    used = out.size() - dst_left;
    if (r != static_cast<std::size_t>(-1)) {
      if (src_left == 0 && src != nullptr) {
        src = nullptr;  // input consumed: flush once more
        continue;
      }
      break;
    }
    const int error = errno;
    if (error == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    put_replacement();
    if (error == EILSEQ && src_left > unit) {
      src += unit;  // no mapping, or malformed: replace one unit and go on
      src_left -= unit;
      continue;
    }
    src_left = 0;  // EINVAL: a sequence cut off by the end of the text
    src = nullptr;
  }
  ::iconv_close(cd);
  out.resize(used);
  return out;
}

const std::string& wide_replacement() {
  static const std::string bytes(reinterpret_cast<const char*>(&k_wide_replacement), sizeof(wchar_t));
  return bytes;
}

std::wstring to_wide(const char* from, const std::string& in) {
  std::string bytes = convert("WCHAR_T", from, in.data(), in.size(), 1, wide_replacement());
  return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
}

[[noreturn]] void fail(const char* name, bool range) {
  if (range) throw std::out_of_range(std::string(name) + " argument out of range");
  throw std::invalid_argument(std::string("invalid ") + name + " argument");
}

// strtoul-style parse into a magnitude; reports the sign and the characters used.
bool parse_integer(const std::string& s, int base, bool& negative, std::uint64_t& magnitude,
                   std::size_t& used, bool& overflow) {
  std::size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if ((base == 0 || base == 16) && i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') &&
      i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
    i += 2;
    base = 16;
  } else if (base == 0) {
    base = (i < s.size() && s[i] == '0') ? 8 : 10;
  }
  if (base < 2 || base > 36) return false;
  magnitude = 0;
  overflow = false;
  std::size_t start = i;
  for (; i < s.size(); ++i) {
    int c = static_cast<unsigned char>(s[i]);
    int digit = std::isdigit(c) ? c - '0' : std::isalpha(c) ? std::tolower(c) - 'a' + 10 : 99;
    if (digit >= base) break;
    if (!overflow) {
      magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
      if (magnitude > 0xffffffffull + 1) overflow = true;
    }
  }
  if (i == start) return false;
  used = i;
  return true;
}

}  // namespace

std::wstring utf8_to_wstring(const std::string& utf8) {
  // Decoded here rather than by iconv: glibc's decoder takes f4 90 80 80 and longer forms and
  // returns values beyond U+10FFFF, which are no characters.
  std::wstring out;
  out.reserve(utf8.size());
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t n = utf8.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char lead = p[i];
    if (lead < 0x80) {
      out += static_cast<wchar_t>(lead);
      ++i;
      continue;
    }
    // The length the lead byte announces; the five- and six-byte forms of the old definition
    // are read whole so that each becomes one replacement.
    std::size_t length = 0;
    std::uint32_t value = 0;
    if (lead >= 0xC0 && lead <= 0xDF) {
      length = 2, value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, value = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF7) {
      length = 4, value = lead & 0x07u;
    } else if (lead >= 0xF8 && lead <= 0xFB) {
      length = 5;
    } else if (lead >= 0xFC && lead <= 0xFD) {
      length = 6;
    } else {
      out += k_wide_replacement;  // a continuation byte without a lead, or fe/ff
      ++i;
      continue;
    }
    std::size_t k = 1;
    for (; k < length && i + k < n && (p[i + k] & 0xC0) == 0x80; ++k) value = value << 6 | (p[i + k] & 0x3Fu);
    static const std::uint32_t k_minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool well_formed = k == length && length <= 4 && value >= k_minimum[length] && value <= 0x10FFFF &&
                             (value < 0xD800 || value > 0xDFFF);
    out += well_formed ? static_cast<wchar_t>(value) : k_wide_replacement;
    i += k;
  }
  return out;
}

std::wstring gbk_to_wstring(const std::string& gbk) {
  return to_wide("CP936", gbk);
}

std::string gbk_to_utf8(const std::string& gbk) {
  return convert("UTF-8", "CP936", gbk.data(), gbk.size(), 1, k_utf8_replacement);
}

std::string wstring_to_gbk(const std::wstring& wide) {
  return convert("CP936", "WCHAR_T", reinterpret_cast<const char*>(wide.data()),
                 wide.size() * sizeof(wchar_t), sizeof(wchar_t), k_gbk_replacement);
}

namespace text {

std::uint32_t stoul(const std::string& s, std::size_t* idx, int base) {
  bool negative = false, overflow = false;
  std::uint64_t magnitude = 0;
  std::size_t used = 0;
  if (!parse_integer(s, base, negative, magnitude, used, overflow)) fail("stoul", false);
  if (overflow || magnitude > 0xffffffffull) fail("stoul", true);
  if (idx) *idx = used;
  std::uint32_t value = static_cast<std::uint32_t>(magnitude);
  return negative ? static_cast<std::uint32_t>(0u - value) : value;
}

std::int32_t stoi(const std::string& s, std::size_t* idx, int base) {
  bool negative = false, overflow = false;
  std::uint64_t magnitude = 0;
  std::size_t used = 0;
  if (!parse_integer(s, base, negative, magnitude, used, overflow)) fail("stoi", false);
  if (overflow || magnitude > (negative ? 0x80000000ull : 0x7fffffffull)) fail("stoi", true);
  if (idx) *idx = used;
  return negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                  : static_cast<std::int32_t>(magnitude);
}

}  // namespace text

#include <cstdint>
#include <string>
#include <vector>

#include "framework/util/util.h"

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A part read the way strtoul reads base 10: blanks, a sign, at least one digit, and
// whatever follows ignored; a minus negates modulo 2^32. False without a digit or beyond
// 32 bits.
bool read_number(const std::string& part, uint32_t& value) {
  size_t i = 0;
  while (i < part.size() && is_space(part[i])) ++i;
  bool negative = false;
  if (i < part.size() && (part[i] == '+' || part[i] == '-')) negative = part[i++] == '-';
  if (i >= part.size() || part[i] < '0' || part[i] > '9') return false;
  uint64_t v = 0;
  for (; i < part.size() && part[i] >= '0' && part[i] <= '9'; ++i) {
    v = v * 10 + static_cast<uint64_t>(part[i] - '0');
    if (v > UINT32_MAX) return false;
  }
  value = negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(v)) : static_cast<uint32_t>(v);
  return true;
}

}  // namespace

bool is_valid_ipv4(const std::string& text) {
  // Split as a line reader with '.' as delimiter splits: an empty part between two dots
  // counts, one empty part after a final dot does not.
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t dot = text.find('.', pos);
    if (dot == std::string::npos) {
      parts.push_back(text.substr(pos));
      break;
    }
    parts.push_back(text.substr(pos, dot - pos));
    pos = dot + 1;
  }
  if (parts.size() != 4) return false;
  for (const std::string& part : parts) {
    uint32_t value = 0;
    if (!read_number(part, value) || value > 255) return false;
  }
  if (parts[0] == "0" && parts[1] == "0" && parts[2] == "0" && (parts[3] == "0" || parts[3] == "1"))
    return false;
  return true;
}

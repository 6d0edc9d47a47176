#include "print/params.h"

#include <cctype>
#include <climits>
#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace tovik::print {

namespace {

// Tokens as reading with a delimiter gives them: "" has none, a trailing delimiter adds no
// empty last token, two adjacent delimiters give an empty one.
std::vector<std::string> split(const std::string& text, char delimiter) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  std::string part;
  while (std::getline(in, part, delimiter)) parts.push_back(part);
  return parts;
}

}  // namespace

int to_int(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t first_digit = i;
  long long value = 0;
  bool overflow = false;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    if (!overflow) {
      value = value * 10 + (text[i] - '0');
      if (value > static_cast<long long>(INT_MAX) + 1) overflow = true;
    }
  }
  if (i == first_digit) throw std::invalid_argument("invalid stoi argument");
  if (negative) value = -value;
  if (overflow || value > INT_MAX || value < INT_MIN) throw std::out_of_range("stoi argument out of range");
  return static_cast<int>(value);
}

params_t parse_params(const std::string& text, const param_error_fn& on_error) {
  std::map<std::string, std::string> items;
  for (const std::string& item : split(text, '|')) {
    const std::vector<std::string> kv = split(item, '=');
    if (kv.size() < 2) continue;
    items[kv[0]] = kv[1];
  }

  params_t params;
  if (auto it = items.find("url"); it != items.end()) params.url = it->second;
  if (auto it = items.find("title"); it != items.end()) params.title = it->second;
  try {
    if (auto it = items.find("w"); it != items.end()) params.w = to_int(it->second);
    if (auto it = items.find("h"); it != items.end()) params.h = to_int(it->second);
  } catch (const std::exception& e) {
    if (on_error) on_error(e.what());
  }
  return params;
}

}  // namespace tovik::print

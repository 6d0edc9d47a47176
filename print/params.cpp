#include "print/params.h"

#include "framework/text/text.h"

#include <map>
#include <sstream>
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
    if (auto it = items.find("w"); it != items.end()) params.w = text::stoi(it->second);
    if (auto it = items.find("h"); it != items.end()) params.h = text::stoi(it->second);
  } catch (const std::exception& e) {
    if (on_error) on_error(e.what());
  }
  return params;
}

}  // namespace tovik::print

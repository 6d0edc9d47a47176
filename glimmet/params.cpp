#include "glimmet/params.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <vector>

#include "bridge/origin.h"
#include "framework/logger/masked_text.h"
#include "framework/text/text.h"

namespace tovik::glimmet {

namespace {

// Items as reading with a delimiter gives them: a trailing '|' adds no empty last item.
std::vector<std::string> split(const std::string& text, char delimiter) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find(delimiter, at);
    if (end == std::string::npos) {
      parts.push_back(text.substr(at));
      break;
    }
    parts.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

// A width or height: the default without digits, else the number held to the bounds (a
// number beyond the range of int counts as beyond the bound on its side).
int extent(const std::map<std::string, std::string>& items, const char* key, int fallback) {
  const auto it = items.find(key);
  if (it == items.end()) return fallback;
  long long value = fallback;
  try {
    value = text::stoi(it->second);
  } catch (const std::out_of_range&) {
    const std::size_t sign = it->second.find_first_not_of(" \t\n\v\f\r");
    value = sign != std::string::npos && it->second[sign] == '-' ? k_min_extent : k_max_extent;
  } catch (const std::invalid_argument&) {
    return fallback;
  }
  if (value < k_min_extent) return k_min_extent;
  if (value > k_max_extent) return k_max_extent;
  return static_cast<int>(value);
}

std::string value_of(const std::map<std::string, std::string>& items, const char* key) {
  const auto it = items.find(key);
  return it == items.end() ? std::string() : it->second;
}

}  // namespace

std::map<std::string, std::string> split_items(const std::string& argument) {
  std::map<std::string, std::string> items;
  for (const std::string& item : split(argument, '|')) {
    const std::size_t equals = item.find('=');
    if (equals == std::string::npos || equals + 1 == item.size()) continue;
    items[item.substr(0, equals)] = item.substr(equals + 1);
  }
  return items;
}

ovla_params_t parse_ovla_params(const std::string& argument) {
  const std::map<std::string, std::string> items = split_items(argument);
  ovla_params_t params;
  params.title = value_of(items, "title");
  params.url = value_of(items, "url");
  params.app_name = value_of(items, "app_name");
  params.svr_info = value_of(items, "svr_info");
  params.self_adaption = value_of(items, "self_adaption") == "true";
  params.width = extent(items, "width", k_default_width);
  params.height = extent(items, "height", k_default_height);
  return params;
}

bool is_web_address(const std::string& url) {
  return !bridge::url_origin(url).empty();
}

logger::utf8_text logged_address(const std::string& text) {
  return logger::utf8_text(logger::masked_text(text));
}

logger::utf8_text masked_argument(const std::string& argument) {
  // Item by item: '|' ends a value here, where the log rule would read on to the next blank.
  std::string out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = argument.find('|', at);
    out += logger::masked_text(argument.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    out += '|';
    at = end + 1;
  }
  return logger::utf8_text(out);
}

platform::rect_t centred_rect(const platform::rect_t& screen, int width, int height) {
  return platform::rect_t{screen.x + (screen.width - width) / 2, screen.y + (screen.height - height) / 2,
                          width, height};
}

}  // namespace tovik::glimmet

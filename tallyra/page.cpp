#include "tallyra/page.h"

namespace tovik::tallyra {

std::string percent_encode(const std::string& value) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (unsigned char c : value) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == ':';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 0xF]);
    }
  }
  return out;
}

std::string url_host(const std::string& host) {
  if (host.find(':') != std::string::npos && (host.empty() || host.front() != '[')) return "[" + host + "]";
  return host;
}

std::optional<std::uint16_t> parse_web_port(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::nullopt;
  const auto last = text.find_last_not_of(" \t");
  unsigned long value = 0;
  for (std::size_t i = first; i <= last; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned long>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  if (value < 1) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::string web_base(const std::string& host, std::uint16_t port) {
  return "http://" + url_host(host) + ":" + std::to_string(port) + "/";
}

std::string page_url(page_kind_t kind, const std::string& host, std::uint16_t port, const venue_t& venue,
                     bool big_screen) {
  const std::string server = url_host(host) + ":" + std::to_string(port);
  if (kind == page_kind_t::seat_map) {
    return "http://" + server + "/html/dorvel/view.html?netbar_id=" + std::to_string(venue.netbar_id) +
           "&netbar_token=" + percent_encode(venue.netbar_token) + "&ipconfig=" + percent_encode(server);
  }
  return "http://" + server + "/html/rank/index.html?big_screen=" + (big_screen ? "1" : "0");
}

}  // namespace tovik::tallyra

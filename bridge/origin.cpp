/*
 * Reduces web addresses to one comparable text of scheme, host and port, and decides by comparing
 * such texts whether a frame gets the bridge. The frame's and the top frame's origins both go
 * through url_origin before the comparison, while the bridge origin is compared as given. A step
 * that fails in url_origin gives an empty text, which must not count as a match.
 */
#include "bridge/origin.h"

#include <cctype>

namespace tovik::bridge {
namespace {

std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A host name or IPv4 address as a browser writes it (letters, digits, '-', '.', '_', '~'), or
// an IPv6 address in brackets. Anything else names no origin of ours.
bool valid_host(const std::string& host) {
  if (host.empty()) return false;
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    for (std::size_t i = 1; i + 1 < host.size(); ++i)
      if (!std::isxdigit(static_cast<unsigned char>(host[i])) && host[i] != ':' && host[i] != '.')
        return false;
    return true;
  }
  for (char c : host)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_' && c != '~')
      return false;
  return true;
}

}  // namespace

std::string url_origin(const std::string& url) {
  const auto colon = url.find("://");
  if (colon == std::string::npos) return {};
  const std::string scheme = lower(url.substr(0, colon));
  if (scheme != "http" && scheme != "https") return {};
  const std::string rest = url.substr(colon + 3);
  // A backslash ends the authority as a slash does in web addresses.
  std::string authority = rest.substr(0, rest.find_first_of("/\\?#"));
  // Credentials end at the last '@': "a@b@host" leaves "host", so a name written before the '@' is
  // not taken for the host.
  const auto at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  std::string host = authority, port;
  const auto bracket = authority.rfind(']');
  const auto port_colon = authority.rfind(':');
  // In "[::1]" the last colon stands before the ']' and belongs to the address; in "[::1]:8080" it
  // stands after it and starts the port.
  if (port_colon != std::string::npos && (bracket == std::string::npos || port_colon > bracket)) {
    host = authority.substr(0, port_colon);
    port = authority.substr(port_colon + 1);
    for (char c : port)
      if (!std::isdigit(static_cast<unsigned char>(c))) return {};
  }
  if (!valid_host(host)) return {};
  while (port.size() > 1 && port[0] == '0') port.erase(0, 1);
  if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443")) port.clear();
  return scheme + "://" + lower(host) + (port.empty() ? "" : ":" + port);
}

bool may_bind(const std::string& frame_origin, const std::string& top_origin,
              const std::string& bridge_origin) {
  // url_origin turns "null" into an empty text, which would equal an empty bridge origin without
  // this check.
  if (bridge_origin.empty()) return false;
  return url_origin(frame_origin) == bridge_origin && url_origin(top_origin) == bridge_origin;
}

}  // namespace tovik::bridge

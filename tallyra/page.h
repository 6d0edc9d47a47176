// The addresses tallyra builds from what the core server tells it: the web server's base
// address (for the display-file update) and the page address of the ranking board or the
// seat map.
//
//   ranking board  http://<host>:<port>/html/rank/index.html?big_screen=<0|1>
//   seat map       http://<host>:<port>/html/dorvel/view.html?netbar_id=<id>&netbar_token=<token>
//                  &ipconfig=<host>:<port>
//
// Every query value is percent-encoded, so a token holding '&', '=', '#' or blanks reaches
// the page whole and cannot add parameters of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tallyra/launch.h"

namespace tovik::tallyra {

// A query value percent-encoded: letters, digits, "-._~" and ':' stay, every other byte is
// written as %XX (upper-case hex digits).
std::string percent_encode(const std::string& value);

// The host as it stands in an address: an IPv6 address between brackets.
std::string url_host(const std::string& host);

// The web server's port from the text of http_svr_info: decimal digits only (blanks around
// them allowed), 1 to 65535. Nothing for anything else.
std::optional<std::uint16_t> parse_web_port(const std::string& text);

// "http://<host>:<port>/".
std::string web_base(const std::string& host, std::uint16_t port);

struct venue_t {
  std::uint32_t netbar_id = 0;
  std::string netbar_token;
};

std::string page_url(page_kind_t kind, const std::string& host, std::uint16_t port, const venue_t& venue,
                     bool big_screen);

}  // namespace tovik::tallyra

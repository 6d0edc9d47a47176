// The command line of glimmet: one argument of key=value items joined by '|', for example
//   "title=T|url=http://10.0.0.1:8080/html/x.html?a=1|app_name=N|svr_info=10.0.0.1:8080|width=800|height=600"
// Recognised keys: title, url, app_name, svr_info, self_adaption, width, height; others are
// ignored. Keys are compared exactly; a later item with the same key replaces the earlier one.
#pragma once

#include <map>
#include <string>

#include "framework/logger/utf8_text.h"
#include "platform/window.h"

namespace tovik::glimmet {

// The window's size without (or with an unusable) width or height.
constexpr int k_default_width = 522;
constexpr int k_default_height = 364;
// The sizes a width or height is held to: a window too small to show its page is no use, and
// the toolkit draws frames of at most 4096 x 4096 pixels.
constexpr int k_min_extent = 100;
constexpr int k_max_extent = 4096;

struct ovla_params_t {
  std::string title;     // kept, not shown
  std::string url;       // the page, as given (see page_address)
  std::string app_name;  // the caption is "Vemora-" + app_name
  std::string svr_info;  // the venue's web server as host:port; the page gets "http://" + svr_info
  bool self_adaption = false;
  int width = k_default_width;
  int height = k_default_height;
};

// The items of the argument, by key. An item is split at its first '=' only, so a value may
// hold '=' (addresses with a query). Items without '=', and items whose value is empty, are
// ignored; an empty item (two '|' in a row) is ignored too.
std::map<std::string, std::string> split_items(const std::string& argument);

// The parameters of the argument. width and height are read each on its own as decimal
// integers (leading blanks and a sign allowed, trailing characters ignored): one without
// digits keeps its default, and a number is held to k_min_extent..k_max_extent.
ovla_params_t parse_ovla_params(const std::string& argument);

// Whether the text is an http or https address with a host: the only addresses glimmet shows
// or hands to the desktop's browser.
bool is_web_address(const std::string& url);

// The argument as it may be logged: every item with its credentials masked (query
// parameters and items named like a password or token, and the password of an address's
// user information). The command line is UTF-8; a log line shows it in GBK.
logger::utf8_text masked_argument(const std::string& argument);

// The address (or any text holding addresses) as it may be logged, in GBK like the argument.
logger::utf8_text logged_address(const std::string& text);

// The window's rectangle centred on the screen area `screen` (the division truncates toward
// zero, also for a window larger than the screen).
platform::rect_t centred_rect(const platform::rect_t& screen, int width, int height);

}  // namespace tovik::glimmet

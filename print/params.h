// The parameter string of the receipt program: one command-line argument of key=value items
// separated by '|', for example "url=http://host:14401/print.html|w=330|h=230|title=...".
#pragma once

#include <functional>
#include <string>

namespace tovik::print {

struct params_t {
  std::string url;                        // the receipt page; empty when not given
  std::string title = "Vemora-小票打印";  // window text
  int w = 330;                            // width of the browser view in pixels
  int h = 230;                            // height of the browser view in pixels
};

// Reports a conversion error of "w" or "h" with the error text.
using param_error_fn = std::function<void(const std::string& what)>;

// Parses the parameter string. Items without '=' or without a value are ignored, a value
// ends at the next '=', the last of repeated keys wins. "w" and then "h" are read as decimal
// integers; on the first failure `on_error` gets the error text, "h" falls back to 230 and
// "w" keeps what it had by then.
params_t parse_params(const std::string& text, const param_error_fn& on_error);

}  // namespace tovik::print

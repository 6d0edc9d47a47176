// What the receipt page's script sees of the program: window.external with the two methods
// get_print_content() and process_http_data(event, data), names matched without regard to
// letter case. Toolkit-free, so that it can be tested alone.
#pragma once

#include <string>

namespace tovik::print {

// The name under which the page's calls reach the program.
inline constexpr const char* k_message_handler = "tovik_print";

// The page receives the receipt content as text: the GBK bytes up to the first zero byte,
// in UTF-8. Empty content (or content that starts with a zero byte) is no text at all.
std::string content_for_page(const std::string& content_gbk);

// The script run before any script of the page: defines window.external. get_print_content()
// answers at once with `content_utf8` (null when it is empty) and reports the call;
// process_http_data() reports the event.
std::string external_script(const std::string& content_utf8);

// A call reported by the page.
struct page_call_t {
  enum kind_t { unknown, get_print_content, process_http_data } kind = unknown;
  std::string event;  // process_http_data: the event as text
};
page_call_t parse_page_call(const std::string& message);

// The code of a page event: "1" to "6" give 1 to 6, "7" gives 8 (the event that ends the
// program); 0 for any other text.
int event_code(const std::string& event);
inline constexpr int k_close_event_code = 8;

}  // namespace tovik::print

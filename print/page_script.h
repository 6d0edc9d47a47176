// What the receipt page's script sees of the program: window.external with the two methods
// get_print_content() and process_http_data(event, data), names matched without regard to
// letter case. Toolkit-free, so that it can be tested alone.
//
// Only the top frame whose document's security origin is the receipt page's own origin (the
// origin of the address the program was given) gets window.external; a page the browser is
// sent or redirected to, a page served with a sandbox policy (its origin is opaque, "null"),
// and every frame inside the page, get nothing. The page's calls reach the program through a message
// handler that exists only in an isolated script world of that top frame: the page's
// window.external hands each call to it as a DOM event on its own document, which no frame of
// another origin can reach.
#pragma once

#include <string>

namespace tovik::print {

// The name under which the page's calls reach the program, the isolated script world in
// which that handler exists, and the DOM event that carries a call into that world.
inline constexpr const char* k_message_handler = "tovik_print";
inline constexpr const char* k_script_world = "tovik_print";
inline constexpr const char* k_call_event = "tovik_print_call";

// The origin whose top frame gets window.external: that of the receipt page's address
// (http or https; empty, which binds nothing, for anything else).
std::string page_origin(const std::string& url);

// The page receives the receipt content as text: the GBK bytes up to the first zero byte,
// in UTF-8. Empty content (or content that starts with a zero byte) is no text at all.
std::string content_for_page(const std::string& content_gbk);

// The script run in the page's top frame before any script of the page: when the frame's
// security origin is `origin`, defines window.external. get_print_content() answers at once
// with `content_utf8` (null when it is empty) and reports the call; process_http_data()
// reports the event.
std::string external_script(const std::string& content_utf8, const std::string& origin);
// The script run in the isolated world of the top frame: when the frame's security origin is
// `origin`, passes each reported call on to the program's message handler, checking the
// origin again at each call (no page script reaches that world).
std::string relay_script(const std::string& origin);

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

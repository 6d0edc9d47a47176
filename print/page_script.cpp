/*
 * Builds the two scripts that link the receipt page to the program and decodes what comes back. A
 * call of the page goes from window.external as a DOM event to the relay script, then as a plain
 * string to the message handler, where parse_page_call() and event_code() turn it into a call and
 * a number.
 */
#include "print/page_script.h"

#include <cstring>
#include <map>

#include "bridge/origin.h"
#include "bridge/script_text.h"
#include "framework/text/text.h"

namespace tovik::print {

namespace {
// The first is a whole message; the second is a prefix that the event text follows, as in
// "process_http_data:7".
const char k_get_call[] = "get_print_content";
const char k_process_call[] = "process_http_data:";
}  // namespace

std::string content_for_page(const std::string& content_gbk) {
  // Without a zero byte, find() gives npos and substr() keeps the whole string.
  return gbk_to_utf8(content_gbk.substr(0, content_gbk.find('\0')));
}

std::string page_origin(const std::string& url) {
  return bridge::url_origin(url);
}

std::string external_script(const std::string& content_utf8, const std::string& origin) {
  // Quoting turns the content into a script literal, so its quotes and line breaks cannot end the
  // script's string early.
  const std::string content = content_utf8.empty() ? "null" : bridge::js_quote(content_utf8);
  // What the calls use is taken before any script of the page runs.
  return "(function () {\n"
         "  if (self.origin !== " +
         bridge::js_quote(origin) +
         " || window.top !== window) return;\n"
         "  var content = " +
         content +
         ";\n"
         "  var doc = document, dispatch = EventTarget.prototype.dispatchEvent, Call = CustomEvent;\n"
         "  function report(text) { dispatch.call(doc, new Call(" +
         bridge::js_quote(k_call_event) +
         ", {detail: text})); }\n"
         "  var methods = {\n"
         "    get_print_content: function () { report('" +
         k_get_call +
         "'); return content; },\n"
         "    process_http_data: function (event, data) {\n"
         "      report('" +
         k_process_call +
         "' + (event === null || event === undefined ? '' : String(event)));\n"
         "    }\n"
         "  };\n"
         "  var external = new Proxy({}, { get: function (target, name) {\n"
         "    return typeof name === 'string' ? methods[name.toLowerCase()] : undefined; } });\n"
         "  Object.defineProperty(window, 'external', { value: external, configurable: true });\n"
         "})();\n";
}

// The page and the isolated world share the DOM but not their script variables, so an event on the
// document can cross between them. The listener runs in the capture phase and forwards only string
// details.
std::string relay_script(const std::string& origin) {
  const std::string quoted = bridge::js_quote(origin);
  return "(function () {\n"
         "  if (self.origin !== " +
         quoted +
         " || window.top !== window) return;\n"
         "  var handler = window.webkit.messageHandlers." +
         k_message_handler +
         ";\n"
         "  document.addEventListener(" +
         bridge::js_quote(k_call_event) +
         ", function (e) {\n"
         "    if (self.origin === " +
         quoted +
         " && typeof e.detail === 'string') handler.postMessage(e.detail);\n"
         "  }, true);\n"
         "})();\n";
}

page_call_t parse_page_call(const std::string& message) {
  page_call_t call;
  if (message == k_get_call) {
    call.kind = page_call_t::get_print_content;
  } else if (message.compare(0, std::strlen(k_process_call), k_process_call) == 0) {
    // A message shorter than the prefix compares unequal and stays unknown. "process_http_data:7"
    // leaves the event "7"; a bare prefix leaves an empty event, whose code is 0.
    call.kind = page_call_t::process_http_data;
    call.event = message.substr(std::strlen(k_process_call));
  }
  return call;
}

int event_code(const std::string& event) {
  // Keys match as exact text, so "07" or "7 " gives 0.
  static const std::map<std::string, int> table = {{"1", 1}, {"2", 2}, {"3", 3}, {"4", 4},
                                                   {"5", 5}, {"6", 6}, {"7", 8}};
  auto it = table.find(event);
  return it == table.end() ? 0 : it->second;
}

}  // namespace tovik::print

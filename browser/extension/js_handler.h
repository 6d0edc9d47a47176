// Web-process side of the page bridge: one handler per bound global (ExcuteCpp, UIInt) and
// frame, and the table of DOM visitors by visit name.
#pragma once

#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace tovik::cef {

class js_handler_t {
 public:
  js_handler_t(std::string global, std::uint64_t page_id, WebKitFrame* frame);
  ~js_handler_t();
  js_handler_t(const js_handler_t&) = delete;
  js_handler_t& operator=(const js_handler_t&) = delete;
  // Sends the call with its string arguments (others read as empty) to the program.
  void execute(GPtrArray* args);

 private:
  std::string m_global;
  std::uint64_t m_page_id;
  std::uint64_t m_frame_id;  // the full 64-bit frame id
  GWeakRef m_frame;
};

// A DOM visitor reads the visited page and returns the text for the program.
using dom_visitor_t = std::function<std::string(WebKitWebPage*, WebKitFrame*)>;
std::map<std::string, dom_visitor_t>& dom_visitors();

}  // namespace tovik::cef

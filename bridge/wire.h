// What the program and its web-process extension say to each other: the globals a page gets,
// the user-message names and the GVariant type of each message's parameters. Both processes
// build and read their messages through browser/wire_variant.h, so a change here changes both.
#pragma once

#include <cstdint>
#include <string>

namespace tovik::bridge::wire {

// The page globals, bound only in frames of the bridge origin (see origin.h).
inline constexpr char excute_cpp[] = "ExcuteCpp";
inline constexpr char ui_int[] = "UIInt";
// The reserved function name with which a page names its browser.
inline constexpr char register_browser[] = "RegisterBrowser";

// A page call, extension -> program: page id, frame id (all 64 bits), kind (a native
// function's name, register_browser or ui_int), parameter, callback name. Texts travel as
// bytes, so every byte arrives, zero included.
inline constexpr char page_call_name[] = "js_call_cpp_msg";
inline constexpr char page_call_type[] = "(ttayayay)";
// Its reply, program -> extension: whether the page callback is to be called, and the text
// for it (UTF-8).
inline constexpr char page_call_reply_type[] = "(bay)";

// A DOM visit, program -> extension: the visit name; the reply carries the visitor's text.
inline constexpr char visit_dom_name[] = "visit_dom_msg";
inline constexpr char visit_dom_type[] = "(ay)";
inline constexpr char visit_dom_reply_type[] = "(ay)";

// The bridge origin, program -> every web process.
inline constexpr char bridge_origin_name[] = "bridge_origin";
inline constexpr char bridge_origin_type[] = "(ay)";

// The URL filter (url_filter.h), program -> every web process: the address no rule takes is
// allowed, then each rule: allowed, pattern.
inline constexpr char url_filter_name[] = "url_filter";
inline constexpr char url_filter_type[] = "(ba(bay))";

// What a web process starts with: the bridge origin and the URL filter.
inline constexpr char start_type[] = "(ay(ba(bay)))";

// A frame other than the main frame finished loading (its window's load event), extension ->
// program: the frame's address. The main frame's load end the program hears of itself.
inline constexpr char frame_load_end_name[] = "frame_load_end";
inline constexpr char frame_load_end_type[] = "(ay)";

// The folder beside the program from which WebKit loads the extension.
inline constexpr char extension_folder[] = "web-extensions";

struct page_call_t {
  std::uint64_t page_id = 0;
  std::uint64_t frame_id = 0;
  std::string kind;
  std::string param;
  std::string callback;
};

struct page_call_reply_t {
  bool answered = false;
  std::string result;
};

}  // namespace tovik::bridge::wire

// The browser layer's decisions, free of any toolkit: where a page call goes and what it
// answers, which navigations and keys go through, how a DOM visit holds navigation, where a
// download is saved, which load errors reach the host, which web servers pages may read, and
// every log line of the layer. The WebKit file only moves data between WebKit and these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/tables.h"

namespace tovik::cef {

using log_fn_t = std::function<void(const std::string&)>;
using url_callback_t = std::function<void(const std::string&)>;
using url_filter_t = std::function<bool(const std::string&)>;

// ----- page calls (ExcuteCpp and UIInt)

enum class page_call_route_t { register_browser, window_operation, native_function };
// By the call's kind: the reserved names, else a native function of that name.
page_call_route_t route_page_call(const std::string& kind);

// RegisterBrowser: the calling browser takes the name unless another live browser holds it.
// Returns the log line of a refusal, empty when the name was taken.
template <typename Browser>
std::string register_browser(basic_browser_table_t<Browser>& table, const std::string& name,
                             const std::shared_ptr<Browser>& browser) {
  if (table.try_add(name, browser)) return {};
  return "RegisterBrowser[" + name + "] refused: the name is taken";
}

struct native_call_outcome_t {
  bool found = false;     // a function is registered under the name
  bool answered = false;  // the page callback is to be called with `result`
  std::string result;
  // The call's log lines, credentials masked ("app_log" calls are not logged).
  std::vector<std::string> log_lines;
};

// Runs the native function a page called. The table is read only before the call: the
// function may end the browser layer, the table with it, while it runs. An exception from the
// function gives an empty result and a log line of its own. Not found: nothing runs, nothing
// is answered and nothing is logged.
native_call_outcome_t run_native_call(const cpp_function_table_t& functions, const std::string& function,
                                      const std::string& param, const std::string& callback);

// ----- navigation

enum class navigation_kind_t { new_window, back_forward, other };
// Whether a navigation is refused: every new window (no pop-ups), every step through the
// history, any navigation while a DOM visit of the browser runs, and addresses the URL filter
// (when set) refuses.
bool refuse_navigation(navigation_kind_t kind, const std::string& url, bool visit_running,
                       const url_filter_t& filter);

// A browser's DOM visits in progress; navigation waits while one runs.
class visit_count_t {
 public:
  void begin() { ++m_running; }
  // An end without a begin changes nothing.
  void end() {
    if (m_running > 0) --m_running;
  }
  bool running() const { return m_running > 0; }

 private:
  int m_running = 0;
};

// ----- keys typed into a page

// Key values as the display reports them.
inline constexpr unsigned key_f5 = 0xFFC2;
inline constexpr unsigned key_f12 = 0xFFC9;

struct key_event_t {
  bool down = true;
  unsigned keyval = 0;
  std::uint32_t time = 0;
  std::uint16_t keycode = 0;
  unsigned state = 0;
};

enum class key_action_t {
  reload,          // F5 pressed: reload; the key goes no further
  open_inspector,  // F12 pressed with the debug setting "on"; the key goes no further
  swallow,         // F5 or F12 otherwise: the key goes no further
  forward,         // tell the host window, and let the page have the key too
  pass,            // the same key event again (the page handed it back): the page only
};

// One per browser: a key the page did not use comes back from the toolkit as the same event,
// and the host hears of it once.
class key_policy_t {
 public:
  key_action_t decide(const key_event_t& event, const std::string& debug_setting);

 private:
  struct last_t {
    bool valid = false;
    key_event_t event;
  } m_last[2];
};

// ----- window sizes, downloads, loads, web servers

struct view_size_t {
  int width = 1;
  int height = 1;
};
// The size of a web view placed at (left, top) of its host window when the window becomes
// width x height: the rest of the window, at least 1 x 1.
view_size_t view_size_in_window(int width, int height, int left, int top);

// Downloads go to `folder` under the last part of the suggested name ("download" when that is
// empty, "." or ".."): a suggested name never leads out of the folder.
std::string download_path(const std::string& folder, const std::string& suggested_name);
std::string download_log_line(const std::string& path);

enum class load_error_kind_t { cancelled, refused_by_policy, timed_out, other };
// Loads stopped by us (cancelled, refused by policy) and time-outs are only logged.
bool load_error_reaches_host(load_error_kind_t kind);
bool load_end_calls_back(unsigned http_status);

// Log lines of loads and scripts. Addresses of data:text/html pages are cut to 260 bytes;
// scripts and page texts to log_text_limit bytes, credentials masked.
inline constexpr std::size_t log_text_limit = 1024;
std::string shorten(const std::string& text, std::size_t limit);
std::string log_url(const std::string& url);
std::string load_end_log_line(const std::string& url);
std::string load_error_log_line(int code, const std::string& url);
std::string navigate_log_line(const std::string& name, const std::string& url);
std::string load_failed_log_line(const std::string& url);
std::string script_log_line(const std::string& script);
std::string page_function_log_line(const std::string& function, const std::vector<std::string>& args);

// The allow-list patterns WebKit takes for the web servers pages may read from other origins
// (fetch, XHR): "scheme://host/*" per http or https origin. WebKit matches scheme and host
// only, so every port of an allow-listed host is allowed. Entries that are no such origin are
// skipped; each pattern appears once.
std::vector<std::string> cors_patterns(const std::vector<std::string>& origins);

}  // namespace tovik::cef

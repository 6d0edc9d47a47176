// The browser layer's decisions, free of any toolkit: where a page call goes and what it
// answers, which navigations and keys go through, how a DOM visit holds navigation, where a
// download is saved, which load errors reach the host, which web servers pages may read, and
// every log line of the layer. The WebKit file only moves data between WebKit and these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/url_filter.h"
#include "browser/tables.h"
#include "framework/logger/utf8_text.h"
#include "platform/window.h"

namespace tovik::cef {

// The layer's own log lines: UTF-8 text (page texts, addresses, names), which the program's
// log writes in GBK (write_log with the logger::utf8_text as it comes).
using log_fn_t = std::function<void(const logger::utf8_text&)>;
using url_callback_t = std::function<void(const std::string&)>;
// Which addresses pages may load (bridge/url_filter.h); empty: all.
using url_filter_t = bridge::url_filter_t;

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
inline constexpr unsigned key_escape = 0xFF1B;

struct key_event_t {
  bool down = true;
  unsigned keyval = 0;
  std::uint32_t time = 0;
  std::uint16_t keycode = 0;
  unsigned state = 0;
  bool operator==(const key_event_t& o) const {
    return down == o.down && keyval == o.keyval && time == o.time && keycode == o.keycode && state == o.state;
  }
};

enum class key_action_t {
  reload,          // F5 pressed: reload; the key goes no further
  open_inspector,  // F12 pressed with the debug setting "on"; the key goes no further
  swallow,         // F5 or F12 otherwise: the key goes no further
  forward,         // tell the host window, and let the page have the key too
  pass,            // the same key event again (the page handed it back): the page only
};

// Events of a web view that the toolkit hands back to it when the page did not use them: each
// comes back once at most, possibly after later events (typing runs ahead of the page). Holds the
// last `Limit` new events; one that comes back is forgotten.
template <typename Event, std::size_t Limit = 64>
class handed_back_t {
 public:
  // True for an event seen before (it is forgotten now); false for a new one (remembered).
  bool returning(const Event& event) {
    for (auto it = m_events.begin(); it != m_events.end(); ++it) {
      if (*it == event) {
        m_events.erase(it);
        return true;
      }
    }
    if (m_events.size() == Limit) m_events.pop_front();
    m_events.push_back(event);
    return false;
  }

 private:
  std::deque<Event> m_events;
};

// One per browser: a key the page did not use comes back from the toolkit as the same event,
// and the host hears of it once.
class key_policy_t {
 public:
  key_action_t decide(const key_event_t& event, const std::string& debug_setting);

 private:
  handed_back_t<key_event_t> m_forwarded;
};

// ----- mouse messages copied to a browser's root window

// Every pointer event of a web view is copied to the browser's root window as one of these
// messages, with wparam 0 and the pointer's screen point in lparam (mouse_copy_lparam). The
// numbers are the programs' own mouse message numbers (a left press is 0x201).
namespace mouse_copy {
inline constexpr unsigned move = 0x200;
inline constexpr unsigned left_down = 0x201;
inline constexpr unsigned left_up = 0x202;
inline constexpr unsigned left_double = 0x203;
inline constexpr unsigned right_down = 0x204;
inline constexpr unsigned right_up = 0x205;
inline constexpr unsigned right_double = 0x206;
inline constexpr unsigned middle_down = 0x207;
inline constexpr unsigned middle_up = 0x208;
inline constexpr unsigned middle_double = 0x209;
inline constexpr unsigned wheel = 0x20A;
inline constexpr unsigned side_down = 0x20B;
inline constexpr unsigned side_up = 0x20C;
inline constexpr unsigned side_double = 0x20D;
inline constexpr unsigned horizontal_wheel = 0x20E;
inline constexpr unsigned first = move;
inline constexpr unsigned last = horizontal_wheel;
}  // namespace mouse_copy

enum class press_kind_t { press, double_press, release };
// The copy of a button event: buttons as the display numbers them (1 left, 2 middle, 3 right,
// 8 and 9 the side buttons). 0 for a button that has no copy. A double click arrives as a
// press, then the double-click message.
unsigned button_copy_message(press_kind_t kind, unsigned button);
// A wheel event as the host hears of it once: a wheel event the page did not use comes back
// from the toolkit as the same event (handed_back_t).
struct wheel_event_t {
  std::uint32_t time = 0;
  int x = 0;
  int y = 0;
  unsigned direction = 0;
  bool operator==(const wheel_event_t& o) const {
    return time == o.time && x == o.x && y == o.y && direction == o.direction;
  }
};
// A copy's lparam: the screen point as two 16-bit halves, x in the low half, y in the high one.
platform::lparam_t mouse_copy_lparam(int x, int y);
// And back: each half read as a signed 16-bit number (points left of or above the primary
// monitor are negative).
platform::point_t mouse_copy_point(platform::lparam_t lparam);

// ----- off-screen windows

// The part of an off-screen window that moves the window when pressed, in client coordinates
// (left, top, right, bottom); until the page sets one, (30, 0)-(500, 60).
struct drag_zone_t {
  int left = 30;
  int top = 0;
  int right = 500;
  int bottom = 60;
};
// Whether a client point is in the drag zone: when right - left is 0 or less, every point
// above the bottom is; otherwise points strictly inside the zone (its edges are not).
bool in_drag_zone(const drag_zone_t& zone, int x, int y);

// Where a pop-up widget of a page (an open select box) lies in the view, in device pixels:
// as the page reported it, and moved inside the view.
struct popup_rects_t {
  platform::rect_t reported;
  platform::rect_t moved;
};
// A pop-up widget reported at `rect` (view coordinates): each value times the device scale
// factor, rounded down, is the reported rectangle; moved inside the view (view_width x
// view_height) it is the moved one. A rectangle without width or height changes nothing
// (false).
bool place_popup(const platform::rect_t& rect, float scale, int view_width, int view_height,
                 popup_rects_t& rects);

// The largest width or height of a window the display can make (X11 sizes are 16-bit numbers
// of which the sign bit is not used).
inline constexpr int max_window_size = 32767;

// ----- settings

// The value of `single` in section [app] of config/config.ini turns single-process mode on
// only when it reads exactly "true".
bool single_process_setting(const std::string& value);
// Logged once at start when it is on: WebKit has no mode that runs pages inside the program.
inline constexpr char single_process_log_line[] =
    "single process: pages run in the program's shared web process, not inside the program";

// ----- window sizes, downloads, loads, web servers

struct view_size_t {
  int width = 1;
  int height = 1;
};
// The size of a web view placed at (left, top) of its host window when the window becomes
// width x height: the rest of the window, at least 1 x 1.
view_size_t view_size_in_window(int width, int height, int left, int top);

// The name a download is first offered under: the last part of the name the server suggested,
// control characters made '_' ("download" when that is empty, "." or ".."), so that it never
// leads out of the folder it is offered in.
std::string download_name(const std::string& suggested_name);
// `folder` + "/" + download_name.
std::string download_path(const std::string& folder, const std::string& suggested_name);
std::string download_log_line(const std::string& path);

// The HTTP status of the latest responses of a browser's loads, by address (the last 256): a
// frame other than the main frame reports its load end with its address only. Addresses are
// kept as hashes (a data: address may be megabytes long), without their fragments.
class response_log_t {
 public:
  void add(const std::string& url, unsigned status);
  // The status of the latest response for the address; 0 when none is known.
  unsigned status_of(const std::string& url) const;

 private:
  struct entry_t {
    std::size_t hash;
    std::size_t size;
    unsigned status;
  };
  std::deque<entry_t> m_entries;  // newest last
};

// The main frame's loads as WebKit reports them: each load starts, may fail (an address that
// cannot be reached, a load stopped, a response that became a download) and finishes, failed or
// not. A load end is due once for each load that finished without failing: a failed load has
// its load error only.
class main_frame_load_t {
 public:
  void started() { m_state = state_t::loading; }
  void failed() {
    if (m_state == state_t::loading) m_state = state_t::failed;
  }
  // Whether the load that finishes now is to be reported as a load end.
  bool finished() {
    const bool due = m_state == state_t::loading;
    m_state = state_t::idle;
    return due;
  }

 private:
  enum class state_t { idle, loading, failed };
  state_t m_state = state_t::idle;
};

enum class load_error_kind_t { cancelled, refused_by_policy, timed_out, other };
// Loads stopped by us (cancelled, refused by policy) and time-outs are only logged.
bool load_error_reaches_host(load_error_kind_t kind);
bool load_end_calls_back(unsigned http_status);

// Log lines of loads and scripts, credentials masked (logger::masked_cut). Addresses of
// data:text/html pages are cut to 260 bytes; other addresses, scripts and page texts to
// log_text_limit bytes followed by "...". A line reads at most twice its limit of the text.
inline constexpr std::size_t log_text_limit = 1024;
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

/*
 * Turns plain values such as addresses, key events, coordinates and settings into decisions,
 * rectangles and log text for a browser layer. A page call is first given a route by
 * route_page_call, and run_native_call carries out the native one, handing its log lines back
 * instead of writing them. State lives in two classes: key_policy_t remembers forwarded key events
 * and response_log_t remembers response statuses, so for these the order of calls matters. The
 * load and navigation log lines all pass their address through log_url, which keeps masking and
 * cutting in one place.
 */
#include "browser/policy.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <string_view>

#include "bridge/origin.h"
#include "bridge/script_text.h"
#include "bridge/wire.h"
#include "framework/logger/masked_text.h"

namespace tovik::cef {

// The comparison is exact, so any kind other than the two reserved names, even an empty one, goes
// to the native route, where run_native_call reports an unregistered name with found = false.
page_call_route_t route_page_call(const std::string& kind) {
  if (kind == bridge::wire::register_browser) return page_call_route_t::register_browser;
  if (kind == bridge::wire::ui_int) return page_call_route_t::window_operation;
  return page_call_route_t::native_function;
}

// The three strings are references that are still read after fn returns, so the caller must keep
// them alive even when fn tears down the objects around it.
native_call_outcome_t run_native_call(const cpp_function_table_t& functions, const std::string& function,
                                      const std::string& param, const std::string& callback) {
  native_call_outcome_t outcome;
  page_function_t fn;
  if (!functions.find(function, fn)) return outcome;
  // From here on only what this call owns is used: `functions` may be gone after fn runs.
  outcome.found = true;
  try {
    outcome.result = fn(param);
  } catch (const std::exception& e) {
    outcome.result.clear();
    outcome.log_lines.push_back("ExcuteCpp:cpp_func_name[" + function + "] failed: " + e.what());
  } catch (...) {
    outcome.result.clear();
    outcome.log_lines.push_back("ExcuteCpp:cpp_func_name[" + function + "] failed");
  }
  // Depends on the callback name alone: after an exception the page is still answered, with an
  // empty result.
  outcome.answered = !callback.empty();
  // An app_log call skips only this summary line; a failure line from the handlers above stays in
  // the outcome.
  if (function != "app_log")
    outcome.log_lines.push_back("ExcuteCpp:cpp_func_name[" + function + "]param_from_js[" +
                                logger::masked_cut(param, log_text_limit, "...") + "]js_call_back_func[" +
                                callback + "]call_back_param[" +
                                logger::masked_cut(outcome.result, log_text_limit, "...") + "]");
  return outcome;
}

// The filter is asked last, only for a navigation of kind other with no visit running.
bool refuse_navigation(navigation_kind_t kind, const std::string& url, bool visit_running,
                       const url_filter_t& filter) {
  if (kind != navigation_kind_t::other || visit_running) return true;
  return !filter.allows(url);
}

// F5 and F12 are settled before m_forwarded is touched, so they are never remembered and take no
// place among its entries.
key_action_t key_policy_t::decide(const key_event_t& event, const std::string& debug_setting) {
  if (event.keyval == key_f5) return event.down ? key_action_t::reload : key_action_t::swallow;
  if (event.keyval == key_f12)
    return event.down && debug_setting == "on" ? key_action_t::open_inspector : key_action_t::swallow;
  // returning() changes the memory as it answers, so call decide once per delivered event. The
  // first delivery gives forward, an identical second one gives pass and forgets the event, and an
  // identical third one would count as new.
  return m_forwarded.returning(event) ? key_action_t::pass : key_action_t::forward;
}

unsigned button_copy_message(press_kind_t kind, unsigned button) {
  using namespace mouse_copy;
  struct row_t {
    unsigned button, down, up, twice;
  };
  // Columns follow row_t: button, down, up, twice. Buttons 8 and 9 share their messages, so a
  // receiver cannot tell them apart. A double press of button 2 gives middle_double, 0x209.
  static constexpr row_t rows[] = {{1, left_down, left_up, left_double},
                                   {2, middle_down, middle_up, middle_double},
                                   {3, right_down, right_up, right_double},
                                   {8, side_down, side_up, side_double},
                                   {9, side_down, side_up, side_double}};
  for (const row_t& row : rows) {
    if (row.button != button) continue;
    switch (kind) {
      case press_kind_t::press:
        return row.down;
      case press_kind_t::double_press:
        return row.twice;
      case press_kind_t::release:
        return row.up;
    }
  }
  return 0;
}

platform::lparam_t mouse_copy_lparam(int x, int y) {
  // Going through 16 bits first stops the sign bits of a negative x from spilling into y's half;
  // the unsigned 32-bit result makes the shift by 16 well defined. For (-5, 10) the halves are
  // 0xFFFB and 0x000A, giving 0x000AFFFB.
  const auto half = [](int v) { return static_cast<std::uint32_t>(static_cast<std::uint16_t>(v)); };
  return static_cast<platform::lparam_t>(half(y) << 16 | half(x));
}

platform::point_t mouse_copy_point(platform::lparam_t lparam) {
  const auto bits = static_cast<std::uint32_t>(static_cast<std::uintptr_t>(lparam));
  // The int16_t casts bring the sign back: 0x000AFFFB gives x = 0xFFFB = -5 and y = 10. Only
  // points within -32768..32767 survive the round trip.
  return platform::point_t{static_cast<std::int16_t>(bits & 0xFFFF), static_cast<std::int16_t>(bits >> 16)};
}

bool in_drag_zone(const drag_zone_t& zone, int x, int y) {
  // In 64 bits: a zone's edges may be any int.
  if (static_cast<long long>(zone.right) - zone.left <= 0) return y < zone.bottom;
  // With the default zone (30, 0)-(500, 60), the point (31, 1) is inside, while (30, 1) and (31,
  // 0) lie on an edge and are not.
  return zone.left < x && x < zone.right && zone.top < y && y < zone.bottom;
}

bool place_popup(const platform::rect_t& rect, float scale, int view_width, int view_height,
                 popup_rects_t& rects) {
  const auto scaled = [scale](int v) {
    const double d = std::floor(static_cast<double>(v) * scale);
    // Clamped while still a double, because converting a value outside the range of int is
    // undefined.
    return static_cast<int>(std::clamp(d, -2147483648.0, 2147483647.0));
  };
  const platform::rect_t reported{scaled(rect.x), scaled(rect.y), scaled(rect.width), scaled(rect.height)};
  // Tested after scaling, so a width of 1 at scale 0.5 becomes 0 and is refused too. rects is left
  // untouched then.
  if (reported.width <= 0 || reported.height <= 0) return false;
  platform::rect_t moved = reported;
  moved.x = std::max(moved.x, 0);
  moved.y = std::max(moved.y, 0);
  // The sum is taken in 64 bits since both values may be near the int limit. With x = 500, width
  // 100, scale 1.5 and a view 800 wide, the reported x is 750 and the width 150; 900 exceeds 800,
  // so x moves to 650.
  if (static_cast<long long>(moved.x) + moved.width > view_width) moved.x = view_width - moved.width;
  if (static_cast<long long>(moved.y) + moved.height > view_height) moved.y = view_height - moved.height;
  // A pop-up larger than the view got a negative position from the shift above; it is put back at
  // 0 and sticks out at the right or bottom instead.
  moved.x = std::max(moved.x, 0);
  moved.y = std::max(moved.y, 0);
  rects.reported = reported;
  rects.moved = moved;
  return true;
}

bool single_process_setting(const std::string& value) {
  return value == "true";
}

view_size_t view_size_in_window(int width, int height, int left, int top) {
  // Computed in 64 bits: the window size comes from a page.
  auto rest = [](int size, int offset) {
    const long long value = static_cast<long long>(size) - offset;
    // An offset beyond the window still leaves one pixel: size 300 with offset 400 gives -100,
    // raised to 1.
    return static_cast<int>(std::clamp<long long>(value, 1, 0x7FFFFFFF));
  };
  return {rest(width, left), rest(height, top)};
}

std::string download_name(const std::string& suggested_name) {
  std::string name = suggested_name;
  while (!name.empty() && name.back() == '/') name.pop_back();
  // Trailing slashes are already gone, so "a/report.pdf/" yields "report.pdf" and not an empty
  // last part.
  const auto slash = name.rfind('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  // Control characters would break the log line and the dialog.
  for (auto& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  // Checked last, because cutting at the slash can itself leave one of these: "a/.." becomes "..",
  // then "download".
  if (name.empty() || name == "." || name == "..") name = "download";
  return name;
}

std::string download_path(const std::string& folder, const std::string& suggested_name) {
  return folder + "/" + download_name(suggested_name);
}

std::string download_log_line(const std::string& path) {
  return "File \"" + path + "\" downloaded successfully.";
}

namespace {
// An address without its fragment, which no request carries.
std::string_view without_fragment(const std::string& url) {
  // Without a '#', find gives npos and substr keeps the whole address. The view points into url,
  // so it must not outlive that string.
  return std::string_view(url).substr(0, url.find('#'));
}
}  // namespace

// Only the hash and length of the key are stored, since the view ends with url. A repeated address
// gets a further entry, and at 256 entries the oldest is dropped first.
void response_log_t::add(const std::string& url, unsigned status) {
  const std::string_view key = without_fragment(url);
  if (m_entries.size() == 256) m_entries.pop_front();
  m_entries.push_back({std::hash<std::string_view>()(key), key.size(), status});
}

unsigned response_log_t::status_of(const std::string& url) const {
  const std::string_view key = without_fragment(url);
  const std::size_t hash = std::hash<std::string_view>()(key);
  // Searches from the newest entry back, so the latest status wins for an address added more than
  // once.
  for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it)
    if (it->hash == hash && it->size == key.size()) return it->status;
  return 0;
}

bool load_error_reaches_host(load_error_kind_t kind) {
  return kind == load_error_kind_t::other;
}

// Any other status gives false, including 204, 304 and the 0 that status_of returns for an unknown
// address.
bool load_end_calls_back(unsigned http_status) {
  return http_status == 200;
}

std::string log_url(const std::string& url) {
  // Masked and cut in one step that reads only the address's head, so that a line costs the
  // same for an address of any length and a cut never leaves part of a secret showing.
  const std::string_view head = std::string_view(url).substr(0, log_text_limit);
  // The marker is looked for anywhere in the head, not just at its start, so an address that
  // carries it further in gets the short cut too.
  if (head.find("data:text/html") != std::string_view::npos) return logger::masked_cut(url, 260);
  return logger::masked_cut(url, log_text_limit, "...");
}

std::string load_end_log_line(const std::string& url) {
  return "load end[url=" + log_url(url) + "]";
}

std::string load_error_log_line(int code, const std::string& url) {
  return "load error happen!~ [err_code=" + std::to_string(code) + "] [url=" + log_url(url) + "]";
}

std::string navigate_log_line(const std::string& name, const std::string& url) {
  return "browser[=" + name + "] naviget to [" + log_url(url) + "]";
}

std::string load_failed_log_line(const std::string& url) {
  return "load url[=" + log_url(url) + "] failed. browser not existed";
}

std::string script_log_line(const std::string& script) {
  return "excute_js:" + logger::masked_cut(script, log_text_limit, "...");
}

std::string page_function_log_line(const std::string& function, const std::vector<std::string>& args) {
  // Each value is masked as the text it is (a JSON text keeps its own escapes) before it is
  // written as a script literal, whose escapes would hide a value's end from the mask.
  std::vector<std::string> masked;
  for (const auto& arg : args) masked.push_back(logger::masked_text(arg));
  // The joined script is cut as a whole, so many short arguments together still stay within the
  // limit of one log line.
  return script_log_line(bridge::build_call_script(function, masked));
}

std::vector<std::string> cors_patterns(const std::vector<std::string>& origins) {
  std::vector<std::string> patterns;
  for (const auto& entry : origins) {
    const std::string origin = bridge::url_origin(entry);
    if (origin.empty()) continue;
    // Without the port: WebKit compares scheme and host.
    const auto scheme_end = origin.find("://") + 3;
    std::string host = origin.substr(scheme_end);
    const auto bracket = host.rfind(']');
    const auto colon = host.rfind(':');
    // A colon before the closing bracket belongs to an IPv6 address: "[::1]:8080" loses its port,
    // while "[::1]" stays whole.
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) host.erase(colon);
    std::string pattern = origin.substr(0, scheme_end) + host + "/*";
    if (std::find(patterns.begin(), patterns.end(), pattern) == patterns.end()) patterns.push_back(pattern);
  }
  return patterns;
}

}  // namespace tovik::cef

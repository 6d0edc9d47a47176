// The arithmetic of the page windows, free of any window: dragging a frameless window by a
// strip or zone of its own, the main window's border hit test and where a pop window opens in
// the work area. Rectangles are screen rectangles as (left, top, right, bottom).
#pragma once

#include <string>

namespace tovik {

struct screen_rect_t {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool operator==(const screen_rect_t& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
  bool operator!=(const screen_rect_t& o) const { return !(*this == o); }
};

// Mouse messages as the page windows receive them (their numbers are those of the window layer).
namespace mouse {
constexpr unsigned first = 0x200;
constexpr unsigned move = 0x200;
constexpr unsigned left_down = 0x201;
constexpr unsigned left_up = 0x202;
constexpr unsigned right_down = 0x204;
constexpr unsigned right_up = 0x205;
constexpr unsigned last = 0x20E;
inline bool is_mouse(unsigned message) {
  return message >= first && message <= last;
}
}  // namespace mouse

// What one mouse message did to a drag.
struct drag_step_t {
  bool consumed = false;  // the message goes no further
  bool move = false;      // the window moves to (left, top), keeping its size
  int left = 0;
  int top = 0;
};

// The drag strip along a page window's top edge: the page window base's is 80 pixels high,
// glimmet's 35; neither takes the 35 pixels at the right end.
constexpr int page_drag_strip_height = 80;
constexpr int drag_strip_right_end = 35;

// The one drag of the page windows: a frameless window dragged by the screen points of mouse
// messages, its own or the copies of its page's. Where a left press may start it is the
// caller's rule (strip or zone, below).
class window_drag_t {
 public:
  // A press in the strip of the given height starts a drag: every move, left press and release
  // and the right button's messages are consumed; other messages are not.
  drag_step_t strip_step(unsigned message, int x, int y, const screen_rect_t& window,
                         int strip_height = page_drag_strip_height);
  // The pop window's rule: with dragging switched off nothing is consumed; otherwise as above.
  drag_step_t zone_step(unsigned message, int x, int y, const screen_rect_t& window,
                        const screen_rect_t& zone);

  bool dragging() const { return m_dragging; }
  void stop() { m_dragging = false; }

  bool enabled() const { return m_enabled; }
  void set_enabled(bool enabled) {
    m_enabled = enabled;
    if (!enabled) m_dragging = false;
  }

 private:
  drag_step_t step(unsigned message, int x, int y, const screen_rect_t& window, bool press_starts);

  bool m_dragging = false;
  bool m_enabled = true;
  int m_x = 0;
  int m_y = 0;
};

// A drag strip: the top `strip_height` pixels without the right-most 35, borders excluded (all
// comparisons strict).
bool in_drag_strip(int x, int y, const screen_rect_t& window, int strip_height = page_drag_strip_height);
// A pop window's drag zone, relative to the window's top-left corner; `zone.right` and
// `zone.bottom` are edges, not sizes (comparisons strict).
bool in_drag_zone(int x, int y, const screen_rect_t& window, const screen_rect_t& zone);

// The main window's border hit test at a screen point, first match wins.
enum class border_hit_t { left, right, top, bottom, top_left, top_right, bottom_left, bottom_right, client };
border_hit_t main_window_hit_test(int x, int y, const screen_rect_t& window);

// Where a pop window of width × height opens in the work area for a location name
// ("right_bottom", "right_top", "left_bottom", "left_top"; anything else centres it). Exact,
// case-sensitive names. "right_bottom" and "left_top" use the work area's edges;
// "right_top", "left_bottom" and the centred default its width and height only.
screen_rect_t pop_window_rect(const std::string& location, int width, int height,
                              const screen_rect_t& work_area);

}  // namespace tovik

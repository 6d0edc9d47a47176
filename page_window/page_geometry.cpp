/*
 * Turns mouse points and rectangles into answers for the page windows: how far a drag moves a
 * window, which border a point touches, where a pop window opens. The strip and zone rules decide
 * whether a press may start a drag, then share one step that remembers the last pointer position
 * between messages. That step moves nothing itself, so the caller must move the window and pass
 * its current rectangle with the next message.
 */
#include "page_window/page_geometry.h"

namespace tovik {

drag_step_t window_drag_t::step(unsigned message, int x, int y, const screen_rect_t& window,
                                bool press_starts) {
  drag_step_t result;
  switch (message) {
    case mouse::move:
      if (m_dragging) {
        // The offset is from the previous message, not from the press: a window at left 100,
        // pressed at x 500, goes to 110 on a move to 510, and 510 becomes the new reference.
        result.move = true;
        result.left = window.left + x - m_x;
        result.top = window.top + y - m_y;
        m_x = x;
        m_y = y;
      }
      result.consumed = true;
      break;
    case mouse::left_down:
      if (press_starts) {
        m_x = x;
        m_y = y;
        m_dragging = true;
      }
      result.consumed = true;
      break;
    case mouse::left_up:
      m_dragging = false;
      result.consumed = true;
      break;
    case mouse::right_down:
    case mouse::right_up:
      result.consumed = true;
      break;
    default:
      break;
  }
  return result;
}

drag_step_t window_drag_t::strip_step(unsigned message, int x, int y, const screen_rect_t& window,
                                      int strip_height) {
  return step(message, x, y, window,
              message == mouse::left_down && in_drag_strip(x, y, window, strip_height));
}

drag_step_t window_drag_t::zone_step(unsigned message, int x, int y, const screen_rect_t& window,
                                     const screen_rect_t& zone) {
  // Bit 0x200 lets the mouse numbers through and turns a key message such as 0x100 away
  // unconsumed.
  if (!(message & 0x200) || !m_enabled) return {};
  return step(message, x, y, window, message == mouse::left_down && in_drag_zone(x, y, window, zone));
}

bool in_drag_strip(int x, int y, const screen_rect_t& window, int strip_height) {
  return window.left < x && x < window.right - drag_strip_right_end && window.top < y &&
         y < window.top + strip_height;
}

bool in_drag_zone(int x, int y, const screen_rect_t& window, const screen_rect_t& zone) {
  return window.left + zone.left < x && x < window.left + zone.right && window.top + zone.top < y &&
         y < window.top + zone.bottom;
}

border_hit_t main_window_hit_test(int x, int y, const screen_rect_t& r) {
  // Edges are tested before corners, so a corner needs both distances to be 3 to 5 pixels: (left +
  // 1, top + 1) gives left, (left + 4, top + 4) gives top_left.
  if (x <= r.left + 2) return border_hit_t::left;
  if (x >= r.right - 2) return border_hit_t::right;
  if (y <= r.top + 2) return border_hit_t::top;
  if (y >= r.bottom - 2) return border_hit_t::bottom;
  if (x <= r.left + 5 && y <= r.top + 5) return border_hit_t::top_left;
  if (x >= r.right - 5 && y <= r.top + 5) return border_hit_t::top_right;
  if (x <= r.left + 5 && y >= r.bottom - 5) return border_hit_t::bottom_left;
  if (x >= r.right - 5 && y >= r.bottom - 5) return border_hit_t::bottom_right;
  return border_hit_t::client;
}

screen_rect_t pop_window_rect(const std::string& location, int w, int h, const screen_rect_t& a) {
  if (location == "right_bottom") return {a.right - w, a.bottom - h, a.right, a.bottom};
  if (location == "right_top") return {a.width() - w, a.top, a.width(), a.top + h};
  if (location == "left_bottom") return {a.left, a.height() - h, a.left + w, a.height()};
  if (location == "left_top") return {a.left, a.top, a.left + w, a.top + h};
  // A 400 by 300 window in a 1920 by 1040 area opens at (760, 370).
  const int left = (a.width() - w) / 2;
  const int top = (a.height() - h) / 2;
  return {left, top, left + w, top + h};
}

}  // namespace tovik

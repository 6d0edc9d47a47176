#include "glimmet/drag_strip.h"

namespace tovik::glimmet {

drag_outcome_t drag_strip_t::on_mouse(unsigned message, platform::point_t p, const platform::rect_t& window) {
  namespace msg = platform::msg;
  drag_outcome_t out;
  const int left = window.x;
  const int top = window.y;
  const int right = window.x + window.width;
  switch (message) {
    case msg::left_down:
      out.consumed = true;
      if (left < p.x && p.x < right - k_right_end && top < p.y && p.y < top + k_strip_height) {
        m_dragging = true;
        m_anchor = p;
      }
      return out;
    case msg::mouse_move:
      out.consumed = true;
      if (m_dragging) {
        out.move = true;
        out.x = window.x + (p.x - m_anchor.x);
        out.y = window.y + (p.y - m_anchor.y);
        m_anchor = p;
      }
      return out;
    case msg::left_up:
      out.consumed = true;
      m_dragging = false;
      return out;
    case msg::right_down:
    case msg::right_up:
      out.consumed = true;
      return out;
    default:
      return out;
  }
}

}  // namespace tovik::glimmet

/*
 * Turns the window's origin and size into the edge coordinates the shared drag state expects, and
 * repackages its step as the outcome the window acts on.
 */
#include "glimmet/drag_strip.h"

namespace tovik::glimmet {

drag_outcome_t drag_strip_t::on_mouse(unsigned message, platform::point_t p, const platform::rect_t& window) {
  const screen_rect_t rect{window.x, window.y, window.x + window.width, window.y + window.height};
  const drag_step_t step = m_drag.strip_step(message, p.x, p.y, rect, k_strip_height);
  drag_outcome_t out;
  out.consumed = step.consumed;
  out.move = step.move;
  out.x = step.left;
  out.y = step.top;
  return out;
}

}  // namespace tovik::glimmet

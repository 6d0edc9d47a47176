// The drag strip of glimmet's window: a press in the strip along the window's top edge (35
// pixels high, without the 35 pixels at its right end) starts a drag, every move while the
// button is held moves the window by as much as the pointer moved, and the release ends it.
// Left and right button presses and releases and pointer moves on the window itself are
// all taken by the strip, whether or not they start or continue a drag. It is the page
// windows' one drag (window_drag_t) with glimmet's strip.
#pragma once

#include "page_window/page_geometry.h"
#include "platform/window.h"

namespace tovik::glimmet {

struct drag_outcome_t {
  bool consumed = false;  // the message is the strip's; the frame does not see it
  bool move = false;      // move the window's top-left corner to (x, y)
  int x = 0;
  int y = 0;
};

class drag_strip_t {
 public:
  static constexpr int k_strip_height = 35;
  static constexpr int k_right_end = drag_strip_right_end;

  // One mouse message of the window (platform::msg), with the pointer and the window's
  // rectangle in screen coordinates.
  drag_outcome_t on_mouse(unsigned message, platform::point_t screen, const platform::rect_t& window);
  bool dragging() const { return m_drag.dragging(); }

 private:
  window_drag_t m_drag;
};

}  // namespace tovik::glimmet

/*
 * Turns the size of the work area under the pointer into the centred box that the console's
 * windows share.
 */
#include "console/windows/layout_box.h"

#include <algorithm>

#include "platform/window.h"

namespace tovik {

console_rect_t console_box_for(int work_width, int work_height) {
  console_rect_t box;
  box.left = std::max(0, (work_width - k_console_box_width) / 2);
  box.top = std::max(0, (work_height - k_console_box_height) / 2);
  int width = k_console_box_width;
  int height = k_console_box_height;
  if (work_width < k_console_box_width) {
    width = work_width;
    // Multiplying first keeps the proportion in integers, rounded down: a work width of 1000 gives
    // 1000 * 691 / 1200 = 575.
    height = work_width * k_console_box_height / k_console_box_width;
  }
  box.right = box.left + width;
  box.bottom = box.top + height;
  return box;
}

console_rect_t get_console_rect() {
  const platform::rect_t area = platform::work_area_at(platform::cursor_position());
  return console_box_for(area.width, area.height);
}

}  // namespace tovik

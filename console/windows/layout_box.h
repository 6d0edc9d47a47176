// The layout box: the one rectangle of the screen in which the console places its windows
// (logon window, relogon window, account dialog, main window). It is 1200 × 691 centred on a
// work area at least 1200 wide; on a narrower one it is as wide as the work area and keeps
// the 1200 : 691 proportion. The box is centred by the work area's size only: the work area's
// own left and top are not added.
#pragma once

#include "page_window/page_geometry.h"

namespace tovik {

// A screen rectangle as (left, top, right, bottom), like the page windows'.
using console_rect_t = screen_rect_t;

inline constexpr int k_console_box_width = 1200;
inline constexpr int k_console_box_height = 691;

// The box for a work area of the given size.
console_rect_t console_box_for(int work_width, int work_height);

// The box for the work area of the screen (of the monitor under the pointer). UI thread.
console_rect_t get_console_rect();

}  // namespace tovik

// Icons in the desktop's notification area (the tray). An icon belongs to a window: pointer
// events on the icon reach that window's handler as its chosen message, with the icon's id in
// wparam and the kind of event in lparam (msg::left_down, msg::left_up, msg::left_double,
// msg::right_down, msg::right_up). UI thread only.
#pragma once

#include <string>

#include "platform/window.h"

namespace tovik::platform {

using tray_id_t = unsigned;
constexpr tray_id_t no_tray_icon = 0;

// `image` is an ARGB image surface of the drawing library (UIImage::NativeSurface); it is
// copied. no_tray_icon when the icon cannot be made.
tray_id_t add_tray_icon(window_id_t notify_window, unsigned message, const void* image,
                        const std::string& tooltip);
bool set_tray_image(tray_id_t id, const void* image);
bool set_tray_tooltip(tray_id_t id, const std::string& tooltip);
bool remove_tray_icon(tray_id_t id);
// Whether a notification area shows the icon now (there is none without a tray host).
bool tray_icon_embedded(tray_id_t id);
// The icon's rectangle on the screen; empty while it is not shown.
rect_t tray_icon_rect(tray_id_t id);
// The rectangle of this program's tray icon under a screen point (left and top edges
// inside, right and bottom edges outside); all zero when none of its icons lies there.
rect_t tray_button_rect_at(int x, int y);

}  // namespace tovik::platform

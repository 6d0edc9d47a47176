// The console's own pictures, carried inside the program (drawn at build time by
// console/pages/res/make_pictures.py): the icons of a connected and a disconnected console and the
// loading overlay's picture.
#pragma once

#include <memory>

#include "ui/image.h"

namespace tovik {

// Icon resources, as the main window names them.
inline constexpr int k_icon_connected = 128;
inline constexpr int k_icon_disconnected = 130;

// Registers the loading overlay's picture as resource 132 of type "GIF" (what
// UILoadResourceImage decodes) and the icons under their ids with type "ICON". Idempotent.
void register_console_pictures();
// The icon of that id (k_icon_connected or k_icon_disconnected); null for another id.
std::unique_ptr<UIImage> load_console_icon(int id);

}  // namespace tovik

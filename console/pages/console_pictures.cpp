/*
 * Hands the built-in pictures to the UI library in two ways: registered as resources by number and
 * type, or decoded from PNG into a new image for a window or tray icon.
 */
#include "console/pages/console_pictures.h"

#include <cstddef>
#include <cstdint>

#include "ui/controls/resource_image.h"

namespace tovik {
namespace pictures {
// Declared without a length, so sizeof cannot measure the arrays; the size constants beside them
// must match.
extern const unsigned char connected_icon[];
extern const std::size_t connected_icon_size;
extern const unsigned char disconnected_icon[];
extern const std::size_t disconnected_icon_size;
extern const unsigned char loading_picture[];
extern const std::size_t loading_picture_size;
}  // namespace pictures

void register_console_pictures() {
  UIRegisterResource(k_icon_connected, "ICON", pictures::connected_icon, pictures::connected_icon_size);
  UIRegisterResource(k_icon_disconnected, "ICON", pictures::disconnected_icon,
                     pictures::disconnected_icon_size);
  UIRegisterResource(132, "GIF", pictures::loading_picture, pictures::loading_picture_size);
}

// The caller owns the image and must allow for null.
std::unique_ptr<UIImage> load_console_icon(int id) {
  if (id == k_icon_connected)
    return UIImage::FromPng(pictures::connected_icon, pictures::connected_icon_size);
  if (id == k_icon_disconnected)
    return UIImage::FromPng(pictures::disconnected_icon, pictures::disconnected_icon_size);
  return nullptr;
}

}  // namespace tovik

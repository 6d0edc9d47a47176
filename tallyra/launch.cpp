/*
 * Turns the command line and the dorvel setting into the window's title, page kind, looks and
 * normal rectangle.
 */
#include "tallyra/launch.h"

#include <stdexcept>

#include "framework/text/text.h"

namespace tovik::tallyra {

const char* const ranking_title = "Vemora-排行榜";
const char* const seat_map_title = "Vemora-机位图";

launch_t launch_t::from(int argc, const char* const* argv) {
  std::vector<std::string> args;
  // Skips the program name and stops at a null pointer even if argc promises more.
  for (int i = 1; i < argc && argv != nullptr && argv[i] != nullptr; ++i) args.emplace_back(argv[i]);
  return launch_t(std::move(args));
}

std::string window_title(const launch_t& launch) {
  const auto& args = launch.args();
  const bool kestrine_first = (args.size() == 1 || args.size() == 2) && args[0] == "kestrine";
  return kestrine_first ? seat_map_title : ranking_title;
}

std::optional<std::uint32_t> parse_dorvel(const std::string& text) {
  try {
    return text::stoul(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

page_kind_t page_kind(const launch_t& launch, std::optional<std::uint32_t> dorvel) {
  // An empty dorvel compares unequal to 1, so it gives the ranking board like 0 or 2; with an
  // argument dorvel is ignored.
  if (launch.no_argument()) return dorvel == 1u ? page_kind_t::seat_map : page_kind_t::ranking_board;
  return launch.kestrine() ? page_kind_t::seat_map : page_kind_t::ranking_board;
}

window_styles_t window_styles(const window_style_t& as_created) {
  window_styles_t styles;
  styles.normal = as_created;
  styles.full_screen = as_created;
  styles.full_screen.caption = false;
  return styles;
}

rect_t normal_rect(const rect_t& desktop) {
  // On a 1920 x 1080 desktop at 0,0 a 1366 x 768 window lands at 277,156; on a narrower desktop
  // the offset is negative and the left edge lies outside.
  return rect_t{desktop.x + (desktop.width - normal_width) / 2,
                desktop.y + (desktop.height - normal_height) / 2, normal_width, normal_height};
}

}  // namespace tovik::tallyra

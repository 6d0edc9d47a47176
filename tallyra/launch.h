// How tallyra was started and what follows from it: the mode of the command line, the
// window's title, look and size, and which page it shows. Pure functions; no state.
//
//   (no argument)      full screen; the seat map when [config] dorvel is 1, else the ranking board
//   client             a normal 1360 x 768 window with the ranking board, no self-update
//   kestrine           full screen with the seat map
//   auto_update <pid>  the update executor only
//   anything else      full screen with the ranking board
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovik::tallyra {

// The program's arguments after its path, compared exactly (letter case included).
class launch_t {
 public:
  launch_t() = default;
  explicit launch_t(std::vector<std::string> args) : m_args(std::move(args)) {}
  static launch_t from(int argc, const char* const* argv);

  const std::vector<std::string>& args() const { return m_args; }
  bool no_argument() const { return m_args.empty(); }
  // Exactly one argument, "client": a normal window and no display-file update.
  bool client() const { return is_only("client"); }
  // Exactly one argument, "kestrine": the seat map.
  bool kestrine() const { return is_only("kestrine"); }
  // "auto_update" and a process id: the update executor.
  bool executor() const { return m_args.size() == 2 && m_args[0] == "auto_update"; }
  // Every mode but "client" keeps the display files current.
  bool updates_files() const { return !client(); }

 private:
  bool is_only(const char* word) const { return m_args.size() == 1 && m_args[0] == word; }
  std::vector<std::string> m_args;
};

enum class page_kind_t { ranking_board, seat_map };

// The window titles (UTF-8).
extern const char* const ranking_title;
extern const char* const seat_map_title;

// The seat-map title when "kestrine" comes first with one or two arguments; the ranking
// title otherwise (also for the seat map chosen by the dorvel setting).
std::string window_title(const launch_t& launch);

// Every mode but "client" starts full screen.
inline bool starts_full_screen(const launch_t& launch) {
  return !launch.client();
}

// The number of a [config] dorvel text, read the way the setting was always read (leading
// blanks and a sign accepted, trailing characters ignored); nothing when it holds no number.
std::optional<std::uint32_t> parse_dorvel(const std::string& text);

// Which page the window shows. dorvel: the [config] dorvel number, consulted only without
// arguments (nothing counts as "not 1").
page_kind_t page_kind(const launch_t& launch, std::optional<std::uint32_t> dorvel);

// The big_screen value of the ranking board: 0 in "client" mode, 1 otherwise.
inline bool big_screen(const launch_t& launch) {
  return !launch.client();
}

// Window look ----------------------------------------------------------------------------------

// What frames the window. The display window maps it onto its toolkit.
struct window_style_t {
  bool caption = true;      // title bar and sizing border
  bool system_menu = true;  // the window menu (move, close, About)
  bool minimize_box = false;
  bool maximize_box = true;
  bool operator==(const window_style_t& o) const {
    return caption == o.caption && system_menu == o.system_menu && minimize_box == o.minimize_box &&
           maximize_box == o.maximize_box;
  }
  bool operator!=(const window_style_t& o) const { return !(*this == o); }
};

// The look of the two window states.
struct window_styles_t {
  window_style_t normal;       // as created
  window_style_t full_screen;  // no caption or border; menu and boxes kept
};

// The window as created: caption, window menu and maximise box.
constexpr window_style_t created_style{};

// Both looks from the look as created. Computed in every mode, "client" included, so that a
// window started normal has a full-screen look to switch to.
window_styles_t window_styles(const window_style_t& as_created = created_style);

struct rect_t {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const rect_t& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height;
  }
};

// The "client" window's size (its position is kept).
constexpr int client_width = 1360;
constexpr int client_height = 768;
// The normal window after leaving full screen, centred on the desktop.
constexpr int normal_width = 1366;
constexpr int normal_height = 768;

// 1366 x 768 centred on the desktop rectangle (offsets rounded toward zero).
rect_t normal_rect(const rect_t& desktop);

}  // namespace tovik::tallyra

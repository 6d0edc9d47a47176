// Modes, titles, pages and addresses of tallyra, as pure functions.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tallyra/launch.h"
#include "tallyra/page.h"

namespace {

using namespace tovik::tallyra;

// Each case goes through launch_t::from as a real command line would, and the six answers are then
// checked together. Words match only in exact case and with the exact argument count: "client"
// alone gives a window, while "Client" or "client" "x" falls back to the full-screen ranking
// board.
TEST(tallyra_launch, each_command_line_gives_its_mode_title_and_page) {
  const std::string ranking = "Vemora-排行榜";
  const std::string seat_map = "Vemora-机位图";
  struct {
    std::vector<std::string> args;
    // Only page_kind receives this value; nullopt means there is no number to go by. The value 1
    // selects the seat map only when there are no arguments; 0 and 2 leave the ranking board.
    std::optional<std::uint32_t> dorvel;
    bool full_screen;
    // The title follows the arguments alone, so it can differ from the page: no arguments with
    // dorvel 1 shows the seat map under the ranking title, and "kestrine" "x" does the reverse.
    std::string title;
    page_kind_t page;
    bool big_screen;
    bool updates;
    bool executor;
  } cases[] = {
      {{}, std::nullopt, true, ranking, page_kind_t::ranking_board, true, true, false},
      {{}, 0u, true, ranking, page_kind_t::ranking_board, true, true, false},
      {{}, 1u, true, ranking, page_kind_t::seat_map, true, true, false},
      {{}, 2u, true, ranking, page_kind_t::ranking_board, true, true, false},
      {{"client"}, 1u, false, ranking, page_kind_t::ranking_board, false, false, false},
      {{"Client"}, 1u, true, ranking, page_kind_t::ranking_board, true, true, false},
      {{"kestrine"}, std::nullopt, true, seat_map, page_kind_t::seat_map, true, true, false},
      {{"kestrine", "x"}, 1u, true, seat_map, page_kind_t::ranking_board, true, true, false},
      {{"kestrine", "x", "y"}, 1u, true, ranking, page_kind_t::ranking_board, true, true, false},
      {{"client", "x"}, 1u, true, ranking, page_kind_t::ranking_board, true, true, false},
      {{"other"}, 1u, true, ranking, page_kind_t::ranking_board, true, true, false},
      {{"auto_update", "1234"}, std::nullopt, true, ranking, page_kind_t::ranking_board, true, true, true},
      {{"auto_update"}, std::nullopt, true, ranking, page_kind_t::ranking_board, true, true, false},
  };
  for (const auto& c : cases) {
    // The program name takes index 0, so a case without arguments still has a count of 1. No null
    // pointer ends the array; the count is its only bound.
    std::vector<const char*> argv{"tallyra"};
    // The pointers borrow the strings of the case, so the loop must take them by reference; a copy
    // would die at the end of each pass and leave them dangling.
    for (const auto& a : c.args) argv.push_back(a.c_str());
    const launch_t launch = launch_t::from(static_cast<int>(argv.size()), argv.data());
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "]";
    // The four cases without arguments all have an empty trace, as dorvel is not part of it.
    SCOPED_TRACE(shown);
    EXPECT_EQ(starts_full_screen(launch), c.full_screen);
    EXPECT_EQ(window_title(launch), c.title);
    EXPECT_EQ(page_kind(launch, c.dorvel), c.page);
    EXPECT_EQ(big_screen(launch), c.big_screen);
    EXPECT_EQ(launch.updates_files(), c.updates);
    EXPECT_EQ(launch.executor(), c.executor);
  }
}

// Leading blanks, leading zeros and trailing text are accepted, unlike in parse_web_port.
// 99999999999 exceeds 32 bits and gives none instead of a wrapped number.
TEST(tallyra_launch, dorvel_reads_as_the_setting_always_did_and_a_text_without_a_number_is_none) {
  EXPECT_EQ(parse_dorvel("1"), 1u);
  EXPECT_EQ(parse_dorvel(" 01"), 1u);
  EXPECT_EQ(parse_dorvel("1abc"), 1u);
  EXPECT_EQ(parse_dorvel("0"), 0u);
  EXPECT_EQ(parse_dorvel(""), std::nullopt);
  EXPECT_EQ(parse_dorvel("abc"), std::nullopt);
  EXPECT_EQ(parse_dorvel("99999999999"), std::nullopt);
  const launch_t none;
  EXPECT_EQ(page_kind(none, parse_dorvel("abc")), page_kind_t::ranking_board);
}

TEST(tallyra_launch, every_mode_has_a_full_screen_look_without_caption_and_normal_is_centred) {
  const window_styles_t styles = window_styles();
  EXPECT_TRUE(styles.normal.caption);
  EXPECT_FALSE(styles.full_screen.caption);
  EXPECT_EQ(styles.full_screen.system_menu, styles.normal.system_menu);
  EXPECT_EQ(styles.full_screen.maximize_box, styles.normal.maximize_box);
  // Half the spare space goes on each side: (1920 - 1366) / 2 = 277 and (1080 - 768) / 2 = 156.
  EXPECT_EQ(normal_rect({0, 0, 1920, 1080}), (rect_t{277, 156, 1366, 768}));
  EXPECT_EQ(normal_rect({0, 0, 1366, 768}), (rect_t{0, 0, 1366, 768}));
  // One spare pixel halves to 0, so the window stays at the desktop's own origin.
  EXPECT_EQ(normal_rect({100, 50, 1367, 769}), (rect_t{100, 50, 1366, 768}));
  // A smaller desktop does not shrink the window; the offsets turn negative: (1280 - 1366) / 2 =
  // -43.
  EXPECT_EQ(normal_rect({0, 0, 1280, 720}), (rect_t{-43, -24, 1366, 768}));
}

TEST(tallyra_page, query_values_are_percent_encoded) {
  struct {
    // Held as std::string because one case contains a zero byte, which would end a C string.
    // Encoding works on UTF-8 bytes, so one Chinese character becomes three escapes.
    std::string value;
    std::string encoded;
  } cases[] = {
      {"abcXYZ019-._~", "abcXYZ019-._~"},
      {"a&b=c", "a%26b%3Dc"},
      {"x y#z?w/v+u%", "x%20y%23z%3Fw%2Fv%2Bu%25"},
      {"127.0.0.1:8080", "127.0.0.1:8080"},
      {"[::1]:80", "%5B::1%5D:80"},
      {"'\"<>\\\n", "%27%22%3C%3E%5C%0A"},
      {"令牌", "%E4%BB%A4%E7%89%8C"},
      {std::string("\0\xff", 2), "%00%FF"},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_encode(c.value), c.encoded) << c.value;
}

TEST(tallyra_page, the_web_port_must_be_a_number_from_1_to_65535) {
  struct {
    const char* text;
    // Out-of-range numbers must be refused before narrowing to 16 bits, where 70000 would become
    // 4464.
    std::optional<std::uint16_t> port;
  } cases[] = {
      {"8080", 8080},          {"1", 1},
      {"65535", 65535},        {" 80 ", 80},
      {"0", std::nullopt},     {"65536", std::nullopt},
      {"70000", std::nullopt}, {"", std::nullopt},
      {"   ", std::nullopt},   {"abc", std::nullopt},
      {"80abc", std::nullopt}, {"-80", std::nullopt},
      {"+80", std::nullopt},   {"0x50", std::nullopt},
      {"000080", 80},          {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_web_port(c.text), c.port) << "[" << c.text << "]";
}

TEST(tallyra_page, page_addresses_of_the_ranking_board_and_the_seat_map) {
  // Unencoded, the & in this token would start a new parameter and the # would cut off the rest of
  // the query.
  const venue_t venue{4711, "t&k=v #1"};
  EXPECT_EQ(page_url(page_kind_t::ranking_board, "10.1.2.3", 8080, venue, true),
            "http://10.1.2.3:8080/html/rank/index.html?big_screen=1");
  EXPECT_EQ(page_url(page_kind_t::ranking_board, "10.1.2.3", 8080, venue, false),
            "http://10.1.2.3:8080/html/rank/index.html?big_screen=0");
  EXPECT_EQ(page_url(page_kind_t::seat_map, "10.1.2.3", 8080, venue, true),
            "http://10.1.2.3:8080/html/dorvel/view.html?netbar_id=4711&netbar_token=t%26k%3Dv%20%231"
            "&ipconfig=10.1.2.3:8080");
  // An IPv6 host needs brackets to keep its colons apart from the port; inside the query those
  // brackets are escaped. An empty venue still sends both of its parameters.
  EXPECT_EQ(page_url(page_kind_t::seat_map, "::1", 80, venue_t{}, true),
            "http://[::1]:80/html/dorvel/view.html?netbar_id=0&netbar_token=&ipconfig=%5B::1%5D:80");
  EXPECT_EQ(web_base("10.1.2.3", 8080), "http://10.1.2.3:8080/");
  EXPECT_EQ(web_base("fe80::2", 81), "http://[fe80::2]:81/");
}

}  // namespace

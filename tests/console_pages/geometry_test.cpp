// The page windows' arithmetic: drag strip and drag zone, the main window's border hit test,
// where pop windows open, and the addresses pages may have opened.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/pages/launcher.h"
#include "console/pages/page_interfaces.h"
#include "page_window/page_geometry.h"

using namespace tovik;

namespace {

// A press at a screen point and whether it has to start a drag. The strip test and the pop window
// test both use it.
struct press_t {
  int x, y;
  bool starts;
};

}  // namespace

TEST(PageWindowDrag, TheStripIsTheTopEightyPixelsWithoutTheRightmostThirtyFive) {
  const screen_rect_t window{100, 100, 1300, 791};
  // With this window the strip ends at y = 100 + 80 = 180 and x = 1300 - 35 = 1265. Those limits
  // and the window's own left and top edges lie outside it: 101,101 and 1264,179 start a drag,
  // while 100,130, 200,100, 200,180 and 1265,130 do not.
  const press_t presses[] = {
      {200, 130, true},  {1270, 130, false}, {200, 180, false},  {100, 130, false},
      {200, 100, false}, {1264, 179, true},  {1265, 130, false}, {101, 101, true},
  };
  for (const press_t& p : presses) {
    // A new object for each press, so a drag begun by one press cannot be mistaken for the next
    // one's.
    window_drag_t drag;
    const drag_step_t step = drag.strip_step(mouse::left_down, p.x, p.y, window);
    EXPECT_TRUE(step.consumed) << p.x << "," << p.y;  // consumed whether or not it starts a drag
    EXPECT_EQ(drag.dragging(), p.starts) << p.x << "," << p.y;
  }
}

TEST(PageWindowDrag, MovesFollowTheCursorFromTheLastStepAndAReleaseEndsTheDrag) {
  window_drag_t drag;
  screen_rect_t window{100, 100, 1300, 791};
  drag.strip_step(mouse::left_down, 200, 130, window);
  drag_step_t step = drag.strip_step(mouse::move, 210, 135, window);
  ASSERT_TRUE(step.move);
  EXPECT_EQ(step.left, 110);
  EXPECT_EQ(step.top, 105);
  // The step only returns the new corner, so the test moves the rectangle itself. The next move is
  // then 205 - 210 = -5 and 140 - 135 = +5, which gives 105,110. Measured from the press at
  // 200,130 it would give 115,115.
  window = {110, 105, 1310, 796};
  step = drag.strip_step(mouse::move, 205, 140, window);
  EXPECT_EQ(step.left, 105);
  EXPECT_EQ(step.top, 110);

  // A release anywhere ends it; later moves are consumed but move nothing.
  step = drag.strip_step(mouse::left_up, 5, 5, window);
  EXPECT_TRUE(step.consumed);
  EXPECT_FALSE(drag.dragging());
  step = drag.strip_step(mouse::move, 400, 400, window);
  EXPECT_TRUE(step.consumed);
  EXPECT_FALSE(step.move);

  // Right-button messages are consumed, the wheel and double clicks are not.
  EXPECT_TRUE(drag.strip_step(mouse::right_down, 200, 130, window).consumed);
  EXPECT_TRUE(drag.strip_step(mouse::right_up, 200, 130, window).consumed);
  EXPECT_FALSE(drag.strip_step(0x203, 200, 130, window).consumed);
  EXPECT_FALSE(drag.strip_step(0x20A, 200, 130, window).consumed);
}

TEST(PageWindowDrag, APopWindowDragsOnlyInItsZoneAndOnlyWhenSwitchedOn) {
  const screen_rect_t window{1620, 840, 1920, 1040};
  // The zone is relative to the window's corner, so on the screen it spans x 1620 to 1920 and y
  // 840 to 870. Points on those limits are outside: 1919,869 starts a drag, 1700,870 and 1920,850
  // do not.
  const screen_rect_t zone{0, 0, 300, 30};
  window_drag_t drag;
  // While dragging is off even a press inside the zone is not consumed. When it is on, a press
  // outside the zone is consumed but starts nothing.
  drag.set_enabled(false);
  EXPECT_FALSE(drag.zone_step(mouse::left_down, 1700, 850, window, zone).consumed);
  EXPECT_FALSE(drag.dragging());

  drag.set_enabled(true);
  const press_t presses[] = {{1621, 841, true},  {1919, 869, true},  {1700, 870, false},
                             {1620, 850, false}, {1920, 850, false}, {1700, 840, false}};
  for (const press_t& p : presses) {
    // Ends the drag a previous press may have started, because one object serves all the presses
    // here.
    drag.stop();
    EXPECT_TRUE(drag.zone_step(mouse::left_down, p.x, p.y, window, zone).consumed);
    EXPECT_EQ(drag.dragging(), p.starts) << p.x << "," << p.y;
  }
  // Messages without the mouse bit are never the drag's.
  EXPECT_FALSE(drag.zone_step(0x100, 1700, 850, window, zone).consumed);
  // Switching dragging off ends a drag in progress.
  drag.zone_step(mouse::left_down, 1700, 850, window, zone);
  drag.set_enabled(false);
  EXPECT_FALSE(drag.dragging());
}

TEST(MainWindowHitTest, BordersThenCornersThenClient) {
  // Two pixels from an edge is still border, but 106,103 is three from the top and already client.
  // The corners reach further in: 105,105 is five pixels from both edges and gives top_left.
  // Borders are decided first, so 102,102 is left and not a corner.
  const screen_rect_t r{100, 100, 1300, 791};
  const struct {
    int x, y;
    border_hit_t hit;
  } cases[] = {
      {102, 400, border_hit_t::left},          {1298, 400, border_hit_t::right},
      {600, 102, border_hit_t::top},           {600, 789, border_hit_t::bottom},
      {102, 102, border_hit_t::left},          {105, 105, border_hit_t::top_left},
      {1295, 104, border_hit_t::top_right},    {104, 786, border_hit_t::bottom_left},
      {1295, 786, border_hit_t::bottom_right}, {106, 103, border_hit_t::client},
      {600, 400, border_hit_t::client},
  };
  for (const auto& c : cases) EXPECT_EQ(main_window_hit_test(c.x, c.y, r), c.hit) << c.x << "," << c.y;
}

TEST(PopWindowPlace, CornersOfTheWorkAreaAndTheCentre) {
  const screen_rect_t full{0, 0, 1920, 1040};
  // The size is taken off the far edges: 1920 - 300 = 1620 and 1040 - 200 = 840.
  EXPECT_EQ(pop_window_rect("right_bottom", 300, 200, full), (screen_rect_t{1620, 840, 1920, 1040}));
  EXPECT_EQ(pop_window_rect("right_top", 300, 200, full), (screen_rect_t{1620, 0, 1920, 200}));
  // Centring halves the space left over: (1920 - 300) / 2 = 810 and (1040 - 200) / 2 = 420. Names
  // are case-sensitive, and one that is not known is centred too, as the next line shows.
  EXPECT_EQ(pop_window_rect("middle", 300, 200, full), (screen_rect_t{810, 420, 1110, 620}));
  EXPECT_EQ(pop_window_rect("Right_Bottom", 300, 200, full), (screen_rect_t{810, 420, 1110, 620}));
  // A panel along the top: the left corners use the work area's top, or its height only.
  const screen_rect_t below_panel{0, 40, 1920, 1080};
  // The area is 1040 high, so the top is 1040 - 200 = 840. The right corner below counts from the
  // bottom edge instead: 1080 - 200 = 880.
  EXPECT_EQ(pop_window_rect("left_bottom", 300, 200, below_panel), (screen_rect_t{0, 840, 300, 1040}));
  EXPECT_EQ(pop_window_rect("left_top", 300, 200, below_panel), (screen_rect_t{0, 40, 300, 240}));
  EXPECT_EQ(pop_window_rect("right_bottom", 300, 200, below_panel), (screen_rect_t{1620, 880, 1920, 1080}));
  // Odd sizes truncate toward zero.
  EXPECT_EQ(pop_window_rect("", 301, 201, full), (screen_rect_t{809, 419, 1110, 620}));
}

TEST(PageAddresses, OpenMainWinStaysOnTheWebServer) {
  const std::string base = "http://10.0.0.5:8080";
  // The path is appended to the base as it stands, so it has to begin with a slash. Without one it
  // would run into the port: "0/x" would make port 80800, and "@evil.example/" would turn the
  // server's address into user information before another host. Such paths give an empty address.
  const struct {
    const char* path;
    const char* url;
  } cases[] = {
      {"/html/console/dist/index.html#/member", "http://10.0.0.5:8080/html/console/dist/index.html#/member"},
      {"/", "http://10.0.0.5:8080/"},
      {"//evil.example/x", "http://10.0.0.5:8080//evil.example/x"},  // a path, on our server
      {"/@evil.example", "http://10.0.0.5:8080/@evil.example"},
      {"", ""},
      {"html/console/dist/index.html", ""},
      {"@evil.example/", ""},
      {".evil.example/", ""},
      {"0/x", ""},
      {"\\\\evil.example/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(main_window_address(base, c.path), c.url) << c.path;
  // Before the web server is known nothing is opened.
  EXPECT_EQ(main_window_address("http://:", "/x"), "");
}

TEST(PageAddresses, OnlyWebAddressesLeaveForTheDesktopBrowser) {
  // The scheme may be in any case, and spaces, quotes and semicolons do not disqualify an address.
  for (const char* url : {"http://example.org/", "https://example.org/a b?c='d'&e=\"f\"",
                          "HTTP://EXAMPLE.org", "http://127.0.0.1:8080/x;y"})
    EXPECT_TRUE(openable_web_address(url)) << url;
  for (const char* url :
       {"file:///etc/passwd", "javascript:alert(1)", "--help", "", "http://", "ftp://example.org/",
        "data:text/html,x", "/usr/bin/xterm", "http:///x", "mailto:a@b"})
    EXPECT_FALSE(openable_web_address(url)) << url;
}

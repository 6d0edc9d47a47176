// The page window's drag strip: where a press starts a drag, how moves move the window, and
// which messages the strip takes from the frame.
#include <gtest/gtest.h>

#include "glimmet/drag_strip.h"

namespace gm = tovik::glimmet;
namespace pf = tovik::platform;
namespace msg = tovik::platform::msg;

namespace {

const pf::rect_t k_window{200, 100, 522, 364};  // right edge at 722

}  // namespace

TEST(GlimmetDragStrip, APressStartsADragOnlyInTheTopStripLeftOfItsRightEnd) {
  const struct {
    int x, y;
    bool drags;
  } cases[] = {
      {722 - 40, 110, true},   // 10 below the top, 40 left of the right edge
      {722 - 20, 110, false},  // 20 left of the right edge: the right end is no strip
      {722 - 35, 110, false}, {722 - 36, 110, true}, {201, 101, true}, {200, 110, false},  // on the left edge
      {300, 100, false},                                                                   // on the top edge
      {300, 134, true},       {300, 135, false},  // the strip is 35 high
      {300, 300, false},      {100, 110, false},  // outside the window
  };
  for (const auto& c : cases) {
    gm::drag_strip_t strip;
    const gm::drag_outcome_t down = strip.on_mouse(msg::left_down, pf::point_t{c.x, c.y}, k_window);
    EXPECT_TRUE(down.consumed);
    EXPECT_FALSE(down.move);
    EXPECT_EQ(strip.dragging(), c.drags) << c.x << "," << c.y;
    const gm::drag_outcome_t move = strip.on_mouse(msg::mouse_move, pf::point_t{c.x + 5, c.y + 7}, k_window);
    EXPECT_TRUE(move.consumed);
    EXPECT_EQ(move.move, c.drags) << c.x << "," << c.y;
  }
}

TEST(GlimmetDragStrip, MovesFollowThePointerUntilTheRelease) {
  gm::drag_strip_t strip;
  pf::rect_t window = k_window;
  strip.on_mouse(msg::left_down, pf::point_t{300, 110}, window);
  // Each move moves the window by the pointer's step since the last one.
  const struct {
    int x, y, wx, wy;
  } steps[] = {{310, 115, 210, 105}, {305, 140, 205, 130}, {-50, 2000, -150, 1990}};
  for (const auto& s : steps) {
    const gm::drag_outcome_t out = strip.on_mouse(msg::mouse_move, pf::point_t{s.x, s.y}, window);
    ASSERT_TRUE(out.move);
    EXPECT_EQ(out.x, s.wx);
    EXPECT_EQ(out.y, s.wy);
    window.x = out.x;
    window.y = out.y;
  }
  EXPECT_TRUE(strip.on_mouse(msg::left_up, pf::point_t{0, 0}, window).consumed);
  EXPECT_FALSE(strip.dragging());
  const gm::drag_outcome_t after = strip.on_mouse(msg::mouse_move, pf::point_t{10, 10}, window);
  EXPECT_TRUE(after.consumed);
  EXPECT_FALSE(after.move);
}

TEST(GlimmetDragStrip, TakesButtonsAndMovesAndLeavesTheRestToTheFrame) {
  gm::drag_strip_t strip;
  for (unsigned m : {msg::right_down, msg::right_up, msg::left_up, msg::mouse_move})
    EXPECT_TRUE(strip.on_mouse(m, pf::point_t{300, 300}, k_window).consumed) << m;
  for (unsigned m : {msg::mouse_wheel, msg::left_double, msg::middle_down, msg::middle_up, msg::mouse_leave})
    EXPECT_FALSE(strip.on_mouse(m, pf::point_t{300, 110}, k_window).consumed) << m;
  EXPECT_FALSE(strip.dragging());
}

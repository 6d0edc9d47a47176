// The pop-up menus: sizes, the item under a point, placement against work areas that do not
// start at (0, 0), the tracking loop on the recording host (choice, a press outside, keys,
// a refused grab, destruction while it runs), the keys items name and the painted highlight.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/ui_controls/fixture.h"
#include "ui/controls/menu.h"
#include "ui/controls/skin_painter.h"

namespace controls_test {
namespace {

// Measures every character as 10 pixels wide, so the expected menu widths can be worked out by
// hand and do not depend on a font.
int32_t Fixed(const std::wstring& text) {
  return static_cast<int32_t>(text.size()) * 10;
}

TEST(MenuModel, SizeGrowsWithLongTextsAndSeparators) {
  UIMenuModel menu(30);
  menu.AddItem(L"ab", 3001);
  menu.AddItem(L"cd", 3002);
  menu.AddItem(L"ef", 3003);
  // Two characters need only 20 pixels, so the minimum width applies: the text margin of 30 plus
  // 90. Three items of 26 give the height of 78.
  EXPECT_EQ(menu.ContentSize(Fixed), (UIRect{0, 0, 120, 78}));
  menu.AddItem(L"0123456789", 1);  // 100 pixels of text: 100 + 30 + 30
  EXPECT_EQ(menu.ContentSize(Fixed).width, 160);

  UIMenuModel pop(35);
  pop.AddItem(L"x", 1116);
  pop.AddSeparator();
  pop.AddItem(L"y", 1008);
  // With a margin of 35 the minimum is 35 + 90 = 125, and a separator adds 3 to the height.
  EXPECT_EQ(pop.ContentSize(Fixed), (UIRect{0, 0, 125, 26 + 3 + 26}));
}

TEST(MenuModel, ItemHitTestIsStrictAndSkipsSeparators) {
  UIMenuModel menu(35);
  menu.AddItem(L"a", 10);
  menu.AddSeparator();
  menu.AddItem(L"b", 20);
  struct Case {
    int32_t y;
    int32_t index;
  };
  // The first item spans 0 to 26, the separator 26 to 29 and the second item 29 to 55. The edges
  // themselves belong to no item, so hits run from 1 to 25 and from 30 to 54. The separator keeps
  // its index, which makes the second item number 2.
  const std::vector<Case> cases = {{0, -1},  {1, 0},  {25, 0}, {26, -1}, {27, -1},  {28, -1},
                                   {29, -1}, {30, 2}, {54, 2}, {55, -1}, {100, -1}, {-5, -1}};
  for (const Case& c : cases) EXPECT_EQ(menu.ItemAt(c.y), c.index) << c.y;
  EXPECT_EQ(menu.ItemTop(2), 29);
}

TEST(MenuModel, KeysWalkTheTextItemsRound) {
  UIMenuModel menu(35);
  EXPECT_EQ(menu.NextTextItem(1), -1);
  menu.AddItem(L"a", 10);
  menu.AddSeparator();
  menu.AddItem(L"b", 20);
  // With nothing highlighted, a step forward gives the first text item and a step back the last.
  EXPECT_EQ(menu.NextTextItem(1), 0);
  EXPECT_EQ(menu.NextTextItem(-1), 2);
  menu.SetHovered(0);
  EXPECT_EQ(menu.NextTextItem(1), 2);
  menu.SetHovered(2);
  EXPECT_EQ(menu.NextTextItem(1), 0);
  // Stepping back from 2 passes over the separator at 1.
  EXPECT_EQ(menu.NextTextItem(-1), 0);
}

TEST(MenuModel, KeyMarksAreDroppedFromTheTextAndNameTheItemsKey) {
  struct Case {
    const wchar_t* text;
    const wchar_t* shown;
    int32_t key_index;
  };
  // key_index counts in the shown text, after the marks are gone: "a&&b &c &d" shows as "a&b c d",
  // where c is at 4. In "&&&x" the first two make a literal ampersand at 0, and the third marks
  // the x at 1.
  const std::vector<Case> cases = {
      {L"open", L"open", -1},
      {L"&Open", L"Open", 0},
      {L"关于 Vemora(&A)...", L"关于 Vemora(A)...", 10},
      {L"this && that", L"this & that", -1},
      {L"a&&b &c &d", L"a&b c d", 4},  // the first mark names the key
      {L"end&", L"end&", -1},          // a mark with nothing after it is shown
      {L"&&&x", L"&x", 1},
  };
  for (const Case& c : cases) {
    UIMenuModel menu(30);
    menu.AddItem(c.text, 1);
    EXPECT_EQ(menu.items()[0].text, c.shown) << c.key_index;
    EXPECT_EQ(menu.items()[0].key_index, c.key_index) << c.key_index;
  }
}

TEST(MenuModel, KeyFindsTheFirstItemItNamesWhateverItsCase) {
  UIMenuModel menu(30);
  menu.AddItem(L"&copy", 1);
  menu.AddSeparator();
  menu.AddItem(L"cut", 2);  // no key: its 'c' names nothing
  menu.AddItem(L"关于(&A)", 3);
  menu.AddItem(L"&9 nine", 4);
  menu.AddItem(L"&also", 5);
  menu.AddItem(L"&中", 6);
  struct Case {
    uint32_t key;
    int32_t index;
  };
  // Keys arrive as upper-case codes, yet 'C' finds "&copy". 'A' gives 3 although item 5 names it
  // too, because the first match wins. The last key is the code of the marked Chinese character,
  // which still names nothing.
  const std::vector<Case> cases = {{'C', 0}, {'A', 3}, {'9', 4}, {'X', -1}, {kUIKeyReturn, -1}, {0x4E2D, -1}};
  for (const Case& c : cases) EXPECT_EQ(menu.ItemForKey(c.key), c.index) << c.key;
}

TEST(MenuPlacement, OpensTowardsTheRoomLeftInTheWorkArea) {
  struct Case {
    const char* name;
    UIPoint at;
    UIRect area;
    UIPoint expected;
  };
  // A menu that would cross the right or bottom edge opens to the other side of the point: 1250 +
  // 120 passes 1280, so x is 1250 - 120 = 1130. The edges come from the area's origin plus its
  // size: for the monitor above, the bottom is -1080 + 1050 = -30, and -100 + 78 = -22 passes it,
  // so y is -178. A point left of the area is moved to its left edge.
  const std::vector<Case> cases = {
      {"room right and below", {100, 100}, {0, 0, 1280, 1024}, {100, 100}},
      {"bottom-right corner", {1250, 1000}, {0, 0, 1280, 1024}, {1130, 922}},
      {"second monitor to the right", {2000, 500}, {1920, 0, 1920, 1080}, {2000, 500}},
      {"right edge of the second monitor", {3800, 500}, {1920, 0, 1920, 1080}, {3680, 500}},
      {"panel at the top, room below", {600, 920}, {0, 40, 1280, 984}, {600, 920}},
      {"panel at the top, bottom edge", {600, 990}, {0, 40, 1280, 984}, {600, 912}},
      {"panel at the left, point in it", {10, 300}, {48, 0, 1232, 1024}, {48, 300}},
      {"monitor above", {500, -100}, {0, -1080, 1920, 1050}, {500, -178}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const UIRect r = UIPlaceMenu(c.at, 120, 78, c.area);
    EXPECT_EQ(r.x, c.expected.x);
    EXPECT_EQ(r.y, c.expected.y);
    EXPECT_EQ(r.width, 120);
    EXPECT_EQ(r.height, 78);
  }
}

class MenuTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    menu = new UIMenu();
    menu->AddItem(L"copy", 3001);
    menu->AddItem(L"paste", 3002);
    menu->AddItem(L"cut", 3003);
  }
  void TearDown() override {
    // The menu goes first, while the pop-up host that its window is registered with is still
    // installed.
    menu->Destroy();
    menu.reset();
    ControlsTest::TearDown();
  }
  void Step(std::function<void(FakePopup&)> step) {
    // The window is looked up when the step runs, not when it is queued, because the first
    // TrackPopup call creates it.
    host.steps.push_back([this, step] { step(*host.last()); });
  }

  UIRef<UIMenu> menu;
};

TEST_F(MenuTest, TrackPopupReturnsTheChosenItemOrMinusOne) {
  Step([](FakePopup& p) {
    EXPECT_TRUE(p.shown);
    EXPECT_TRUE(p.grabbed);
    EXPECT_EQ(p.kind, UIPopupKind::Menu);
    // 26 + 13 is the middle of the second item.
    p.Click(60, 26 + 13);
  });
  EXPECT_EQ(menu->TrackPopup(200, 150), 3002);
  // The window outlives the call, hidden, so its last rectangle can still be read.
  FakePopup* popup = host.last();
  EXPECT_EQ(popup->rect, (UIRect{200, 150, 120, 78}));
  EXPECT_FALSE(popup->shown);
  EXPECT_FALSE(popup->grabbed);

  // A press outside (or the grab lost) closes it without a choice.
  Step([](FakePopup& p) { p.client->PopupDismissed(); });
  EXPECT_EQ(menu->TrackPopup(200, 150), -1);
  // A release on an item's boundary, or outside the menu at an item's height, chooses
  // nothing and the menu stays open.
  Step([](FakePopup& p) { p.Click(60, 26); });
  // Height 39 is inside the second item, but x is left of the menu here and right of its 120
  // pixels in the next step.
  Step([](FakePopup& p) { p.Click(-40, 39); });
  Step([](FakePopup& p) { p.Click(130, 39); });
  Step([](FakePopup& p) {
    EXPECT_TRUE(p.shown);
    p.Click(60, 60);
  });
  EXPECT_EQ(menu->TrackPopup(200, 150), 3003);
  EXPECT_EQ(host.created, 1);  // one window for every call
  // Each of the three calls ran one loop; the steps that chose nothing did not start another.
  EXPECT_EQ(host.loops, 3);
}

TEST_F(MenuTest, KeysChooseAndEscapeCloses) {
  Step([](FakePopup& p) { p.client->PopupKeyDown(kUIKeyDown); });
  Step([](FakePopup& p) { p.client->PopupKeyDown(kUIKeyDown); });
  Step([](FakePopup& p) { p.client->PopupKeyDown(kUIKeyReturn); });
  // The first Down highlights item 0 and the second item 1, which Return then chooses.
  EXPECT_EQ(menu->TrackPopup(10, 10), 3002);
  Step([](FakePopup& p) { p.client->PopupKeyDown(kUIKeyUp); });
  Step([](FakePopup& p) { p.client->PopupKeyDown(kUIKeyEscape); });
  EXPECT_EQ(menu->TrackPopup(10, 10), -1);
  // Return with nothing highlighted chooses nothing.
  Step([](FakePopup& p) { p.client->PopupKeyDown(kUIKeyReturn); });
  Step([](FakePopup& p) { p.client->PopupKeyDown(kUIKeyUp); });
  Step([](FakePopup& p) { p.client->PopupKeyDown(kUIKeySpace); });
  // Return must leave the menu open, or the two steps after it would not run in this call. Up then
  // goes to the last item and Space chooses it.
  EXPECT_EQ(menu->TrackPopup(10, 10), 3003);
}

TEST_F(MenuTest, TheKeyAnItemNamesChoosesIt) {
  UIRef<UIPopMenu> pop = new UIPopMenu();
  pop->AddItem(L"关于 Vemora-排行榜(&A)...", 16, nullptr);
  pop->AddItem(L"E&xit", 17, nullptr);
  // If this key closed the menu, the call would return before the next step could press 'A'.
  Step([](FakePopup& p) { p.client->PopupKeyDown('B'); });  // names nothing: stays open
  Step([](FakePopup& p) {
    EXPECT_TRUE(p.shown);
    p.client->PopupKeyDown('A');
  });
  EXPECT_EQ(pop->TrackPopup(0, 0), 16);
  Step([](FakePopup& p) { p.client->PopupKeyDown('X'); });
  EXPECT_EQ(pop->TrackPopup(0, 0), 17);
  pop->Destroy();
}

TEST_F(MenuTest, TheItemsKeyIsUnderlinedAndTheMarkNotDrawn) {
  // The same item with and without its mark: the pictures differ only in a line under the key.
  UIRef<UIPopMenu> marked = new UIPopMenu();
  marked->AddItem(L"WWW(&A)", 1, nullptr);
  UIRef<UIPopMenu> plain = new UIPopMenu();
  plain->AddItem(L"WWW(A)", 1, nullptr);
  std::unique_ptr<UICanvas> with_mark;
  std::unique_ptr<UICanvas> without;
  Step([&](FakePopup& p) {
    // The picture is taken inside the loop, when the menu has been given its size and is shown.
    with_mark = p.Paint();
    p.client->PopupDismissed();
  });
  marked->TrackPopup(0, 0);
  Step([&](FakePopup& p) {
    without = p.Paint();
    p.client->PopupDismissed();
  });
  plain->TrackPopup(0, 0);
  ASSERT_EQ(with_mark->Width(), without->Width());
  ASSERT_EQ(with_mark->Height(), without->Height());
  // The width of the text before the key letter, in the font size the items are expected to use;
  // the underline should begin right after it.
  const int32_t prefix = UISkin::MeasureCanvas().MeasureText(L"WWW(", UICreateFont(12).get()).width;
  int32_t rows = 0;
  int32_t line = -1;
  // The bounds start inside out, so the first differing pixel sets both.
  int32_t left = with_mark->Width();
  int32_t right = -1;
  for (int32_t y = 0; y < with_mark->Height(); ++y) {
    bool row_differs = false;
    for (int32_t x = 0; x < with_mark->Width(); ++x) {
      if (with_mark->GetPixel(x, y) == without->GetPixel(x, y)) continue;
      row_differs = true;
      line = y;
      left = std::min(left, x);
      right = std::max(right, x);
    }
    // The bool adds 1 for each row with any difference, so a single underline gives a count of 1.
    rows += row_differs;
  }
  EXPECT_EQ(rows, 1);            // one line
  EXPECT_EQ(left, 35 + prefix);  // under the 'A', after the text margin
  EXPECT_GT(right - left, 3);
  EXPECT_LT(right - left, 14);
  // Below the letter (the lowest row of its ink), inside the item (the outline is its last row).
  const uint32_t background = without->GetPixel(left, 2);
  int32_t ink_bottom = -1;
  // The first and last rows are left out because the outline would count as ink. Only the columns
  // under the key letter are searched, so other letters and the brackets do not affect the result.
  for (int32_t y = 1; y + 1 < without->Height(); ++y)
    for (int32_t x = left; x <= right; ++x)
      if (without->GetPixel(x, y) != background) ink_bottom = y;
  EXPECT_GT(ink_bottom, 5);
  EXPECT_GT(line, ink_bottom);
  EXPECT_LE(line, ink_bottom + 3);
  EXPECT_LT(line, without->Height() - 1);
  marked->Destroy();
  plain->Destroy();
}

TEST_F(MenuTest, MenuThatCannotGrabClosesAtOnce) {
  // This has to be set before the first TrackPopup, since the window copies the flag when it is
  // created.
  host.refuse_grab = true;
  EXPECT_EQ(menu->TrackPopup(10, 10), -1);
  // The refusal is noticed before the nested loop starts, so no step is needed here.
  EXPECT_EQ(host.loops, 0);
  EXPECT_FALSE(host.last()->shown);
  // With no host installed at all, the call also returns -1.
  UISetPopupHost(nullptr);
  EXPECT_EQ(menu->TrackPopup(10, 10), -1);
}

TEST_F(MenuTest, MenuDestroyedWhileItRunsReturnsMinusOne) {
  bool deleted = false;
  auto* raw = new Watched<UIPopMenu>();
  raw->deleted = &deleted;
  UIRef<UIPopMenu> owner = raw;
  raw->AddItem(L"open", 1116, nullptr);
  // Starts as true, so the check below also fails if the step never ran.
  bool deleted_in_loop = true;
  Step([&](FakePopup&) {
    owner->Destroy();
    // This drops the test's last reference, so only what TrackPopup itself holds keeps the menu
    // alive until the loop ends. After the call, raw points to a deleted object and must not be
    // used.
    owner.reset();
    deleted_in_loop = deleted;
  });
  EXPECT_EQ(raw->TrackPopup(10, 10), -1);
  EXPECT_FALSE(deleted_in_loop);  // the loop still asks the menu whether it runs
  EXPECT_TRUE(deleted);
  EXPECT_TRUE(host.popups.empty());  // its window closed with it
}

TEST_F(MenuTest, MenuOpensWithinTheWorkAreaOfItsMonitor) {
  host.work_area = UIRect{1920, 0, 1920, 1080};
  Step([](FakePopup& p) { p.client->PopupDismissed(); });
  menu->TrackPopup(2000, 1050);
  // The work area ends at 1080 and 1050 + 78 passes it, so the menu opens upwards from the point;
  // x has room and stays.
  EXPECT_EQ(host.last()->rect, (UIRect{2000, 1050 - 78, 120, 78}));
}

TEST_F(MenuTest, HighlightFollowsThePointer) {
  Step([](FakePopup& p) {
    // Row 30 is in the second item (26 to 52), so the pixel at (100, 30) shows the highlight and
    // the one at (100, 5), in the first item, does not.
    p.client->PopupMouseMove(60, 30);
    auto canvas = p.Paint();
    EXPECT_EQ(canvas->GetPixel(100, 30), 0xFF2A89E0u);
    EXPECT_EQ(canvas->GetPixel(100, 5), 0xFFFFFFFFu);
    EXPECT_EQ(canvas->GetPixel(0, 0) >> 24, 0u);  // the rounded corner is see-through
    p.client->PopupMouseMove(500, 30);            // outside: no highlight
    EXPECT_EQ(p.Paint()->GetPixel(100, 30), 0xFFFFFFFFu);
    p.client->PopupMouseMove(60, 30);
    p.client->PopupMouseLeave();
    EXPECT_EQ(p.Paint()->GetPixel(100, 30), 0xFFFFFFFFu);
    p.client->PopupDismissed();
  });
  menu->TrackPopup(10, 10);
  // Closing the menu leaves no item highlighted for the next call.
  EXPECT_EQ(menu->model().hovered(), -1);
}

TEST_F(MenuTest, IconMenuPaintsItsColumnSeparatorAndIcons) {
  UIRef<UIPopMenu> pop = new UIPopMenu();
  pop->AddItem(L"open", 1116, ColourStrip({0xFFFF0000}, 16, 16));
  pop->AddSeparator();
  pop->AddItem(L"quit", 1008, nullptr);
  Step([](FakePopup& p) {
    // Two items and a separator: 26 + 3 + 26.
    EXPECT_EQ(p.rect.height, 55);
    EXPECT_EQ(p.rect.width, 125);
    auto canvas = p.Paint();
    // A 16-pixel icon centred in a column of 35 and a row of 26 covers about 9 to 25 across and 5
    // to 21 down, so this point is well inside it.
    EXPECT_EQ(canvas->GetPixel(15, 13), 0xFFFF0000u);  // the icon, centred in its column
    EXPECT_EQ(canvas->GetPixel(20, 40), 0xFFE4EFE9u);  // the icon column
    EXPECT_EQ(canvas->GetPixel(80, 40), 0xFFF2F7FDu);
    // The separator takes rows 26 to 28, and its line is drawn on the last of them.
    EXPECT_EQ(canvas->GetPixel(80, 28), 0xFFD3D3D3u);  // the separator line
    EXPECT_EQ(canvas->GetPixel(20, 28), 0xFFE4EFE9u);  // which starts right of the column
    p.Click(60, 40);
  });
  // The release at height 40 falls in the second item, which spans 29 to 55 below the separator.
  EXPECT_EQ(pop->TrackPopup(0, 0), 1008);
  pop->ClearItems();
  EXPECT_TRUE(pop->model().items().empty());
  pop->Destroy();
}

}  // namespace
}  // namespace controls_test

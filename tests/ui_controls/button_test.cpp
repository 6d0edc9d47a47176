// The buttons, the label and the check box: their state machines as the frame drives them,
// the cells and colours they paint, and handlers that destroy the control that calls them.
#include <gtest/gtest.h>

#include "tests/ui_controls/fixture.h"
#include "ui/controls/button.h"
#include "ui/controls/label.h"

namespace controls_test {
namespace {

constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlue = 0xFF0000FF;

uint32_t CentrePixel(UIView& view) {
  UICanvas canvas(view.width(), view.height());
  view.Paint(canvas);
  return canvas.GetPixel(view.width() / 2, view.height() / 2);
}

using ButtonTest = ControlsTest;

TEST_F(ButtonTest, ImageButtonFiresOnPressAndShowsTheCellOfItsState) {
  UIRef<UIButton3> button = new UIButton3(frame.get(), 5, 40, 30, ColourStrip({kRed, kGreen, kBlue}, 20, 20));
  EXPECT_EQ(button->width(), 20);  // one cell of a 60 × 20 strip
  EXPECT_EQ(button->height(), 20);
  EXPECT_EQ(button->x(), 40);
  std::vector<std::string> seen;
  button->set_click_handler([&] { seen.push_back("click in state " + std::to_string(button->state())); });

  EXPECT_EQ(CentrePixel(*button), kRed);
  frame->Move(45, 35);
  EXPECT_EQ(button->state(), kUIButtonHover);
  EXPECT_EQ(CentrePixel(*button), kGreen);
  // The owner acts when the button goes down, before the pressed cell is shown.
  frame->Down(45, 35);
  EXPECT_EQ(seen, std::vector<std::string>{"click in state 1"});
  EXPECT_EQ(CentrePixel(*button), kBlue);
  // Released outside: it has fired already and shows the normal cell; no second click.
  frame->Up(300, 300);
  EXPECT_EQ(button->state(), kUIButtonNormal);
  EXPECT_FALSE(button->pressed());
  EXPECT_EQ(seen.size(), 1u);
  // Released over it: still the normal cell until the next move.
  frame->Down(45, 35);
  frame->Up(45, 35);
  EXPECT_EQ(button->state(), kUIButtonNormal);
  frame->Move(46, 35);
  EXPECT_EQ(button->state(), kUIButtonHover);
  // Leaving repaints the whole frame.
  frame->invalidated.clear();
  frame->Move(300, 300);
  EXPECT_EQ(button->state(), kUIButtonNormal);
  EXPECT_EQ(frame->invalidated, std::vector<UIView*>{nullptr});
}

TEST_F(ButtonTest, ImageButtonWithoutStripIsEmptyAndDisabledCaptionIsGrey) {
  UIRef<UIButton3> empty = new UIButton3(frame.get(), 1, 40, 30, nullptr);
  EXPECT_EQ(empty->GetFrameRect(), (UIRect{0, 0, 0, 0}));

  UIRef<UIView> panel = new UIView(frame.get(), 2, 0, 0, 200, 100);
  UIRef<UIButton3> button = new UIButton3(panel.get(), 3, 0, 0, ColourStrip({kRed, kGreen, kBlue}, 40, 40));
  button->set_text(L"\u2588\u2588\u2588\u2588");  // full blocks: solid caption pixels
  button->set_text_colour(0xFF102030);
  UICanvas canvas(40, 40);
  button->Paint(canvas);
  EXPECT_EQ(canvas.GetPixel(20, 20), 0xFF102030u);
  panel->SetEnabled(false);
  UICanvas grey(40, 40);
  button->Paint(grey);
  EXPECT_EQ(grey.GetPixel(20, 20), 0xFF858585u);
  EXPECT_EQ(grey.GetPixel(1, 1), kRed);  // the image still shows the cell of its state
  // Disabled views are not hit: the press goes to the enabled frame.
  EXPECT_EQ(frame->Target(20, 20).get(), frame.get());
}

TEST_F(ButtonTest, FlatButtonFiresOnReleaseInsideOnly) {
  UIRef<UIFlatButtonEx> button = new UIFlatButtonEx(frame.get(), 2200, 10, 10, 100, 30, L"OK");
  int clicks = 0;
  std::vector<int32_t> presses;
  button->set_click_handler([&] { ++clicks; });
  button->set_press_handler([&](int32_t id) { presses.push_back(id); });

  frame->Down(20, 20);
  EXPECT_EQ(presses, std::vector<int32_t>{2200});
  EXPECT_EQ(button->state(), kUIButtonPressed);
  frame->Up(500, 400);
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(button->state(), kUIButtonNormal);

  frame->Down(20, 20);
  frame->Up(21, 21);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(button->state(), kUIButtonHover);
  // Leaving repaints only the button.
  frame->Move(22, 22);
  frame->invalidated.clear();
  frame->Leave();
  EXPECT_EQ(button->state(), kUIButtonNormal);
  EXPECT_EQ(frame->invalidated, std::vector<UIView*>{button.get()});
}

TEST_F(ButtonTest, FlatButtonOutlineFollowsTheState) {
  UIRef<UIFlatButtonEx> button = new UIFlatButtonEx(frame.get(), 1, 0, 0, 60, 20, L"");
  button->set_background_colour(0xFF01A2CA);
  auto outline = [&] {
    UICanvas canvas(60, 20);
    button->Paint(canvas);
    EXPECT_EQ(canvas.GetPixel(30, 10), 0xFF01A2CAu);
    return canvas.GetPixel(30, 0);
  };
  EXPECT_EQ(outline(), 0xFFA5CDECu);
  frame->Move(5, 5);
  EXPECT_EQ(outline(), 0xFF53D594u);
  frame->Down(5, 5);
  EXPECT_EQ(outline(), 0xFF000000u);
}

TEST_F(ButtonTest, LabelAndCheckBoxActOnAReleaseInsideAfterAPress) {
  UIRef<UIStatic> label = new UIStatic(frame.get(), 1015, 10, 10, 80, 20, L"label");
  UIRef<UICheck2> box = new UICheck2(frame.get(), 1019, 10, 40, 80, 20, ColourStrip({kRed, kGreen}, 16, 16));
  int label_clicks = 0;
  std::vector<bool> seen;
  label->set_click_handler([&] { ++label_clicks; });
  box->set_change_handler([&] { seen.push_back(box->checked()); });

  // Pressed, moved out, released outside: nothing.
  frame->Down(15, 15);
  frame->Up(200, 200);
  frame->Down(15, 45);
  frame->Up(200, 200);
  EXPECT_EQ(label_clicks, 0);
  EXPECT_FALSE(box->checked());
  EXPECT_TRUE(seen.empty());

  frame->Click(15, 15);
  frame->Click(15, 45);
  frame->Click(15, 45);
  EXPECT_EQ(label_clicks, 1);
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));  // the handler sees the new state

  // Set directly: the picture changes, the handler does not run.
  box->set_checked(true);
  EXPECT_EQ(seen.size(), 2u);
  UICanvas canvas(80, 20);
  box->Paint(canvas);
  EXPECT_EQ(canvas.GetPixel(8, 10), kGreen);  // the checked half, centred vertically
  box->set_checked(false);
  UICanvas unchecked(80, 20);
  box->Paint(unchecked);
  EXPECT_EQ(unchecked.GetPixel(8, 10), kRed);
  EXPECT_EQ(unchecked.GetPixel(8, 1), 0u);  // (20 - 16) / 2 = 2 rows above the box
}

TEST_F(ButtonTest, LabelTextIsGreyWhenDisabledAndNothingWhenEmpty) {
  UIRef<UIView> panel = new UIView(frame.get(), 2, 0, 0, 200, 100);
  UIRef<UIStatic> label = new UIStatic(panel.get(), 1, 0, 0, 60, 20, L"\u2588\u2588\u2588");
  label->set_text_colour(0xFF3A3637);
  auto darkest = [&] {
    UICanvas canvas(60, 20);
    label->Paint(canvas);
    uint32_t found = 0;
    for (int32_t x = 0; x < 60; ++x)
      if ((canvas.GetPixel(x, 10) >> 24) == 0xFF) found = canvas.GetPixel(x, 10);
    return found;
  };
  EXPECT_EQ(darkest(), 0xFF3A3637u);
  panel->SetEnabled(false);
  EXPECT_EQ(darkest(), 0xFF858585u);
  label->set_text(L"");
  EXPECT_EQ(darkest(), 0u);
}

TEST_F(ButtonTest, CheckBoxTextEndsWithAnEllipsisWithinItsWidth) {
  UIRef<UICheck2> box = new UICheck2(frame.get(), 1, 0, 0, 60, 20, nullptr);
  box->set_text(L"\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588");
  UICanvas canvas(100, 20);
  box->Paint(canvas);
  int32_t last = -1;
  for (int32_t x = 0; x < 100; ++x)
    for (int32_t y = 0; y < 20; ++y)
      if (canvas.GetPixel(x, y) >> 24) last = x;
  EXPECT_GE(last, 30);
  EXPECT_LT(last, 60);
}

// A handler that closes the window (the frame destroys its tree) and makes the owner drop
// its reference: the control that called it must neither be gone during the call nor touch
// itself afterwards. Each case runs one control's firing operation directly.
TEST_F(ButtonTest, HandlerThatDestroysItsControlLeavesNoFreedAccess) {
  using Handler = std::function<void()>;
  struct Case {
    const char* name;
    std::function<UIControl*(UIView* parent, Handler handler, bool* deleted)> make;
    std::function<void(UIControl*)> fire;
  };
  auto press = [](UIControl* c) { c->OnLButtonDown(1, 1); };
  auto click = [](UIControl* c) {
    c->OnLButtonDown(1, 1);
    c->OnLButtonUp(1, 1);
  };
  const std::vector<Case> cases = {
      {"image button",
       [](UIView* p, Handler h, bool* deleted) {
         auto* b = new Watched<UIButton3>(p, 1, 0, 0, ColourStrip({kRed, kGreen, kBlue}, 10, 10));
         b->deleted = deleted;
         b->set_click_handler(std::move(h));
         return b;
       },
       press},
      {"flat button press",
       [](UIView* p, Handler h, bool* deleted) {
         auto* b = new Watched<UIFlatButtonEx>(p, 1, 0, 0, 10, 10, L"x");
         b->deleted = deleted;
         b->set_press_handler([h](int32_t) { h(); });
         return b;
       },
       press},
      {"flat button click",
       [](UIView* p, Handler h, bool* deleted) {
         auto* b = new Watched<UIFlatButtonEx>(p, 1, 0, 0, 10, 10, L"x");
         b->deleted = deleted;
         b->set_click_handler(std::move(h));
         return b;
       },
       click},
      {"label",
       [](UIView* p, Handler h, bool* deleted) {
         auto* l = new Watched<UIStatic>(p, 1, 0, 0, 10, 10, L"x");
         l->deleted = deleted;
         l->set_click_handler(std::move(h));
         return l;
       },
       click},
      {"check box",
       [](UIView* p, Handler h, bool* deleted) {
         auto* b = new Watched<UICheck2>(p, 1, 0, 0, 10, 10, nullptr);
         b->deleted = deleted;
         b->set_change_handler(std::move(h));
         return b;
       },
       click},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UIRef<TestFrame> window = new TestFrame(100, 100);
    bool deleted = false;
    bool deleted_during_handler = true;
    UIRef<UIControl> owner;
    owner = c.make(
        window.get(),
        [&] {
          window->Destroy();
          owner.reset();
          deleted_during_handler = deleted;
          window->invalidated.clear();
        },
        &deleted);
    UIControl* control = owner.get();
    c.fire(control);
    EXPECT_FALSE(deleted_during_handler);
    EXPECT_TRUE(deleted);  // gone once the event was handled
    EXPECT_TRUE(window->invalidated.empty());
  }
}

TEST_F(ButtonTest, HandCursorInsideOnly) {
  UIRef<UIButton3> button = new UIButton3(frame.get(), 1, 0, 0, ColourStrip({kRed, kGreen, kBlue}, 10, 10));
  button->set_hand_cursor(true);
  button->OnSetCursor(5, 5);
  EXPECT_EQ(frame->cursor, UICursor::Hand);
  button->OnSetCursor(10, 5);
  EXPECT_EQ(frame->cursor, UICursor::Arrow);
}

}  // namespace
}  // namespace controls_test

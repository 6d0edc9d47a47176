// Real frames on a private X server, driven by xdotool: dragging by the background, resizing by
// the borders down to the minimum size, input reaching the views, repaints, timers, modal loops,
// teardown — and, with a compositing manager, the shadow's look and its presses.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/message_layer.h"
#include "platform/window.h"
#include "tests/support/gui.h"
#include "ui/canvas.h"
#include "ui/frame.h"
#include "ui/res_manager.h"
#include "ui/text_util.h"
// Last: the X11 headers' macros (None, Bool, …) would break the headers above.
// clang-format off
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
// clang-format on

namespace pf = tovik::platform;
using namespace std::chrono_literals;

using tovik::test::at;
using tovik::test::grey_of;
using tovik::test::pump_for;
using tovik::test::pump_until;
using tovik::test::run;
using tovik::test::screenshot_t;
using tovik::test::xdotool;

namespace {

std::vector<std::string> g_events;

// A view that fills itself with its colour and records what reaches it.
class Probe : public UIView {
 public:
  Probe(UIView* parent, int32_t id, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t fill,
        std::string name)
      : UIView(parent, id, x, y, w, h), colour(fill), m_name(std::move(name)) {}
  void Paint(UICanvas& canvas) override {
    ++paints;
    canvas.FillRect(colour, 0, 0, width(), height());
  }
  void OnLButtonDown(int32_t x, int32_t y) override {
    Log("down " + std::to_string(x) + "," + std::to_string(y));
    if (on_down) on_down();
  }
  void OnLButtonUp(int32_t x, int32_t y) override {
    Log("up " + std::to_string(x) + "," + std::to_string(y));
  }
  void OnLButtonDblClk(int32_t, int32_t) override { Log("double"); }
  void OnRButtonDown(int32_t, int32_t) override { Log("rdown"); }
  void OnMouseMove(int32_t, int32_t) override { ++moves; }
  void OnMouseEnter() override { Log("enter"); }
  void OnMouseLeave() override { Log("leave"); }
  void OnMouseWheel(int32_t, int32_t, float delta) override {
    Log("wheel " + std::to_string(static_cast<int>(delta)));
  }
  void OnKeyDown(uint32_t key) override { Log("key " + std::to_string(key)); }
  void OnChar(const std::wstring& ch) override { Log("char " + UIWideToUtf8(ch)); }
  void OnImeChar(const std::wstring& ch) override { Log("ime " + UIWideToUtf8(ch)); }
  void OnImeComposition() override { ++compositions; }
  void OnSetFocus() override { Log("focus"); }
  void OnKillFocus() override { Log("unfocus"); }
  bool OnTimer(uint32_t id) override {
    ++timer_ticks;
    Log("timer " + std::to_string(id));
    return timer_ticks < 3;
  }
  void Destroy() override {
    if (!destroyed)
      Log(std::string("destroy window ") + (pf::window_rect(frame_window).empty() ? "gone" : "alive"));
    destroyed = true;
    UIView::Destroy();
  }
  void Log(const std::string& what) { g_events.push_back(m_name + " " + what); }

  uint32_t colour;
  int paints = 0;
  int moves = 0;
  int timer_ticks = 0;
  int compositions = 0;
  bool destroyed = false;
  uint64_t frame_window = 0;
  std::function<void()> on_down;

 private:
  std::string m_name;
};

// A frame whose root paints a plain background.
class TestFrame : public UIFrame {
 public:
  void Paint(UICanvas& canvas) override {
    if (GetBackgroundImage())
      PaintFrameBackground(canvas);
    else
      canvas.FillRect(background, 0, 0, width(), height());
  }
  uint32_t background = 0xFFE0E0E0;
};

bool has_event(const std::string& e) {
  return std::find(g_events.begin(), g_events.end(), e) != g_events.end();
}

class FrameWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pf::display_available());
    pf::reset_quit();
    g_events.clear();
    xdotool("mousemove 1270 1010");
    frame = new TestFrame();  // the frame's own reference and this holder's
    a = new Probe(frame.get(), 1, 20, 20, 100, 40, 0xFFFF0000, "a");
    b = new Probe(frame.get(), 2, 200, 20, 100, 40, 0xFF0000FF, "b");
    panel = new Probe(frame.get(), 3, 20, 200, 200, 100, 0xFFFFFFFF, "panel");
    off = new Probe(panel.get(), 4, 10, 10, 80, 30, 0xFF808080, "off");
    off->SetEnabled(false);
  }
  void TearDown() override {
    if (frame->GetHwnd()) frame->Close();
    pump_for(20ms);
  }
  void Open(int32_t x, int32_t y, int32_t w, int32_t h) {
    ASSERT_TRUE(frame->Create(x, y, w, h, L"frame test", nullptr));
    for (Probe* p : {a.get(), b.get(), panel.get(), off.get()}) p->frame_window = frame->GetHwnd();
    frame->Show();
    ASSERT_TRUE(pump_until([&] { return frame->IsWindowVisible() && a->paints > 0; }));
    pump_for(100ms);
  }
  // The frame's rectangle as the X server has it (the window less the shadow margins).
  UIRect ServerRect() {
    auto* widget = static_cast<GtkWidget*>(pf::native_of(frame->GetHwnd()));
    const std::string info =
        run("xwininfo -id " + std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(widget))));
    auto value = [&](const char* key) {
      auto pos = info.find(key);
      return pos == std::string::npos ? -1 : std::atoi(info.c_str() + pos + std::string(key).size());
    };
    const auto& m = frame->shadow_margins();
    return UIRect{value("Absolute upper-left X:") + m[0], value("Absolute upper-left Y:") + m[1],
                  value("Width:") - m[0] - m[2], value("Height:") - m[1] - m[3]};
  }
  bool WaitForRect(const UIRect& r) {
    return pump_until([&] { return frame->GetWindowRect() == r && ServerRect() == r; });
  }

  UIRef<TestFrame> frame;
  UIRef<Probe> a, b, panel, off;
};

TEST_F(FrameWindow, DraggingTheBackgroundMovesTheWindow) {
  Open(100, 100, 500, 400);
  ASSERT_TRUE(WaitForRect(UIRect{100, 100, 500, 400}));
  EXPECT_EQ(frame->OnNcHitTest(100 + 400, 100 + 300), kUIHitCaption);  // the background
  EXPECT_EQ(frame->OnNcHitTest(100 + 30, 100 + 30), kUIHitClient);     // a view
  xdotool("mousemove " + at(500, 400) + " mousedown 1");
  xdotool("mousemove " + at(530, 420));
  xdotool("mousemove " + at(560, 450));
  xdotool("mouseup 1");
  EXPECT_TRUE(WaitForRect(UIRect{160, 150, 500, 400})) << frame->GetWindowRect().x;
  // The drag went to the window, not to a view.
  EXPECT_FALSE(has_event("a down 0,0"));
  EXPECT_EQ(a->moves + b->moves, 0);
}

TEST_F(FrameWindow, BorderDragResizesAndStopsAtTheMinimumSize) {
  frame->SetResizable(true);
  frame->SetMinimumSize(400, 300);
  Open(100, 100, 500, 400);
  ASSERT_TRUE(WaitForRect(UIRect{100, 100, 500, 400}));
  EXPECT_EQ(frame->HitTestBorder(498, 200), kUIHitRight);
  // The right border 300 pixels to the left: the width stops at 400.
  xdotool("mousemove " + at(100 + 498, 300) + " mousedown 1");
  xdotool("mousemove " + at(100 + 450, 300));
  xdotool("mousemove " + at(100 + 198, 300));
  xdotool("mouseup 1");
  EXPECT_TRUE(WaitForRect(UIRect{100, 100, 400, 400})) << frame->GetWindowRect().width;
  // The bottom-right corner out by (60, 50): both grow.
  xdotool("mousemove " + at(100 + 397, 100 + 397) + " mousedown 1");
  xdotool("mousemove " + at(100 + 427, 100 + 420));
  xdotool("mousemove " + at(100 + 457, 100 + 447));
  xdotool("mouseup 1");
  EXPECT_TRUE(WaitForRect(UIRect{100, 100, 460, 450})) << frame->GetWindowRect().width;
  // The left border 200 to the right: stops at 400 wide, the right edge stays at 560.
  xdotool("mousemove " + at(102, 300) + " mousedown 1");
  xdotool("mousemove " + at(202, 300));
  xdotool("mousemove " + at(302, 300));
  xdotool("mouseup 1");
  EXPECT_TRUE(WaitForRect(UIRect{160, 100, 400, 450})) << frame->GetWindowRect().x;
  // The views were laid out again and painted at the new size.
  EXPECT_EQ(frame->width(), 400);
  EXPECT_EQ(frame->canvas()->Width(), 400);
  EXPECT_EQ(frame->canvas()->GetPixel(30, 30), 0xFFFF0000u);
  // Resizing is the frame's own business: no view saw those presses.
  EXPECT_FALSE(has_event("a down 0,0"));
}

TEST_F(FrameWindow, InputReachesTheViewsAsCalls) {
  Open(100, 100, 500, 400);
  xdotool("mousemove " + at(100 + 30, 100 + 25) + " click 1");
  ASSERT_TRUE(pump_until([&] { return has_event("a up 10,5"); }));
  EXPECT_TRUE(has_event("a down 10,5"));
  EXPECT_TRUE(has_event("a focus"));
  EXPECT_TRUE(has_event("a enter"));
  EXPECT_EQ(frame->GetFocusView().get(), a.get());

  ASSERT_TRUE(pump_until([&] { return frame->HasFocus(); }));
  g_events.clear();
  xdotool("key x shift+y BackSpace");
  ASSERT_TRUE(pump_until([&] { return has_event("a key 8"); }));
  EXPECT_EQ(g_events, (std::vector<std::string>{"a key 88", "a char x", "a key 16", "a key 89", "a char Y",
                                                "a key 8"}));

  // Moving over to b: a is left, b entered.
  g_events.clear();
  xdotool("mousemove " + at(100 + 250, 100 + 30));
  ASSERT_TRUE(pump_until([&] { return has_event("b enter"); }));
  EXPECT_EQ(g_events.front(), "a leave");
  xdotool("click 4");
  EXPECT_TRUE(pump_until([&] { return has_event("b wheel -1"); }));

  // A press keeps going to its view while the pointer leaves it (the capture view).
  g_events.clear();
  const int moves_before = b->moves;
  xdotool("mousedown 1");
  xdotool("mousemove " + at(100 + 450, 100 + 300));
  xdotool("mouseup 1");
  ASSERT_TRUE(pump_until([&] { return has_event("b up 250,280"); }));
  EXPECT_GT(b->moves, moves_before);

  // A press on a disabled view inside an enabled panel goes to the panel.
  g_events.clear();
  xdotool("mousemove " + at(100 + 40, 100 + 220) + " click 1");
  ASSERT_TRUE(pump_until([&] { return has_event("panel up 20,20"); }));
  EXPECT_TRUE(has_event("panel down 20,20"));
  EXPECT_EQ(frame->GetFocusView().get(), panel.get());
}

TEST_F(FrameWindow, TwoViewsInvalidatedBeforeARepaintAreBothRepainted) {
  Open(100, 100, 500, 400);
  const int a_paints = a->paints, b_paints = b->paints;
  a->colour = 0xFF00FF00;
  b->colour = 0xFFFFFF00;
  a->Invalidate();
  b->Invalidate();
  ASSERT_TRUE(pump_until([&] { return a->paints > a_paints && b->paints > b_paints; }));
  EXPECT_EQ(frame->canvas()->GetPixel(30, 30), 0xFF00FF00u);
  EXPECT_EQ(frame->canvas()->GetPixel(210, 30), 0xFFFFFF00u);
  EXPECT_TRUE(frame->dirty_rect().width < 1);
  pump_for(150ms);
  screenshot_t shot(std::string(UI_FRAME_OUT_DIR) + "repaint.png");
  EXPECT_EQ(shot.pixel(100 + 30, 100 + 30), 0x00FF00u);
  EXPECT_EQ(shot.pixel(100 + 210, 100 + 30), 0xFFFF00u);
  EXPECT_EQ(shot.pixel(100 + 400, 100 + 300), 0xE0E0E0u);
}

TEST_F(FrameWindow, TimersTickUntilTheViewSaysStop) {
  Open(100, 100, 300, 200);
  ASSERT_TRUE(a->SetTimer(7, 10));
  ASSERT_TRUE(pump_until([&] { return a->timer_ticks >= 3; }));
  pump_for(200ms);
  EXPECT_EQ(a->timer_ticks, 3);  // the third tick answered false: the frame stopped the timer
  EXPECT_TRUE(a->SetTimer(8, 10));
  a->Destroy();  // a view that goes takes its timers with it
  pump_for(100ms);
  EXPECT_EQ(a->timer_ticks, 3);
}

TEST_F(FrameWindow, ModalLoopEndsWhenHiddenAndPassesAQuitOn) {
  ASSERT_TRUE(frame->Create(100, 100, 300, 200, nullptr, nullptr));
  g_timeout_add(
      50,
      [](gpointer f) {
        static_cast<UIFrame*>(f)->HideWindow();
        return G_SOURCE_REMOVE;
      },
      frame.get());
  frame->RunModal();
  EXPECT_FALSE(frame->IsWindowVisible());
  EXPECT_FALSE(pf::quit_requested());

  g_timeout_add(
      50,
      [](gpointer) {
        pf::quit(3);
        return G_SOURCE_REMOVE;
      },
      nullptr);
  frame->RunModal();
  EXPECT_TRUE(frame->IsWindowVisible());
  EXPECT_TRUE(pf::quit_requested());
  EXPECT_EQ(pf::run_main_loop(), 3);  // the loop outside ends too
  pf::reset_quit();
}

TEST_F(FrameWindow, ClosingRemovesTheWindowBeforeTheViewTree) {
  Open(100, 100, 300, 200);
  const uint64_t hwnd = frame->GetHwnd();
  frame->Close();
  EXPECT_FALSE(pf::window_exists(hwnd));
  EXPECT_EQ(frame->GetHwnd(), 0u);
  EXPECT_TRUE(has_event("a destroy window gone"));
  EXPECT_TRUE(a->destroyed && b->destroyed && off->destroyed);
  EXPECT_EQ(a->GetParent().get(), nullptr);
  EXPECT_TRUE(frame->children().empty());
  // The holders here are the last references: the frame goes with them.
  EXPECT_EQ(frame->ref_count(), 1);
}

TEST_F(FrameWindow, AViewThatClosesItsFrameFromItsHandlerIsSafe) {
  Open(100, 100, 300, 200);
  a->on_down = [this] { frame->Close(); };
  UIRef<Probe> keep_nothing;  // the view is held only by its tree and this fixture
  xdotool("mousemove " + at(100 + 30, 100 + 30) + " click 1");
  ASSERT_TRUE(pump_until([&] { return frame->GetHwnd() == 0; }));
  pump_for(100ms);
  EXPECT_TRUE(a->destroyed);
  EXPECT_FALSE(has_event("a up 10,10"));  // the window was gone before the release
}

// A pop-up frame that holds the input grab, as the toolkit's menus do: every press outside it
// comes to it, and nothing reaches the windows below.
class GrabbingPopup : public TestFrame {
 public:
  void OnOutsidePress(int32_t x, int32_t y) override { outside.push_back(UIPoint{x, y}); }
  void OnInputGrabLost() override { ++lost; }
  std::vector<UIPoint> outside;
  int lost = 0;
};

TEST_F(FrameWindow, PopupWithTheGrabHearsPressesOutsideIt) {
  Open(100, 100, 500, 400);
  UIRef<GrabbingPopup> popup(new GrabbingPopup());
  UIFrameStyle style;
  style.kind = UIWindowKind::Popup;
  style.layered = true;
  style.topmost = true;
  style.tool_window = true;
  ASSERT_TRUE(popup->CreateEx(style, 700, 300, 120, 78, L"menu"));
  UIRef<Probe> item(new Probe(popup.get(), 9, 0, 0, 120, 26, 0xFF2A89E0, "item"));
  popup->Show();
  ASSERT_TRUE(pump_until([&] { return popup->IsWindowVisible() && item->paints > 0; }));
  pump_for(100ms);
  ASSERT_TRUE(popup->GrabInput());
  xdotool("mousemove " + at(100 + 30, 100 + 30) + " click 1");  // on view a of the frame below
  ASSERT_TRUE(pump_until([&] { return !popup->outside.empty(); }));
  EXPECT_EQ(popup->outside.front().x, 130);
  EXPECT_EQ(popup->outside.front().y, 130);
  EXPECT_FALSE(has_event("a down 10,10"));
  xdotool("mousemove " + at(700 + 10, 300 + 10) + " click 1");  // on the item
  ASSERT_TRUE(pump_until([&] { return has_event("item up 10,10"); }));
  // Taken away by another grab: the popup hears of it.
  UIRef<GrabbingPopup> other(new GrabbingPopup());
  ASSERT_TRUE(other->CreateEx(style, 900, 300, 50, 50, nullptr));
  other->Show();
  ASSERT_TRUE(pump_until([&] { return other->IsWindowVisible(); }));
  pump_for(50ms);
  ASSERT_TRUE(other->GrabInput());
  EXPECT_EQ(popup->lost, 1);
  EXPECT_FALSE(popup->HasInputGrab());
  other->ReleaseInput();
  other->Close();
  popup->Close();
  item->Destroy();
}

TEST_F(FrameWindow, ClickThroughPopupLetsPressesReachTheWindowBelow) {
  Open(100, 100, 500, 400);
  UIRef<TestFrame> tip(new TestFrame());
  UIFrameStyle style;
  style.kind = UIWindowKind::Popup;
  style.takes_focus = false;
  style.click_through = true;
  style.owner = frame->GetHwnd();
  ASSERT_TRUE(tip->CreateEx(style, 100 + 10, 100 + 10, 120, 60, nullptr));
  tip->ShowNoActivate();
  ASSERT_TRUE(pump_until([&] { return tip->IsWindowVisible(); }));
  pump_for(100ms);
  xdotool("mousemove " + at(100 + 30, 100 + 30) + " click 1");
  EXPECT_TRUE(pump_until([&] { return has_event("a up 10,10"); }));
  EXPECT_FALSE(tip->HasFocus());
  tip->Close();
}

// A layered pop-up with round corners, as the menus draw themselves.
class RoundPopup : public UIFrame {
 public:
  void Paint(UICanvas& canvas) override {
    canvas.SetSmoothingMode(UISmoothingMode::AntiAlias);
    canvas.FillRoundRect(16.0f, 0xFFFFFFFF, 0, 0, width(), height());
  }
};

TEST_F(FrameWindow, LayeredPopupWithoutCompositingIsCutToItsPixels) {
  ASSERT_FALSE(pf::screen_composited());
  frame->background = 0xFF00FF00;
  Open(100, 100, 500, 400);
  UIRef<RoundPopup> popup(new RoundPopup());
  UIFrameStyle style;
  style.kind = UIWindowKind::Popup;
  style.layered = true;
  ASSERT_TRUE(popup->CreateEx(style, 100 + 300, 100 + 250, 120, 80, nullptr));
  popup->ShowNoActivate();
  ASSERT_TRUE(pump_until([&] { return popup->IsWindowVisible(); }));
  pump_for(200ms);
  screenshot_t shot(std::string(UI_FRAME_OUT_DIR) + "round_popup.png");
  EXPECT_EQ(shot.pixel(400 + 60, 350 + 40), 0xFFFFFFu);  // the popup
  EXPECT_EQ(shot.pixel(400 + 1, 350 + 1), 0x00FF00u);    // its corner shows the frame below
  EXPECT_EQ(shot.pixel(400 + 118, 350 + 78), 0x00FF00u);
  popup->Close();
}

// With a compositing manager: the frame's shadow around it, over a white backdrop.
class FrameShadowLook : public FrameWindow {};

TEST_F(FrameShadowLook, ShadowBandIsDrawnAroundTheFrameAndForwardsPresses) {
  ASSERT_TRUE(pump_until([] { return pf::screen_composited(); }));
  pf::window_options_t backdrop;
  backdrop.rect = {0, 0, 1280, 1024};
  backdrop.paint = [](pf::paint_t& p) { p.fill(0xFFFFFFFF); };
  const pf::window_id_t white =
      pf::create_window(backdrop, [](unsigned, pf::wparam_t, pf::lparam_t) -> pf::result_t { return 0; });
  pf::show_window(white, pf::show_t::show_inactive);
  pump_for(200ms);

  // A skinned frame: the logon background and a close button from the skin archive.
  ASSERT_TRUE(UIResManager::Instance().LoadSkinZip("../bin/skin/consoleskin.zip"));
  frame->SetBackgroundImage(UIResManager::Instance().LoadImage(L"consoleskin/logon/bg.png"));
  frame->SetResizable(true);
  frame->SetMinimumSize(300, 200);
  const std::string dir = UI_FRAME_OUT_DIR;
  screenshot_t below(dir + "below.png");  // what the frame will stand on
  Open(300, 200, 490, 340);
  EXPECT_EQ(frame->shadow_margins()[0], kUIShadowGrowLeftTop);
  ASSERT_TRUE(WaitForRect(UIRect{300, 200, 490, 340}));
  pump_for(300ms);
  // The X server shows a window with per-pixel alpha without its alpha; the frame's own pixels,
  // laid over what was there before it, are what the compositor shows.
  ASSERT_TRUE(pf::snapshot_png(frame->GetHwnd(), dir + "frame_window.png"));
  screenshot_t screen(dir + "screen.png");
  const pf::rect_t window = pf::window_rect(frame->GetHwnd());
  EXPECT_EQ(window, (pf::rect_t{291, 191, 514, 364}));
  run("convert " + dir + "below.png " + dir + "frame_window.png -geometry +" + std::to_string(window.x) +
      "+" + std::to_string(window.y) + " -composite " + dir + "frame_shadow.png");
  screenshot_t shot = screen;
  shot.path = dir + "frame_shadow.png";
  // Inside: the skin's background (blue band at the top) and the views, as the server shows it.
  EXPECT_EQ(screen.pixel(300 + 30, 200 + 30), 0xFF0000u);
  EXPECT_EQ(shot.pixel(300 + 30, 200 + 30), 0xFF0000u);
  EXPECT_LT(grey_of(shot.pixel(300 + 400, 200 + 60)), 200u);
  // Right of the frame the band darkens the white backdrop, most near the frame.
  const unsigned near = grey_of(shot.pixel(300 + 490 + 2, 200 + 170));
  const unsigned far = grey_of(shot.pixel(300 + 490 + 13, 200 + 170));
  EXPECT_LT(near, 230u);
  EXPECT_LT(near, far);
  EXPECT_LT(far, 255u);
  EXPECT_LT(grey_of(shot.pixel(300 + 200, 200 + 340 + 3)), 230u);  // below
  EXPECT_LT(grey_of(shot.pixel(300 - 4, 200 + 170)), 255u);        // left
  EXPECT_EQ(shot.pixel(300 - 12, 200 + 170), 0xFFFFFFu);           // beyond the shadow
  EXPECT_EQ(shot.pixel(300 + 490 + 20, 200 + 170), 0xFFFFFFu);

  // A press on the band near the top-left corner, 6 pixels left of and above the frame's corner
  // region, grabs the top-left corner: dragging it grows both width and height.
  xdotool("mousemove " + at(300 - 6, 200 + 6) + " mousedown 1");
  xdotool("mousemove " + at(300 - 20, 200 - 10));
  xdotool("mousemove " + at(300 - 36, 200 - 14));
  xdotool("mouseup 1");
  EXPECT_TRUE(WaitForRect(UIRect{270, 180, 520, 360}))
      << frame->GetWindowRect().x << "," << frame->GetWindowRect().y << " " << frame->GetWindowRect().width
      << "x" << frame->GetWindowRect().height;
  // Beyond the visible band clicks reach the window below.
  pf::destroy_window(white);
}

}  // namespace

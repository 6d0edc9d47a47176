// The toolkit on real windows, on a private X server: a demo frame laid out like the console's
// logon window (IP control, account and password edits, tip button, two check boxes, buttons),
// driven by xdotool. Typing and keys with their modifiers, the length tip (shown without taking
// the focus, clicks passing through it), IP fields handing the typing on, clicks on boxes and
// buttons, handlers that destroy their own control, cursors, the input method, dragging and
// resizing; menus in grabbing pop-up windows (a choice, a press outside, keys, a quit, an owner
// destroyed while its menu runs); the tip button's balloon; the clipboard against xclip; and,
// with a compositing manager, a screenshot of the skinned frame with its shadow.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/message_layer.h"
#include "platform/window.h"
#include "tests/support/gui.h"
#include "ui/canvas.h"
#include "ui/controls/button.h"
#include "ui/controls/edit.h"
#include "ui/controls/ip_edit.h"
#include "ui/controls/label.h"
#include "ui/controls/menu.h"
#include "ui/controls/tip.h"
#include "ui/frame.h"
#include "ui/res_manager.h"
#include "ui/text_util.h"
#include "ui/toolkit.h"
// Last: the X11 headers' macros (None, Bool, …) would break the headers above.
// clang-format off
#include <gtk/gtk.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
// clang-format on

namespace pf = tovik::platform;
using namespace std::chrono_literals;

using tovik::test::at;
using tovik::test::clipboard_peer_t;
using tovik::test::grey_of;
using tovik::test::pump_for;
using tovik::test::pump_until;
using tovik::test::run;
using tovik::test::screenshot_t;
using tovik::test::xdotool;

namespace {

std::string clipboard_now() {
  return run("xclip -o -selection clipboard");
}

// Steps waiting for their moment (see when); a test's steps end with the test.
std::vector<guint> g_pending_steps;

// Runs `step` on the user-interface thread as soon as `ready` holds, also from inside a nested
// loop (a menu's): the way to act while TrackPopup runs.
void when(std::function<bool()> ready, std::function<void()> step) {
  struct pending_t {
    std::function<bool()> ready;
    std::function<void()> step;
    guint source = 0;
  };
  auto* pending = new pending_t{std::move(ready), std::move(step)};
  pending->source = g_timeout_add_full(
      G_PRIORITY_DEFAULT, 10,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<pending_t*>(data);
        if (!p->ready()) return G_SOURCE_CONTINUE;
        g_pending_steps.erase(std::find(g_pending_steps.begin(), g_pending_steps.end(), p->source));
        p->step();
        return G_SOURCE_REMOVE;
      },
      pending, [](gpointer data) { delete static_cast<pending_t*>(data); });
  g_pending_steps.push_back(pending->source);
}

void cancel_pending_steps() {
  for (guint source : g_pending_steps) g_source_remove(source);
  g_pending_steps.clear();
}

// xdotool run without waiting (from inside a nested loop, which must keep running meanwhile).
void xdotool_async(const std::string& args) {
  g_spawn_command_line_async(("xdotool " + args).c_str(), nullptr);
}

bool menu_open(UIMenu* menu) {
  return menu->running() && menu->IsShown() && pf::has_grab(menu->GetHwnd());
}

// A control whose deletion the test can see.
template <typename T>
class Watched : public T {
 public:
  using T::T;
  ~Watched() override {
    if (deleted) *deleted = true;
  }
  bool* deleted = nullptr;
};

constexpr int kFrameX = 100;
constexpr int kFrameY = 100;

// The demo window: the logon window's controls at the logon window's places.
class DemoFrame : public UIFrame {
 public:
  // The children, their anchors (left, top, right, bottom, width, height) and settings as the
  // logon window has them.
  DemoFrame() {
    UIResManager& res = UIResManager::Instance();
    close =
        new UIButton3(this, 1009, 0, 0,
                      res.LoadStateImage(L"consoleskin/frame-close-n.png", L"consoleskin/frame-close-m.png",
                                         L"consoleskin/frame-close-p.png"));
    close->SetAnchors(-1, 10, 5, -1, 12, 12);
    server_label = Label(1015, L"服务端IP:", 90, 140, 10, 76, 20);
    ip = new UIIPAdressCtrl(this, 1, 0, 0, 230, 26);
    ip->SetAnchors(150, 140, -1, -1, 230, 26);
    ip->set_border_colour(0xFFBBBBBB);
    account_label = Label(1015, L"帐       号:", 90, 176, -1, 76, 26);
    account = Field(1022, 176);
    tip_button = new UITipButton(this, 0, 0, 0, 22, 32, res.LoadImage(L"consoleskin/logon/request.png"));
    tip_button->SetAnchors(-1, 176, 80, -1, 22, 32);
    tip_button->tip()->ClearItems();
    tip_button->tip()->AddItem(L"管理员账号，", 1);
    tip_button->tip()->AddItem(L"登录后台可在系统管理——", 2);
    tip_button->tip()->AddItem(L"员工管理新注册开通员工账号。", 3);
    password_label = Label(1016, L"密       码:", 90, 212, -1, 80, 26);
    password = Field(1017, 212);
    password->set_password(true);
    remember = Box(1019, L"记住密码", 150, 76);
    remember->set_change_handler([this] { ++remember_changes; });
    auto_logon = Box(1020, L"自动登录", 240, 120);
    logon = new UIButton3(
        this, 1023, 0, 0,
        res.LoadStateImage(L"consoleskin/logon/btn-logon-n.png", L"consoleskin/logon/btn-logon-m.png",
                           L"consoleskin/logon/btn-logon-p.png"));
    logon->SetAnchors(150, -1, -1, 20, 230, 30);
    logon->set_text(L"登录");
    logon->set_text_colour(0xFFFFFFFF);
    logon->set_hand_cursor(true);
    logon->set_click_handler([this] { ++logon_clicks; });
  }

  void Paint(UICanvas& canvas) override {
    if (GetBackgroundImage())
      PaintFrameBackground(canvas);
    else
      canvas.FillRect(0xFFF0F3F7, 0, 0, width(), height());
  }
  void SetCursor(UICursor cursor) override {
    last_cursor = cursor;
    UIFrame::SetCursor(cursor);
  }
  void SetCompositionPoint(UIPoint point) override {
    composition = point;
    UIFrame::SetCompositionPoint(point);
  }

  UIRef<UIStatic> Label(int32_t id, const wchar_t* text, int32_t left, int32_t top, int32_t right, int32_t w,
                        int32_t h) {
    UIRef<UIStatic> label(new UIStatic(this, id, 0, 0, w, h, text));
    label->SetAnchors(left, top, right, -1, w, h);
    label->set_text_colour(0xFF3A3637);
    label->set_font_size(12);
    return label;
  }
  UIRef<UIEdit> Field(int32_t id, int32_t top) {
    UIRef<UIEdit> edit(new UIEdit(this, id, 0, 0, 230, 26));
    edit->SetAnchors(150, top, -1, -1, 230, 26);
    edit->set_border(true);
    edit->set_border_colour(0xFFBBBBBB);
    edit->set_max_length(20);
    return edit;
  }
  UIRef<UICheck2> Box(int32_t id, const wchar_t* text, int32_t left, int32_t w) {
    UIResManager& res = UIResManager::Instance();
    auto unchecked = res.LoadImage(L"consoleskin/logon/uncheck.png");
    auto checked = res.LoadImage(L"consoleskin/logon/check.png");
    UIRef<UICheck2> box(new UICheck2(this, id, 0, 0, w, 20,
                                     UIComposeStrip(unchecked.get(), checked.get(), nullptr, nullptr)));
    box->SetAnchors(left, 258, -1, -1, w, 20);
    box->set_text(text);
    box->set_text_colour(0xFF3A3637);
    box->set_font_size(12);
    return box;
  }

  // Screen point of a client point.
  std::string Screen(int x, int y) { return at(GetWindowRect().x + x, GetWindowRect().y + y); }

  UIRef<UIButton3> close, logon;
  UIRef<UIStatic> server_label, account_label, password_label;
  UIRef<UIIPAdressCtrl> ip;
  UIRef<UIEdit> account, password;
  UIRef<UITipButton> tip_button;
  UIRef<UICheck2> remember, auto_logon;
  int remember_changes = 0;
  int logon_clicks = 0;
  UICursor last_cursor = UICursor::Arrow;
  UIPoint composition{-1, -1};
};

class DemoWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(UIStartToolkit());
    ASSERT_TRUE(UIResManager::Instance().LoadSkinZip("../bin/skin/consoleskin.zip"));
  }
  void SetUp() override {
    pf::reset_quit();
    xdotool("mousemove 1270 1010");
    demo = new DemoFrame();
  }
  void TearDown() override {
    EXPECT_TRUE(g_pending_steps.empty()) << "a step never found its moment";
    cancel_pending_steps();
    if (demo->GetHwnd()) demo->Close();
    pump_for(20ms);
  }
  void Open(bool skinned = false) {
    if (skinned) demo->SetBackgroundImage(UIResManager::Instance().LoadImage(L"consoleskin/logon/bg.png"));
    ASSERT_TRUE(demo->Create(kFrameX, kFrameY, 490, 340, L"demo", nullptr));
    demo->Show();
    ASSERT_TRUE(pump_until([&] { return demo->IsWindowVisible() && demo->GetWindowRect().x == kFrameX; }));
    pump_for(150ms);
  }
  // Clicks into a view (client point) and waits until the frame has the keyboard focus.
  void ClickInto(int x, int y) {
    xdotool("mousemove " + demo->Screen(x, y) + " click 1");
    ASSERT_TRUE(pump_until([&] { return demo->HasFocus(); }));
  }
  void Type(const std::string& text) {
    xdotool("type --delay 20 '" + text + "'");
    pump_for(50ms);
  }
  static std::string Text(UIEditBase* edit) { return UIWideToUtf8(edit->GetText()); }

  UIRef<DemoFrame> demo;
};

TEST_F(DemoWindow, TypingAndKeysReachTheFocusedEditWithTheirModifiers) {
  Open();
  ClickInto(150 + 20, 176 + 13);
  ASSERT_EQ(demo->GetFocusView().get(), demo->account.get());
  Type("seat 7");
  ASSERT_TRUE(pump_until([&] { return Text(demo->account.get()) == "seat 7"; })) << Text(demo->account.get());
  // Shift+Left selects the last character, which the next one typed replaces.
  xdotool("key shift+Left");
  Type("9");
  ASSERT_TRUE(pump_until([&] { return Text(demo->account.get()) == "seat 9"; })) << Text(demo->account.get());
  // Ctrl+A selects everything and types nothing; Backspace removes the selection.
  xdotool("key ctrl+a BackSpace");
  EXPECT_TRUE(pump_until([&] { return Text(demo->account.get()).empty(); })) << Text(demo->account.get());
  // The password field shows dots and keeps the typed text.
  ClickInto(150 + 20, 212 + 13);
  ASSERT_EQ(demo->GetFocusView().get(), demo->password.get());
  Type("pa55");
  ASSERT_TRUE(pump_until([&] { return Text(demo->password.get()) == "pa55"; }));
  EXPECT_EQ(demo->password->MakeLayout().shown, std::wstring(4, L'\u25CF'));
  // Enter reaches the field's handler.
  int enters = 0;
  demo->password->set_enter_handler([&] { ++enters; });
  xdotool("key Return");
  EXPECT_TRUE(pump_until([&] { return enters == 1; }));
}

TEST_F(DemoWindow, LengthTipShowsWithoutTakingTheFocusAndLetsClicksThrough) {
  Open();
  ClickInto(150 + 20, 176 + 13);
  Type("abcdefghijklmnopqrst");  // the limit of 20
  ASSERT_TRUE(pump_until([&] { return demo->account->GetText().size() == 20; }));
  EXPECT_TRUE(demo->account->length_tip() == nullptr || !demo->account->length_tip()->IsShown());
  Type("u");
  UItip* tip = nullptr;
  ASSERT_TRUE(pump_until([&] {
    tip = demo->account->length_tip();
    return tip && tip->IsShown();
  }));
  EXPECT_EQ(Text(demo->account.get()), "abcdefghijklmnopqrst");
  EXPECT_EQ(tip->text(), L"字符串长度超出了限制");
  // Right of the caret, its bottom at the field's middle.
  const pf::rect_t r = pf::window_rect(tip->GetHwnd());
  const UIRect field = demo->account->GetScreenRect();
  EXPECT_EQ(r.x, field.x + demo->account->tip_anchor() + 5);
  EXPECT_EQ(r.y + r.height, field.y + field.height / 2);
  EXPECT_EQ(r.width, 130);
  pump_for(100ms);
  // The field's window keeps the keyboard: the tip never takes it.
  EXPECT_TRUE(demo->HasFocus());
  EXPECT_FALSE(pf::has_focus(tip->GetHwnd()));
  EXPECT_EQ(demo->GetFocusView().get(), demo->account.get());

  // A double click on the tip lands on the field under it, which selects its text.
  xdotool("mousemove " + at(r.x + 4, r.y + r.height - 3) + " click --repeat 2 1");
  ASSERT_TRUE(pump_until([&] { return demo->account->model().HasSelection(); }));
  EXPECT_TRUE(tip->IsShown());

  // The next key hides the tip and still goes to the field.
  xdotool("key Right BackSpace");
  EXPECT_TRUE(pump_until([&] { return !tip->IsShown() && demo->account->GetText().size() == 19; }));
  Type("z");
  EXPECT_TRUE(pump_until([&] { return Text(demo->account.get()) == "abcdefghijklmnopqrsz"; }))
      << Text(demo->account.get());
}

TEST_F(DemoWindow, IpFieldsHandTheTypingOnAcrossTheirBorders) {
  Open();
  ClickInto(150 + 20, 140 + 13);
  ASSERT_EQ(demo->GetFocusView().get(), demo->ip->octet(0));
  // A full field passes the typing on; "." and Space jump to the next field.
  Type("192168.1 25");
  ASSERT_TRUE(pump_until([&] { return Text(demo->ip->octet(3)) == "25"; }));
  EXPECT_EQ(demo->ip->GetAddress(), L"192.168.1.25");
  EXPECT_EQ(demo->GetFocusView().get(), demo->ip->octet(3));
  // Letters are not digits; Backspace at a field's start walks back into the one before.
  Type("x");
  xdotool("key BackSpace BackSpace BackSpace");
  ASSERT_TRUE(pump_until([&] { return demo->GetFocusView().get() == demo->ip->octet(2); }));
  EXPECT_EQ(demo->ip->GetAddress(), L"192.168.1.-1");
  // The numeric pad types digits and its decimal point jumps on too.
  xdotool("key KP_7 KP_Decimal KP_4 KP_2");
  EXPECT_TRUE(pump_until([&] { return demo->ip->GetAddress() == L"192.168.17.42"; }))
      << UIWideToUtf8(demo->ip->GetAddress());
}

TEST_F(DemoWindow, ClicksToggleTheBoxesAndFireTheButtonWithTheirCursors) {
  Open();
  xdotool("mousemove " + demo->Screen(150 + 8, 258 + 10) + " click 1");
  ASSERT_TRUE(pump_until([&] { return demo->remember_changes == 1; }));
  EXPECT_TRUE(demo->remember->checked());
  // A press on the box and a release off it changes nothing.
  xdotool("mousedown 1");
  xdotool("mousemove " + demo->Screen(150 + 8, 320) + " mouseup 1");
  pump_for(100ms);
  EXPECT_EQ(demo->remember_changes, 1);
  xdotool("mousemove " + demo->Screen(240 + 8, 258 + 10) + " click 1");
  ASSERT_TRUE(pump_until([&] { return demo->auto_logon->checked(); }));
  EXPECT_TRUE(demo->remember->checked());

  // The logon button fires as the button goes down, and shows the hand over itself.
  xdotool("mousemove " + demo->Screen(150 + 100, 290 + 15));
  ASSERT_TRUE(pump_until([&] { return demo->last_cursor == UICursor::Hand; }));
  EXPECT_EQ(demo->logon->state(), kUIButtonHover);
  xdotool("mousedown 1");
  ASSERT_TRUE(pump_until([&] { return demo->logon_clicks == 1; }));
  EXPECT_EQ(demo->logon->state(), kUIButtonPressed);
  xdotool("mouseup 1");
  // The edit shows the text cursor; the background the arrow.
  xdotool("mousemove " + demo->Screen(150 + 30, 176 + 13));
  EXPECT_TRUE(pump_until([&] { return demo->last_cursor == UICursor::IBeam; }));
  xdotool("mousemove " + demo->Screen(30, 100));
  EXPECT_TRUE(pump_until([&] { return demo->last_cursor == UICursor::Arrow; }));
  EXPECT_EQ(demo->logon->state(), kUIButtonNormal);
}

TEST_F(DemoWindow, ButtonsWhoseClickDestroysThemAreFreedOnlyAfterTheClick) {
  bool image_deleted = false, flat_deleted = false;
  UIRef<Watched<UIButton3>> image(
      new Watched<UIButton3>(demo.get(), 7001, 20, 20,
                             UIResManager::Instance().LoadStateImage(L"consoleskin/logon/btn-logon-n.png",
                                                                     L"consoleskin/logon/btn-logon-m.png",
                                                                     L"consoleskin/logon/btn-logon-p.png")));
  image->deleted = &image_deleted;
  UIRef<Watched<UIFlatButtonEx>> flat(
      new Watched<UIFlatButtonEx>(demo.get(), 7002, 20, 70, 100, 30, L"flat"));
  flat->deleted = &flat_deleted;
  // Each handler destroys its own button and drops the last reference its owner held.
  image->set_click_handler([&] {
    image->Destroy();
    image.reset();
  });
  flat->set_click_handler([&] {
    flat->Destroy();
    flat.reset();
  });
  Open();
  xdotool("mousemove " + demo->Screen(40, 30) + " click 1");
  ASSERT_TRUE(pump_until([&] { return image_deleted; }));
  xdotool("mousemove " + demo->Screen(40, 80) + " click 1");
  ASSERT_TRUE(pump_until([&] { return flat_deleted; }));
  EXPECT_EQ(demo->children().size(), 11u);
  // The frame goes on working: the next click is a click.
  xdotool("mousemove " + demo->Screen(150 + 100, 290 + 15) + " click 1");
  EXPECT_TRUE(pump_until([&] { return demo->logon_clicks == 1; }));
  // The close button's handler closes the whole window from inside the click.
  demo->close->set_click_handler([this] { demo->Close(); });
  xdotool("mousemove " + demo->Screen(490 - 5 - 6, 16) + " click 1");
  EXPECT_TRUE(pump_until([&] { return demo->GetHwnd() == 0; }));
}

TEST_F(DemoWindow, InputMethodTextArrivesAndItsWindowFollowsTheCaret) {
  Open();
  ClickInto(150 + 20, 176 + 13);
  Type("ab");
  ASSERT_TRUE(pump_until([&] { return Text(demo->account.get()) == "ab"; }));
  // The toolkit's own input method: Ctrl+Shift+U, hexadecimal digits, Space. While it
  // composes, its window is placed at the caret on the field's bottom edge.
  xdotool("key ctrl+shift+u 4 f");
  ASSERT_TRUE(pump_until([&] { return demo->composition.y == 176 + 26; })) << demo->composition.y;
  const auto layout = demo->account->MakeLayout();
  EXPECT_EQ(demo->composition.x,
            150 + layout.box.x + static_cast<int32_t>(layout.widths[0] + layout.widths[1]));
  EXPECT_EQ(Text(demo->account.get()), "ab");
  xdotool("key 6 0 space");
  ASSERT_TRUE(pump_until([&] { return Text(demo->account.get()) == "ab\xE4\xBD\xA0"; }))
      << Text(demo->account.get());
}

TEST_F(DemoWindow, DraggingMovesTheWindowAndBordersResizeItDownToTheMinimum) {
  demo->SetResizable(true);
  demo->SetMinimumSize(420, 300);
  Open();
  // The background between the controls drags the window.
  xdotool("mousemove " + at(kFrameX + 40, kFrameY + 200) + " mousedown 1");
  xdotool("mousemove " + at(kFrameX + 70, kFrameY + 230));
  xdotool("mousemove " + at(kFrameX + 100, kFrameY + 250));
  xdotool("mouseup 1");
  ASSERT_TRUE(pump_until([&] {
    return demo->GetWindowRect() == UIRect{kFrameX + 60, kFrameY + 50, 490, 340};
  })) << demo->GetWindowRect().x
      << "," << demo->GetWindowRect().y;
  EXPECT_EQ(demo->GetFocusView().get(), nullptr);
  // The right border 200 pixels to the left stops at 420 wide.
  const UIRect start = demo->GetWindowRect();
  xdotool("mousemove " + at(start.x + 488, start.y + 120) + " mousedown 1");
  xdotool("mousemove " + at(start.x + 400, start.y + 120));
  xdotool("mousemove " + at(start.x + 288, start.y + 120));
  xdotool("mouseup 1");
  ASSERT_TRUE(pump_until([&] {
    return demo->GetWindowRect() == UIRect{start.x, start.y, 420, 340};
  })) << demo->GetWindowRect().width;
  // The bottom border out by 40.
  xdotool("mousemove " + at(start.x + 200, start.y + 338) + " mousedown 1");
  xdotool("mousemove " + at(start.x + 200, start.y + 360));
  xdotool("mousemove " + at(start.x + 200, start.y + 378));
  xdotool("mouseup 1");
  EXPECT_TRUE(pump_until([&] {
    return demo->GetWindowRect() == UIRect{start.x, start.y, 420, 380};
  })) << demo->GetWindowRect().height;
  EXPECT_EQ(demo->canvas()->Width(), 420);
  EXPECT_EQ(demo->canvas()->Height(), 380);
}

TEST_F(DemoWindow, MenuReturnsTheChosenIdOrMinusOneWithoutTouchingTheWindowBelow) {
  Open();
  UIRef<UIMenu> menu(new UIMenu());
  menu->AddItem(L"一", 11);
  menu->AddItem(L"二", 22);
  menu->AddItem(L"三", 33);
  const int mx = kFrameX + 200, my = kFrameY + 60;
  // A click on the second item.
  when([&] { return menu_open(menu.get()); },
       [&] { xdotool_async("mousemove " + at(mx + 40, my + 26 + 13) + " click 1"); });
  EXPECT_EQ(menu->TrackPopup(mx, my), 22);
  EXPECT_FALSE(menu->IsShown());
  EXPECT_FALSE(pf::has_grab(menu->GetHwnd()));
  const pf::rect_t where = pf::window_rect(menu->GetHwnd());
  EXPECT_EQ(where, (pf::rect_t{mx, my, 120, 78}));

  // A press outside, on a field of the frame: -1, and the field never hears of it.
  when([&] { return menu_open(menu.get()); },
       [&] { xdotool_async("mousemove " + demo->Screen(150 + 20, 176 + 13) + " click 1"); });
  EXPECT_EQ(menu->TrackPopup(mx, my), -1);
  pump_for(150ms);
  EXPECT_EQ(demo->GetFocusView().get(), nullptr);
  EXPECT_FALSE(menu->IsShown());

  // Keys, with the menu holding the keyboard: Down Down Return chooses the second item,
  // Escape nothing.
  when([&] { return menu_open(menu.get()); }, [&] { xdotool_async("key Down Down Return"); });
  EXPECT_EQ(menu->TrackPopup(mx, my), 22);
  when([&] { return menu_open(menu.get()); }, [&] { xdotool_async("key Escape"); });
  EXPECT_EQ(menu->TrackPopup(mx, my), -1);

  // A quit while the menu runs ends it and stays requested for the loops outside.
  when([&] { return menu_open(menu.get()); }, [] { pf::quit(4); });
  EXPECT_EQ(menu->TrackPopup(mx, my), -1);
  EXPECT_TRUE(pf::quit_requested());
  EXPECT_EQ(pf::run_main_loop(), 4);
  pf::reset_quit();
  menu->Destroy();
}

TEST_F(DemoWindow, ContextMenuCutsAndPastesThroughTheDesktopClipboard) {
  Open();
  ClickInto(150 + 20, 176 + 13);
  Type("seat42");
  ASSERT_TRUE(pump_until([&] { return Text(demo->account.get()) == "seat42"; }));
  xdotool("key ctrl+a");
  ASSERT_TRUE(pump_until([&] { return demo->account->model().HasSelection(); }));
  // Right click, then "剪切" (cut), the third item.
  UIMenu* menu = demo->account->context_menu();
  const UIRect field = demo->account->GetScreenRect();
  when([&] { return menu_open(menu); },
       [&] { xdotool_async("mousemove " + at(field.x + 20 + 40, field.y + 13 + 52 + 13) + " click 1"); });
  xdotool("click 3");
  ASSERT_TRUE(pump_until([&] { return Text(demo->account.get()).empty(); })) << Text(demo->account.get());
  EXPECT_EQ(clipboard_now(), "seat42");
  // Right click, "粘贴" (paste): the text comes back from the clipboard.
  when([&] { return menu_open(menu); },
       [&] { xdotool_async("mousemove " + at(field.x + 20 + 40, field.y + 13 + 26 + 13) + " click 1"); });
  xdotool("mousemove " + at(field.x + 20, field.y + 13) + " click 3");
  EXPECT_TRUE(pump_until([&] { return Text(demo->account.get()) == "seat42"; })) << Text(demo->account.get());
  // After the menu the frame's views hover and click as before (the release that went to the
  // menu left nothing captured).
  xdotool("mousemove " + demo->Screen(150 + 100, 290 + 15));
  EXPECT_TRUE(pump_until([&] { return demo->logon->state() == kUIButtonHover; }));
}

TEST_F(DemoWindow, ClipboardRoundTripWithAnotherProgram) {
  Open();
  ClickInto(150 + 20, 176 + 13);
  {
    clipboard_peer_t peer("10.0.0.7\tseat\n");
    ASSERT_TRUE(pump_until([&] { return clipboard_now() == "10.0.0.7\tseat\n"; }));
    xdotool("key ctrl+v");
    // Tabs and line ends do not enter a one-line field.
    ASSERT_TRUE(pump_until([&] { return Text(demo->account.get()) == "10.0.0.7seat"; }))
        << Text(demo->account.get());
  }
  xdotool("key ctrl+a ctrl+c");
  EXPECT_TRUE(pump_until([&] { return clipboard_now() == "10.0.0.7seat"; }));
  // A password is never copied.
  ClickInto(150 + 20, 212 + 13);
  Type("secret");
  ASSERT_TRUE(pump_until([&] { return Text(demo->password.get()) == "secret"; }));
  xdotool("key ctrl+a ctrl+c");
  pump_for(150ms);
  EXPECT_EQ(clipboard_now(), "10.0.0.7seat");
  // A dotted address pasted into an octet fills all four.
  {
    clipboard_peer_t peer("172.16.0.9");
    ASSERT_TRUE(pump_until([&] { return clipboard_now() == "172.16.0.9"; }));
    ClickInto(150 + 20, 140 + 13);
    xdotool("key ctrl+v");
    EXPECT_TRUE(pump_until([&] { return demo->ip->GetAddress() == L"172.16.0.9"; }));
  }
  // Pasting respects the field's limit and says so with the tip.
  {
    clipboard_peer_t peer("0123456789012345678901234567890");
    ASSERT_TRUE(pump_until([&] { return clipboard_now() == "0123456789012345678901234567890"; }));
    ClickInto(150 + 20, 176 + 13);
    xdotool("key ctrl+a ctrl+v");
    ASSERT_TRUE(pump_until([&] { return Text(demo->account.get()) == "01234567890123456789"; }))
        << Text(demo->account.get());
    EXPECT_TRUE(
        pump_until([&] { return demo->account->length_tip() && demo->account->length_tip()->IsShown(); }));
  }
}

TEST_F(DemoWindow, TipButtonBalloonShowsWhileHoveredAndKeepsTheFocusWhereItWas) {
  Open();
  ClickInto(150 + 20, 176 + 13);
  xdotool("mousemove " + demo->Screen(388 + 11, 176 + 16));
  UIAirTip* balloon = demo->tip_button->tip();
  ASSERT_TRUE(pump_until([&] { return balloon->shown() && balloon->IsShown(); }));
  const UIRect button = demo->tip_button->GetScreenRect();
  const pf::rect_t r = pf::window_rect(balloon->GetHwnd());
  EXPECT_EQ(r.x, button.x);
  EXPECT_EQ(r.y, button.y + 24);
  EXPECT_EQ(r.height, 78);
  pump_for(100ms);
  EXPECT_TRUE(demo->HasFocus());
  EXPECT_FALSE(pf::has_focus(balloon->GetHwnd()));
  EXPECT_FALSE(pf::has_grab(balloon->GetHwnd()));
  // Typing still goes to the field that had the focus.
  Type("ok");
  EXPECT_TRUE(pump_until([&] { return Text(demo->account.get()) == "ok"; }));
  // Leaving the button hides the balloon.
  xdotool("mousemove " + demo->Screen(30, 100));
  EXPECT_TRUE(pump_until([&] { return !balloon->IsShown(); }));
}

TEST_F(DemoWindow, EditDestroyedWhileItsContextMenuRunsIsLeftAlone) {
  Open();
  bool deleted = false;
  UIRef<Watched<UIEdit>> edit(new Watched<UIEdit>(demo.get(), 7003, 20, 60, 100, 26));
  edit->deleted = &deleted;
  UIMenu* menu = edit->context_menu();
  // While the menu runs, the window closes (its views, this edit and its menu go with it),
  // and the last outside reference to the edit is dropped.
  when([&] { return menu_open(menu); },
       [&] {
         demo->Close();
         edit.reset();
         xdotool_async("mousemove 1200 900 click 1");
       });
  xdotool("mousemove " + demo->Screen(40, 70) + " click 3");
  ASSERT_TRUE(pump_until([&] { return deleted; }));
  EXPECT_EQ(demo->GetHwnd(), 0u);
}

// Panels reserve the top 40 and the right 100 pixels of the screen, as a desktop announces it
// (a check window and the root window's properties), set up before the toolkit first looks.
class DemoPanels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    const Window root = DefaultRootWindow(x);
    const Window check = XCreateSimpleWindow(x, root, 0, 0, 1, 1, 0, 0, 0);
    auto atom = [&](const char* name) { return XInternAtom(x, name, False); };
    auto set = [&](Window w, const char* name, Atom type, const long* values, int n) {
      XChangeProperty(x, w, atom(name), type, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(values), n);
    };
    const long check_id = static_cast<long>(check);
    set(check, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, &check_id, 1);
    set(root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, &check_id, 1);
    const long supported[] = {static_cast<long>(atom("_NET_WORKAREA")),
                              static_cast<long>(atom("_NET_SUPPORTING_WM_CHECK")),
                              static_cast<long>(atom("_NET_CURRENT_DESKTOP"))};
    set(root, "_NET_SUPPORTED", XA_ATOM, supported, 3);
    const long desktops = 1, current = 0;
    set(root, "_NET_NUMBER_OF_DESKTOPS", XA_CARDINAL, &desktops, 1);
    set(root, "_NET_CURRENT_DESKTOP", XA_CARDINAL, &current, 1);
    const long area[] = {0, 40, 1180, 984};
    set(root, "_NET_WORKAREA", XA_CARDINAL, area, 4);
    XSync(x, False);
    // The display stays open: the check window must outlive the test.
    ASSERT_TRUE(UIStartToolkit());
  }
  void TearDown() override { cancel_pending_steps(); }
};

TEST_F(DemoPanels, MenusAndTipsOpenInsideTheWorkArea) {
  ASSERT_EQ(pf::work_area_at({600, 500}), (pf::rect_t{0, 40, 1180, 984}));
  // A menu at the panels' corner opens left of and above the point.
  UIRef<UIMenu> menu(new UIMenu());
  menu->AddItem(L"复制", 1);
  menu->AddItem(L"粘贴", 2);
  menu->AddItem(L"剪切", 3);
  pf::rect_t where;
  when([&] { return menu_open(menu.get()); },
       [&] {
         where = pf::window_rect(menu->GetHwnd());
         xdotool_async("key Escape");
       });
  EXPECT_EQ(menu->TrackPopup(1170, 1000), -1);
  EXPECT_EQ(where, (pf::rect_t{1170 - 120, 1000 - 78, 120, 78}));
  // A tip under the top panel opens below its point, left of it at the right panel.
  UIRef<UItip> tip(new UItip());
  tip->set_text(L"字符串长度超出了限制");
  tip->Show(1170, 60, 0);
  ASSERT_TRUE(pump_until([&] { return tip->IsShown(); }));
  const pf::rect_t r = pf::window_rect(tip->GetHwnd());
  EXPECT_EQ(r.x, 1170 - 120);
  EXPECT_GE(r.y, 40);
  EXPECT_LE(r.x + r.width, 1180);
  EXPECT_GT(r.y + r.height, 60);
  tip->Destroy();
  menu->Destroy();
}

// With a compositing manager: the skinned frame with its shadow over a white backdrop.
class DemoShadowLook : public DemoWindow {};

TEST_F(DemoShadowLook, SkinnedFrameWithItsShadow) {
  ASSERT_TRUE(pump_until([] { return pf::screen_composited(); }));
  pf::window_options_t backdrop;
  backdrop.rect = {0, 0, 1280, 1024};
  backdrop.paint = [](pf::paint_t& p) { p.fill(0xFFFFFFFF); };
  const pf::window_id_t white =
      pf::create_window(backdrop, [](unsigned, pf::wparam_t, pf::lparam_t) -> pf::result_t { return 0; });
  pf::show_window(white, pf::show_t::show_inactive);
  pump_for(200ms);
  const std::string dir = UI_DEMO_OUT_DIR;
  screenshot_t below(dir + "below.png");

  Open(true);
  demo->ip->SetAddress(L"192.168.1.25");
  ClickInto(150 + 20, 176 + 13);
  Type("operator");
  xdotool("mousemove " + demo->Screen(150 + 8, 258 + 10) + " click 1");
  ASSERT_TRUE(
      pump_until([&] { return demo->remember->checked() && Text(demo->account.get()) == "operator"; }));
  xdotool("mousemove " + demo->Screen(150 + 100, 290 + 15));
  pump_for(300ms);
  ASSERT_TRUE(pf::snapshot_png(demo->GetHwnd(), dir + "demo_window.png"));
  const pf::rect_t window = pf::window_rect(demo->GetHwnd());
  EXPECT_EQ(window, (pf::rect_t{kFrameX - 9, kFrameY - 9, 490 + 24, 340 + 24}));
  run("convert " + dir + "below.png " + dir + "demo_window.png -geometry +" + std::to_string(window.x) + "+" +
      std::to_string(window.y) + " -composite " + dir + "demo_frame.png");
  screenshot_t shot(dir + "demo_frame.png", true);
  // The fields are white inside their grey outline; the frame's background is not white.
  EXPECT_EQ(shot.pixel(kFrameX + 150 + 200, kFrameY + 176 + 13), 0xFFFFFFu);
  EXPECT_EQ(shot.pixel(kFrameX + 150, kFrameY + 176 + 13), 0xBBBBBBu);
  EXPECT_LT(grey_of(shot.pixel(kFrameX + 60, kFrameY + 320)), 250u);
  // Right of and below the frame the band darkens the white backdrop, most near the frame.
  const unsigned near = grey_of(shot.pixel(kFrameX + 490 + 2, kFrameY + 170));
  const unsigned far = grey_of(shot.pixel(kFrameX + 490 + 13, kFrameY + 170));
  EXPECT_LT(near, far);
  EXPECT_LT(grey_of(shot.pixel(kFrameX + 200, kFrameY + 340 + 3)), 230u);
  EXPECT_EQ(shot.pixel(kFrameX + 490 + 20, kFrameY + 170), 0xFFFFFFu);

  // The pop-ups over it: the length tip (opaque) and the edit's menu (round corners).
  ClickInto(150 + 200, 176 + 13);
  Type("abcdefghijklm");
  ASSERT_TRUE(
      pump_until([&] { return demo->account->length_tip() && demo->account->length_tip()->IsShown(); }));
  pump_for(200ms);
  UItip* tip = demo->account->length_tip();
  ASSERT_TRUE(pf::snapshot_png(tip->GetHwnd(), dir + "tip_window.png"));
  const pf::rect_t tip_rect = pf::window_rect(tip->GetHwnd());
  UIMenu* menu = demo->account->context_menu();
  pf::rect_t menu_rect;
  when([&] { return menu_open(menu); },
       [&] {
         // Painted once it is shown; the picture is taken from its paint.
         menu_rect = pf::window_rect(menu->GetHwnd());
         pf::snapshot_png(menu->GetHwnd(), dir + "menu_window.png");
         xdotool_async("key Escape");
       });
  xdotool("mousemove " + demo->Screen(150 + 60, 176 + 20) + " click 3");
  ASSERT_TRUE(pump_until([&] { return !menu->running() && !menu_rect.empty(); }));
  ASSERT_TRUE(pf::snapshot_png(demo->GetHwnd(), dir + "demo_window_typed.png"));
  const auto place = [](const pf::rect_t& r) {
    return " -geometry +" + std::to_string(r.x) + "+" + std::to_string(r.y);
  };
  run("convert " + dir + "below.png " + dir + "demo_window_typed.png" + place(window) + " -composite " + dir +
      "tip_window.png" + place(tip_rect) + " -composite " + dir + "menu_window.png" + place(menu_rect) +
      " -composite " + dir + "demo_popups.png");
  screenshot_t popups(dir + "demo_popups.png", true);
  // The tip: a black outline round white; the menu: white inside, the frame showing through
  // its rounded corner.
  EXPECT_EQ(popups.pixel(tip_rect.x, tip_rect.y + 3), 0x000000u);
  EXPECT_EQ(popups.pixel(tip_rect.x + 2, tip_rect.y + 2), 0xFFFFFFu);
  EXPECT_EQ(popups.pixel(menu_rect.x + menu_rect.width - 10, menu_rect.y + menu_rect.height / 2), 0xFFFFFFu);
  EXPECT_EQ(popups.pixel(menu_rect.x, menu_rect.y), shot.pixel(menu_rect.x, menu_rect.y));
  pf::destroy_window(white);
}

}  // namespace

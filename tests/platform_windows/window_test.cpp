// The window layer on a real X server (a private one per test run, see private_display.sh):
// windows driven by xdotool, checked against what the X server itself reports (xwininfo, screenshots),
// modal loops, grabs, click-through shapes, the tray under a real tray host (trayer) and the
// clipboard against an independent peer (xclip).
// gtest comes before the X11 headers, whose macros (None, Bool, …) it would not survive.
#include <gtest/gtest.h>
// clang-format off
#include <cairo.h>
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
// clang-format on

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clipboard.h"
#include "platform/message_layer.h"
#include "platform/tray.h"
#include "platform/window.h"
#include "tests/support/gui.h"

namespace pf = tovik::platform;
using namespace std::chrono_literals;

using tovik::test::clipboard_peer_t;
using tovik::test::end_child;
using tovik::test::pump_for;
using tovik::test::pump_until;
using tovik::test::run;
using tovik::test::xdotool;

namespace {

unsigned long xid_of(pf::window_id_t id) {
  auto* widget = static_cast<GtkWidget*>(pf::native_of(id));
  return GDK_WINDOW_XID(gtk_widget_get_window(widget));
}

// The window's rectangle as the X server reports it.
pf::rect_t server_rect(pf::window_id_t id) {
  const auto g = tovik::test::xwininfo("-id " + std::to_string(xid_of(id)));
  return pf::rect_t{g.x, g.y, g.width, g.height};
}

// The colour of a screen pixel as 0xRRGGBB, read from a screenshot (ImageMagick's import reads
// every window; xwd's one read of the root window misses a window lying within another).
unsigned screen_pixel(int x, int y) {
  const std::string out = run("sh -c \"import -window root png:- | convert png:- -crop 1x1+" +
                              std::to_string(x) + "+" + std::to_string(y) + " -depth 8 txt:-\"");
  // The first line is a comment that starts with '#' too.
  auto at = out.find('#', out.find('\n'));
  return at == std::string::npos ? 0xFFFFFFFFu
                                 : static_cast<unsigned>(std::strtoul(out.c_str() + at + 1, nullptr, 16));
}

struct message_t {
  unsigned message;
  pf::wparam_t wparam;
  pf::lparam_t lparam;
};

// A window that records the messages it gets.
struct recorder_t {
  std::vector<message_t> seen;
  pf::window_id_t id = pf::no_window;
  std::vector<pf::rect_t> paint_areas;
  uint32_t colour = 0xFF336699;

  explicit recorder_t(pf::rect_t rect, pf::window_kind_t kind = pf::window_kind_t::top_level,
                      bool takes_focus = true) {
    pf::window_options_t options;
    options.kind = kind;
    options.rect = rect;
    options.title = "recorder";
    options.takes_focus = takes_focus;
    options.paint = [this](pf::paint_t& p) {
      paint_areas.push_back(p.area());
      p.fill(colour);
    };
    id = pf::create_window(options, [this](unsigned m, pf::wparam_t w, pf::lparam_t l) -> pf::result_t {
      seen.push_back({m, w, l});
      return 0;
    });
  }
  ~recorder_t() { pf::destroy_window(id); }
  int count(unsigned message) const {
    int n = 0;
    for (auto& m : seen) n += m.message == message;
    return n;
  }
  const message_t* last(unsigned message) const {
    for (auto it = seen.rbegin(); it != seen.rend(); ++it)
      if (it->message == message) return &*it;
    return nullptr;
  }
  bool wait_for(unsigned message, int times = 1) {
    return pump_until([&] { return count(message) >= times; });
  }
  void show() {
    pf::show_window(id, pf::show_t::show);
    ASSERT_TRUE(pump_until([&] {
      auto* widget = static_cast<GtkWidget*>(pf::native_of(id));
      return gtk_widget_get_mapped(widget) && count(pf::msg::resized) > 0;
    }));
    pump_for(50ms);
  }
};

class WindowLayer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(pf::display_available()); }
  void SetUp() override {
    pf::reset_quit();
    xdotool("mousemove 1270 1010");
    pump_for(20ms);
  }
};

// GDK runs without GL (no GL context, no GL driver in the process), and the environment the
// process hands to the programs it starts is as it was before the toolkit started.
TEST_F(WindowLayer, TheToolkitRunsWithoutGdkGlAndLeavesTheEnvironmentAsItWas) {
  EXPECT_EQ(std::getenv("GDK_GL"), nullptr);
  recorder_t window(pf::rect_t{10, 10, 50, 50});
  window.show();
  GError* error = nullptr;
  GdkGLContext* context = gdk_window_create_gl_context(
      gtk_widget_get_window(static_cast<GtkWidget*>(pf::native_of(window.id))), &error);
  EXPECT_EQ(context, nullptr);
  ASSERT_NE(error, nullptr);
  EXPECT_NE(std::string(error->message).find("disabled"), std::string::npos) << error->message;
  g_error_free(error);
  if (context) g_object_unref(context);
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    EXPECT_EQ(line.find("libGLX_mesa"), std::string::npos) << line;
    EXPECT_EQ(line.find("libLLVM"), std::string::npos) << line;
  }
}

TEST_F(WindowLayer, LifeOfAWindowArrivesAsMessagesAndMatchesTheServer) {
  std::vector<unsigned> order;
  pf::window_options_t options;
  options.rect = {100, 120, 200, 150};
  pf::window_id_t id =
      pf::create_window(options, [&](unsigned m, pf::wparam_t, pf::lparam_t) -> pf::result_t {
        order.push_back(m);
        return 0;
      });
  ASSERT_NE(id, pf::no_window);
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.front(), pf::msg::created);
  EXPECT_FALSE(pf::is_visible(id));
  pf::show_window(id, pf::show_t::show);
  ASSERT_TRUE(pump_until([&] { return server_rect(id).width == 200; }));
  EXPECT_TRUE(pf::is_visible(id));
  EXPECT_EQ(server_rect(id), (pf::rect_t{100, 120, 200, 150}));
  EXPECT_EQ(pf::window_rect(id), (pf::rect_t{100, 120, 200, 150}));

  order.clear();
  pf::move_window(id, {300, 200, 250, 100});
  ASSERT_TRUE(pump_until([&] { return server_rect(id) == pf::rect_t{300, 200, 250, 100}; }));
  pump_until([&] { return order.size() >= 2; });
  EXPECT_NE(std::find(order.begin(), order.end(), pf::msg::moved), order.end());
  EXPECT_NE(std::find(order.begin(), order.end(), pf::msg::resized), order.end());
  EXPECT_EQ(pf::window_rect(id), (pf::rect_t{300, 200, 250, 100}));

  order.clear();
  pf::show_window(id, pf::show_t::hide);
  EXPECT_FALSE(pf::is_visible(id));
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.back(), pf::msg::shown);

  pf::destroy_window(id);
  EXPECT_EQ(order.back(), pf::msg::destroyed);
  EXPECT_FALSE(pf::window_exists(id));
  EXPECT_FALSE(pf::show_window(id, pf::show_t::show));
  EXPECT_EQ(pf::window_rect(id), pf::rect_t{});
  EXPECT_FALSE(pf::move_window(id, {0, 0, 10, 10}));
}

TEST_F(WindowLayer, PaintCallbackPutsItsPixelsOnTheScreenForTheInvalidatedArea) {
  // A red 20 × 20 picture blitted at (10, 10) over a blue fill.
  cairo_surface_t* red = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 20, 20);
  cairo_t* cr = cairo_create(red);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::vector<pf::rect_t> areas;
  pf::window_options_t options;
  options.rect = {200, 200, 120, 80};
  options.paint = [&](pf::paint_t& p) {
    areas.push_back(p.area());
    p.fill(0xFF0000FF);
    p.blit(red, 10, 10);
  };
  pf::window_id_t id =
      pf::create_window(options, [](unsigned, pf::wparam_t, pf::lparam_t) -> pf::result_t { return 0; });
  pf::show_window(id, pf::show_t::show);
  ASSERT_TRUE(pump_until([&] { return !areas.empty(); }));
  pump_for(100ms);
  EXPECT_EQ(screen_pixel(200 + 15, 200 + 15), 0xFF0000u);
  EXPECT_EQ(screen_pixel(200 + 50, 200 + 50), 0x0000FFu);
  EXPECT_EQ(screen_pixel(200 + 30, 200 + 15), 0x0000FFu);  // right of the picture: the fill

  areas.clear();
  pf::invalidate(id, {40, 30, 10, 5});
  ASSERT_TRUE(pump_until([&] { return !areas.empty(); }));
  EXPECT_EQ(areas.front(), (pf::rect_t{40, 30, 10, 5}));
  pf::destroy_window(id);
  cairo_surface_destroy(red);
}

TEST_F(WindowLayer, PointerAndKeysReachTheHandlerAsMessages) {
  recorder_t w({100, 100, 300, 200});
  w.show();
  ASSERT_TRUE(pf::focus_window(w.id));
  ASSERT_TRUE(pump_until([&] { return pf::has_focus(w.id); }));
  w.seen.clear();

  xdotool("mousemove 130 140");
  ASSERT_TRUE(w.wait_for(pf::msg::mouse_move));
  EXPECT_EQ(pf::point_of(w.last(pf::msg::mouse_move)->lparam).x, 30);
  EXPECT_EQ(pf::point_of(w.last(pf::msg::mouse_move)->lparam).y, 40);

  xdotool("click 1");
  ASSERT_TRUE(w.wait_for(pf::msg::left_up));
  ASSERT_EQ(w.count(pf::msg::left_down), 1);
  EXPECT_EQ(pf::point_of(w.last(pf::msg::left_down)->lparam).x, 30);
  EXPECT_EQ(pf::point_of(w.last(pf::msg::left_down)->lparam).y, 40);
  EXPECT_TRUE(w.last(pf::msg::left_up)->wparam & pf::button_left);  // held while it went up

  xdotool("click 3");
  ASSERT_TRUE(w.wait_for(pf::msg::right_up));
  EXPECT_EQ(w.count(pf::msg::right_down), 1);

  xdotool("click --repeat 2 --delay 40 1");
  ASSERT_TRUE(w.wait_for(pf::msg::left_double));
  EXPECT_EQ(pf::point_of(w.last(pf::msg::left_double)->lparam).x, 30);

  xdotool("click 4");
  ASSERT_TRUE(w.wait_for(pf::msg::mouse_wheel));
  EXPECT_EQ(static_cast<intptr_t>(w.last(pf::msg::mouse_wheel)->wparam), 120);
  xdotool("click 5");
  ASSERT_TRUE(w.wait_for(pf::msg::mouse_wheel, 2));
  EXPECT_EQ(static_cast<intptr_t>(w.last(pf::msg::mouse_wheel)->wparam), -120);

  // Keys: the key code first, then the character it typed.
  w.seen.clear();
  xdotool("key a");
  ASSERT_TRUE(w.wait_for(pf::msg::key_up));
  std::vector<message_t> keys;
  for (auto& m : w.seen)
    if (m.message == pf::msg::key_down || m.message == pf::msg::char_input || m.message == pf::msg::key_up)
      keys.push_back(m);
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].message, pf::msg::key_down);
  EXPECT_EQ(keys[0].wparam, 'A');
  EXPECT_EQ(keys[1].message, pf::msg::char_input);
  EXPECT_EQ(keys[1].wparam, 'a');
  EXPECT_EQ(keys[2].message, pf::msg::key_up);

  struct Case {
    const char* keys;
    unsigned code;
    unsigned modifiers;
    int chars;
    pf::wparam_t ch;
  };
  const Case cases[] = {
      {"shift+b", 'B', pf::mod_shift, 1, 'B'},
      {"ctrl+a", 'A', pf::mod_control, 0, 0},  // a shortcut types nothing
      {"BackSpace", pf::key_backspace, 0, 0, 0},
      {"Left", pf::key_left, 0, 0, 0},
      {"Delete", pf::key_delete, 0, 0, 0},
      {"Return", pf::key_return, 0, 0, 0},
      {"5", '5', 0, 1, '5'},
      {"F5", pf::key_f1 + 4, 0, 0, 0},
  };
  for (const Case& c : cases) {
    w.seen.clear();
    xdotool(std::string("key ") + c.keys);
    ASSERT_TRUE(pump_until([&] {
      for (auto& m : w.seen)
        if (m.message == pf::msg::key_up && m.wparam == c.code) return true;
      return false;
    })) << c.keys;
    const message_t* down = w.last(pf::msg::key_down);
    ASSERT_NE(down, nullptr) << c.keys;
    EXPECT_EQ(down->wparam, c.code) << c.keys;
    EXPECT_EQ(static_cast<unsigned>(down->lparam) & (pf::mod_shift | pf::mod_control), c.modifiers) << c.keys;
    EXPECT_EQ(w.count(pf::msg::char_input), c.chars) << c.keys;
    if (c.chars) {
      EXPECT_EQ(w.last(pf::msg::char_input)->wparam, c.ch) << c.keys;
    }
  }

  // Leaving the window.
  w.seen.clear();
  xdotool("mousemove 700 700");
  EXPECT_TRUE(w.wait_for(pf::msg::mouse_leave));
}

TEST_F(WindowLayer, InputShapeLetsClicksThroughToTheWindowBelow) {
  recorder_t below({100, 100, 300, 300});
  below.show();
  recorder_t above({150, 150, 100, 100}, pf::window_kind_t::top_level, false);
  above.colour = 0xFFFF0000;
  above.show();
  EXPECT_FALSE(pf::focus_window(above.id));  // a window that never takes the focus

  xdotool("mousemove 160 160 click 1");
  ASSERT_TRUE(above.wait_for(pf::msg::left_up));
  EXPECT_EQ(below.count(pf::msg::left_down), 0);

  pf::set_input_shape(above.id, pf::input_shape_t::none);
  pump_for(50ms);
  xdotool("mousemove 170 170 click 1");
  ASSERT_TRUE(below.wait_for(pf::msg::left_up));
  EXPECT_EQ(pf::point_of(below.last(pf::msg::left_down)->lparam).x, 70);
  EXPECT_EQ(above.count(pf::msg::left_down), 1);

  // Only where the picture is not fully transparent: its left half.
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 100);
  cairo_t* cr = cairo_create(mask);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.1);
  cairo_rectangle(cr, 0, 0, 50, 100);
  cairo_fill(cr);
  cairo_destroy(cr);
  pf::set_input_shape(above.id, pf::input_shape_t::opaque_pixels, mask);
  cairo_surface_destroy(mask);
  pump_for(50ms);
  xdotool("mousemove 160 200 click 1");
  ASSERT_TRUE(above.wait_for(pf::msg::left_up, 2));
  xdotool("mousemove 220 200 click 1");
  ASSERT_TRUE(below.wait_for(pf::msg::left_up, 2));
  EXPECT_EQ(pf::point_of(below.last(pf::msg::left_down)->lparam).x, 120);
  EXPECT_EQ(above.count(pf::msg::left_down), 2);
}

TEST_F(WindowLayer, OpaqueRectsCoverExactlyThePixelsWithAlpha) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 30, 20);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.02);  // alpha 5 of 255 still takes clicks
  cairo_rectangle(cr, 2, 3, 10, 4);
  cairo_rectangle(cr, 20, 0, 5, 20);
  cairo_fill(cr);
  cairo_destroy(cr);
  std::vector<int> covered(30 * 20, 0);
  for (const pf::rect_t& r : pf::opaque_rects(s))
    for (int y = r.y; y < r.y + r.height; ++y)
      for (int x = r.x; x < r.x + r.width; ++x) ++covered[y * 30 + x];
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) {
      const bool opaque = (x >= 2 && x < 12 && y >= 3 && y < 7) || (x >= 20 && x < 25);
      ASSERT_EQ(covered[y * 30 + x], opaque ? 1 : 0) << x << "," << y;
    }
  cairo_surface_destroy(s);
}

TEST_F(WindowLayer, GrabSendsEveryClickToThePopupUntilReleased) {
  recorder_t other({100, 100, 200, 200});
  other.show();
  recorder_t popup({500, 400, 100, 100}, pf::window_kind_t::popup);
  popup.show();
  ASSERT_TRUE(pf::grab_input(popup.id));
  EXPECT_TRUE(pf::has_grab(popup.id));
  xdotool("mousemove 150 150 click 1");
  ASSERT_TRUE(popup.wait_for(pf::msg::left_up));
  EXPECT_EQ(other.count(pf::msg::left_down), 0);
  const pf::point_t p = pf::point_of(popup.last(pf::msg::left_down)->lparam);
  EXPECT_EQ(p.x, 150 - 500);  // outside the popup, in its coordinates
  EXPECT_EQ(p.y, 150 - 400);
  // Keys go to the popup although it never had the focus.
  xdotool("key x");
  EXPECT_TRUE(popup.wait_for(pf::msg::key_down));

  // Another grab takes it away: the popup hears of it.
  recorder_t second({700, 400, 50, 50}, pf::window_kind_t::popup);
  second.show();
  ASSERT_TRUE(pf::grab_input(second.id));
  EXPECT_TRUE(popup.wait_for(pf::msg::grab_lost));
  EXPECT_FALSE(pf::has_grab(popup.id));
  pf::release_grab(second.id);
  pump_for(50ms);
  xdotool("mousemove 160 160 click 1");
  EXPECT_TRUE(other.wait_for(pf::msg::left_up));
  EXPECT_EQ(popup.count(pf::msg::left_down), 1);
}

TEST_F(WindowLayer, ModalLoopEndsByRequestHideDestroyAndPassesAQuitOn) {
  auto later = [](std::function<void()> fn) {
    auto* box = new std::function<void()>(std::move(fn));
    g_timeout_add(
        30,
        [](gpointer data) {
          auto* f = static_cast<std::function<void()>*>(data);
          (*f)();
          delete f;
          return G_SOURCE_REMOVE;
        },
        box);
  };
  recorder_t w({100, 100, 100, 100});
  w.show();
  later([&] { pf::end_modal(w.id); });
  EXPECT_EQ(pf::run_modal(w.id), pf::modal_end_t::ended);
  EXPECT_TRUE(pf::is_visible(w.id));

  later([&] { pf::show_window(w.id, pf::show_t::hide); });
  EXPECT_EQ(pf::run_modal(w.id), pf::modal_end_t::window_gone);
  EXPECT_EQ(pf::run_modal(w.id), pf::modal_end_t::window_gone);  // hidden: no loop at all

  {
    recorder_t doomed({300, 100, 100, 100});
    doomed.show();
    later([&] { pf::destroy_window(doomed.id); });
    EXPECT_EQ(pf::run_modal(doomed.id), pf::modal_end_t::window_gone);
  }

  // A quit from another thread ends the modal loop, and the loop outside it too.
  w.show();
  pf::modal_end_t inner = pf::modal_end_t::ended;
  std::thread quitter;
  later([&] {
    quitter = std::thread([] { pf::quit(7); });
    inner = pf::run_modal(w.id);
  });
  EXPECT_EQ(pf::run_main_loop(), 7);
  quitter.join();
  EXPECT_EQ(inner, pf::modal_end_t::quit);
  EXPECT_TRUE(pf::quit_requested());
  EXPECT_EQ(pf::run_modal(w.id), pf::modal_end_t::quit);  // still asked to quit: no new loop
  EXPECT_EQ(pf::run_main_loop(), 7);
  pf::reset_quit();
  EXPECT_FALSE(pf::quit_requested());
}

// What a window manager sends for a close button: WM_DELETE_WINDOW.
void request_close(pf::window_id_t id) {
  Display* display = GDK_WINDOW_XDISPLAY(gtk_widget_get_window(static_cast<GtkWidget*>(pf::native_of(id))));
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = xid_of(id);
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, xid_of(id), False, NoEventMask, &event);
  XFlush(display);
}

TEST_F(WindowLayer, ModalWindowHoldsUpTheOtherWindowsWhileShown) {
  recorder_t other({100, 100, 300, 200});
  other.show();
  pf::window_options_t options;
  options.rect = pf::rect_t{500, 100, 200, 100};
  options.title = "dialog";
  options.owner = other.id;
  options.modal = true;
  std::vector<unsigned> dialog_seen;
  const pf::window_id_t dialog =
      pf::create_window(options, [&](unsigned m, pf::wparam_t, pf::lparam_t) -> pf::result_t {
        dialog_seen.push_back(m);
        return 0;
      });
  ASSERT_NE(dialog, pf::no_window);
  const auto dialog_got = [&](unsigned message) {
    return std::count(dialog_seen.begin(), dialog_seen.end(), message);
  };
  pf::show_window(dialog, pf::show_t::show);
  ASSERT_TRUE(pump_until([&] { return pf::is_visible(dialog) && dialog_got(pf::msg::resized) > 0; }));
  pump_for(50ms);

  // Presses, keys and close requests of the other window: none reaches it.
  other.seen.clear();
  xdotool("mousemove 150 150 click 1");
  ASSERT_TRUE(pump_until([&] { return dialog_got(pf::msg::left_up) > 0; }));
  XSetInputFocus(GDK_WINDOW_XDISPLAY(gtk_widget_get_window(static_cast<GtkWidget*>(pf::native_of(other.id)))),
                 xid_of(other.id), RevertToParent, CurrentTime);
  xdotool("key x");
  ASSERT_TRUE(pump_until([&] { return dialog_got(pf::msg::key_up) > 0; }));
  request_close(other.id);
  pump_for(200ms);
  EXPECT_EQ(other.count(pf::msg::left_down), 0);
  EXPECT_EQ(other.count(pf::msg::key_down), 0);
  EXPECT_EQ(other.count(pf::msg::close), 0);
  EXPECT_EQ(dialog_got(pf::msg::close), 0);  // not the dialog's close either

  // Hidden, the dialog holds nothing up any more.
  pf::show_window(dialog, pf::show_t::hide);
  pump_for(50ms);
  xdotool("mousemove 160 160 click 1");
  EXPECT_TRUE(other.wait_for(pf::msg::left_up));
  request_close(other.id);
  EXPECT_TRUE(other.wait_for(pf::msg::close));

  // Shown again and destroyed: the same.
  pf::show_window(dialog, pf::show_t::show);
  ASSERT_TRUE(pump_until([&] { return pf::is_visible(dialog); }));
  pf::destroy_window(dialog);
  other.seen.clear();
  xdotool("click 1");
  EXPECT_TRUE(other.wait_for(pf::msg::left_up));
}

TEST_F(WindowLayer, ClipboardTextRoundTripsWithAnotherProgram) {
  const std::string text = "Seat 12 \xE2\x80\x94 \xE4\xBD\xA0\xE5\xA5\xBD";  // "Seat 12 — 你好"
  ASSERT_TRUE(pf::set_clipboard_text(text));
  EXPECT_EQ(run("xclip -o -selection clipboard"), text);
  auto own = pf::clipboard_text();
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(*own, text);

  // The peer offers the clipboard in the foreground (until another owner takes it); it has it
  // once a second reader sees its text.
  const clipboard_peer_t peer_offer("from the peer", "UTF8_STRING");
  EXPECT_GT(peer_offer.pid, 0);
  ASSERT_TRUE(pump_until([&] { return run("xclip -o -selection clipboard") == "from the peer"; }));
  auto peer = pf::clipboard_text();
  ASSERT_TRUE(peer.has_value());
  EXPECT_EQ(*peer, "from the peer");

  ASSERT_TRUE(pf::set_clipboard_text(""));
  EXPECT_EQ(run("xclip -o -selection clipboard"), "");
  auto empty = pf::clipboard_text();
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, "");

  // A clipboard that holds no text.
  const clipboard_peer_t image_offer("PNG", "image/png");
  EXPECT_GT(image_offer.pid, 0);
  ASSERT_TRUE(pump_until([&] { return run("xclip -o -selection clipboard -t image/png") == "PNG"; }));
  EXPECT_FALSE(pf::clipboard_text().has_value());
  // Taking the clipboard back ends the peer that still offers it.
  pf::set_clipboard_text("done");
  EXPECT_EQ(run("xclip -o -selection clipboard"), "done");
}

TEST_F(WindowLayer, TrayIconUnderATrayHostReportsWhereItIs) {
  recorder_t owner({100, 100, 50, 50});
  cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
  cairo_t* cr = cairo_create(picture);
  cairo_set_source_rgb(cr, 0, 0.6, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  const unsigned tray_message = 0x5400;
  pf::tray_id_t icon = pf::add_tray_icon(owner.id, tray_message, picture, "tray test");
  ASSERT_NE(icon, pf::no_tray_icon);
  EXPECT_FALSE(pf::tray_icon_embedded(icon));  // no tray host yet
  EXPECT_TRUE(pf::tray_icon_rect(icon).empty());

  gchar* argv[] = {
      const_cast<gchar*>("trayer"),        const_cast<gchar*>("--edge"),   const_cast<gchar*>("top"),
      const_cast<gchar*>("--align"),       const_cast<gchar*>("right"),    const_cast<gchar*>("--widthtype"),
      const_cast<gchar*>("request"),       const_cast<gchar*>("--height"), const_cast<gchar*>("32"),
      const_cast<gchar*>("--SetDockType"), const_cast<gchar*>("false"),    nullptr};
  GPid trayer = 0;
  ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr,
                            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                            nullptr, nullptr, &trayer, nullptr));
  const bool embedded = pump_until([&] { return !pf::tray_icon_rect(icon).empty(); });
  pump_for(200ms);
  const pf::rect_t r = pf::tray_icon_rect(icon);
  if (embedded) {
    EXPECT_TRUE(pf::tray_icon_embedded(icon));
    // Along the top right edge of the screen, inside the host's 32-pixel panel.
    EXPECT_GE(r.y, 0);
    EXPECT_LE(r.y + r.height, 32);
    EXPECT_GT(r.x, 640);
    EXPECT_LE(r.x + r.width, 1280);
    EXPECT_EQ(pf::tray_button_rect_at(r.x, r.y), r);
    EXPECT_EQ(pf::tray_button_rect_at(r.x + r.width - 1, r.y + r.height - 1), r);
    EXPECT_EQ(pf::tray_button_rect_at(r.x + r.width, r.y), pf::rect_t{});
    EXPECT_EQ(pf::tray_button_rect_at(r.x, r.y + r.height), pf::rect_t{});
    EXPECT_EQ(pf::tray_button_rect_at(10, 500), pf::rect_t{});
    // A click where the icon says it is reaches its owner.
    xdotool("mousemove " + std::to_string(r.x + r.width / 2) + " " + std::to_string(r.y + r.height / 2) +
            " click 1");
    ASSERT_TRUE(pump_until([&] {
      for (auto& m : owner.seen)
        if (m.message == tray_message && m.lparam == pf::msg::left_up) return true;
      return false;
    }));
    std::vector<pf::lparam_t> events;
    for (auto& m : owner.seen) {
      if (m.message != tray_message) continue;
      EXPECT_EQ(m.wparam, icon);
      events.push_back(m.lparam);
    }
    EXPECT_EQ(events, (std::vector<pf::lparam_t>{pf::msg::left_down, pf::msg::left_up}));
  }
  EXPECT_TRUE(pf::remove_tray_icon(icon));
  EXPECT_FALSE(pf::remove_tray_icon(icon));
  end_child(trayer);
  cairo_surface_destroy(picture);
  ASSERT_TRUE(embedded) << "the tray host did not embed the icon";
}

// A second run of this program checks the work area with panels reserved (see CMakeLists.txt).
class WorkArea : public ::testing::Test {};

TEST_F(WorkArea, IsTheWholeMonitorWithoutPanels) {
  if (std::getenv("TEST_RESERVED_WORKAREA")) GTEST_SKIP() << "run with panels";
  ASSERT_TRUE(pf::display_available());
  EXPECT_EQ(pf::work_area_at({10, 10}), (pf::rect_t{0, 0, 1280, 1024}));
}

// Panels reserve the top 40 and the right 100 pixels: the window manager's work area, as a
// desktop announces it (a check window and the root window's properties), set up before the
// toolkit first looks.
TEST_F(WorkArea, LeavesOutWhatPanelsReserve) {
  if (!std::getenv("TEST_RESERVED_WORKAREA")) GTEST_SKIP() << "run without panels";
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

  ASSERT_TRUE(pf::display_available());
  EXPECT_EQ(pf::work_area_at({600, 500}), (pf::rect_t{0, 40, 1180, 984}));
  recorder_t w({200, 200, 100, 100});
  w.show();
  EXPECT_EQ(pf::work_area_of(w.id), (pf::rect_t{0, 40, 1180, 984}));
  XDestroyWindow(x, check);
  XCloseDisplay(x);
}

}  // namespace

namespace {

// The input method's composition: the toolkit's own method types a character by its code
// (Ctrl+Shift+U, the hex digits, space), composing it first.
TEST_F(WindowLayer, InputMethodCompositionArrivesAsMessages) {
  recorder_t w({100, 100, 200, 100});
  w.show();
  ASSERT_TRUE(pf::focus_window(w.id));
  ASSERT_TRUE(pump_until([&] { return pf::has_focus(w.id); }));
  ASSERT_TRUE(pf::set_composition_point(w.id, {20, 40}));
  w.seen.clear();
  xdotool("key ctrl+shift+u 4 f 6 0 space");
  ASSERT_TRUE(w.wait_for(pf::msg::ime_end_composition));
  pump_for(50ms);
  EXPECT_EQ(w.count(pf::msg::ime_start_composition), 1);
  EXPECT_GE(w.count(pf::msg::ime_composition), 4);
  // The composed character, once; the keys the method took are no text.
  std::vector<pf::wparam_t> text;
  for (auto& m : w.seen)
    if (m.message == pf::msg::ime_char || m.message == pf::msg::char_input) text.push_back(m.wparam);
  EXPECT_EQ(text, (std::vector<pf::wparam_t>{0x4F60}));
  ASSERT_NE(w.last(pf::msg::ime_char), nullptr);
  int composing = 0;
  for (auto& m : w.seen) composing += m.message == pf::msg::key_down && m.wparam == pf::key_composing;
  EXPECT_GE(composing, 4);
}

// The browser layer puts its web view into a window's container; off-screen windows hold one too.
// There is no window manager on the test display: the window maximises itself over the whole
// monitor, reports the state once per change, and is the caller's to place when it leaves it.
TEST_F(WindowLayer, MaximiseWithoutAWindowManagerCoversTheMonitor) {
  recorder_t w({100, 100, 300, 200});
  w.show();
  const pf::rect_t monitor = pf::monitor_rect_of(w.id);
  EXPECT_EQ(monitor, (pf::rect_t{0, 0, 1280, 1024}));
  EXPECT_FALSE(pf::is_maximized(w.id));
  ASSERT_TRUE(pf::maximize_window(w.id, true));
  EXPECT_TRUE(pf::is_maximized(w.id));
  ASSERT_TRUE(pump_until([&] { return server_rect(w.id) == monitor; }));
  ASSERT_TRUE(pf::maximize_window(w.id, true));  // no change: no second report
  ASSERT_TRUE(pf::set_decorated(w.id, false));
  ASSERT_TRUE(pf::maximize_window(w.id, false));
  ASSERT_TRUE(pf::move_window(w.id, {50, 60, 320, 240}));
  ASSERT_TRUE(pump_until([&] { return server_rect(w.id) == pf::rect_t{50, 60, 320, 240}; }));
  EXPECT_FALSE(pf::is_maximized(w.id));
  std::vector<pf::wparam_t> reports;
  for (const auto& m : w.seen)
    if (m.message == pf::msg::maximized) reports.push_back(m.wparam);
  EXPECT_EQ(reports, (std::vector<pf::wparam_t>{1, 0}));

  // Keys go to a native child that holds the focus, not to the window's handler.
  GtkWidget* entry = gtk_entry_new();
  ASSERT_TRUE(pf::place_native_child(w.id, entry, {0, 0, 100, 30}));
  EXPECT_FALSE(pf::native_child_has_focus(w.id));
  gtk_widget_grab_focus(entry);
  EXPECT_TRUE(pf::native_child_has_focus(w.id));
  EXPECT_FALSE(pf::native_child_has_focus(pf::no_window));
}

TEST_F(WindowLayer, NativeChildrenSitInTheWindowsContainer) {
  recorder_t w({100, 100, 200, 150});
  auto* container = static_cast<GtkWidget*>(pf::native_container(w.id));
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(gtk_bin_get_child(GTK_BIN(pf::native_of(w.id))), container);
  GtkWidget* child = gtk_drawing_area_new();
  g_signal_connect(child, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) -> gboolean {
                     cairo_set_source_rgb(cr, 0, 1, 0);
                     cairo_paint(cr);
                     return TRUE;
                   }),
                   nullptr);
  ASSERT_TRUE(pf::place_native_child(w.id, child, {20, 30, 60, 40}));
  w.show();
  pump_for(200ms);
  EXPECT_EQ(screen_pixel(100 + 25, 100 + 35), 0x00FF00u);  // the child over the window's own paint
  EXPECT_EQ(screen_pixel(100 + 150, 100 + 100), 0x336699u);
  ASSERT_TRUE(pf::place_native_child(w.id, child, {120, 30, 60, 40}));  // moved
  pump_for(200ms);
  EXPECT_EQ(screen_pixel(100 + 25, 100 + 35), 0x336699u);
  EXPECT_EQ(screen_pixel(100 + 125, 100 + 35), 0x00FF00u);
  // A widget that belongs elsewhere is refused.
  recorder_t other({400, 100, 50, 50});
  EXPECT_FALSE(pf::place_native_child(other.id, child, {0, 0, 10, 10}));

  pf::window_options_t options;
  options.kind = pf::window_kind_t::offscreen;
  options.rect = {0, 0, 300, 200};
  pf::window_id_t off =
      pf::create_window(options, [](unsigned, pf::wparam_t, pf::lparam_t) -> pf::result_t { return 0; });
  ASSERT_NE(off, pf::no_window);
  EXPECT_TRUE(pf::place_native_child(off, gtk_label_new("page"), {0, 0, 300, 200}));
  EXPECT_TRUE(pf::show_window(off, pf::show_t::show));
  EXPECT_TRUE(pf::is_visible(off));
  EXPECT_FALSE(pf::focus_window(off));
  EXPECT_FALSE(pf::begin_move_drag(off, 1, {0, 0}));
  pf::destroy_window(off);
}

}  // namespace

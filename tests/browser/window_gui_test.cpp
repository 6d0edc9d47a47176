// Browser windows driven by the pointer and the keyboard (xdotool) on a private X server with a
// compositing manager: the copies of a page's mouse messages at its root window, a frameless
// window dragged by its top strip from them, and the off-screen windows that pages open —
// transparent at the rectangle asked for, dragged by their drag zone, closed by Escape and by
// their page, refused without leaving anything behind. Screenshots stay in tests/browser_out/.
#include "tests/browser/fixture.h"  // the test framework before the X11 headers
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on
#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "browser/osr_window.h"

using namespace browser_test;

namespace {

void xdotool(const std::string& args) {
  run("xdotool " + args);
  pump_for(40ms);
}

std::string at(int x, int y) {
  return std::to_string(x) + " " + std::to_string(y);
}

// The pixels an X window holds, alpha included (premultiplied, as the compositor takes them).
struct window_pixels_t {
  int width = 0, height = 0;
  std::vector<std::uint32_t> argb;

  explicit window_pixels_t(unsigned long xid) {
    Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, xid, &attributes)) return;
    XImage* image = XGetImage(display, xid, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) return;
    width = attributes.width;
    height = attributes.height;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) argb.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)));
    XDestroyImage(image);
  }
  std::uint32_t at(int x, int y) const {
    return x < width && y < height ? argb[static_cast<std::size_t>(y) * width + x] : 0xDEADBEEF;
  }
  void write_png(const std::string& path) const {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    auto* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y)
      std::copy_n(&argb[static_cast<std::size_t>(y) * width], width,
                  reinterpret_cast<std::uint32_t*>(data + y * stride));
    cairo_surface_mark_dirty(surface);
    cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
  }
};

// The colour (0xRRGGBB) of one pixel of a PNG file.
unsigned png_pixel(const std::string& path, int x, int y) {
  const std::string out = run("convert " + path + " -crop 1x1+" + std::to_string(x) + "+" +
                              std::to_string(y) + " -depth 8 txt:-");
  auto hash = out.find('#', out.find('\n'));
  return hash == std::string::npos ? 0xFFFFFFFFu
                                   : static_cast<unsigned>(std::strtoul(out.c_str() + hash + 1, nullptr, 16));
}

unsigned channel(unsigned rgb, int shift) {
  return rgb >> shift & 0xFF;
}

class BrowserWindows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
    // The toolkit as the programs start it.
    ASSERT_TRUE(pf::display_available()) << "no X display: run the test on private_display.sh";
    s_server = std::make_unique<page_server_t>();
  }
  static void TearDownTestSuite() { s_server.reset(); }

  void SetUp() override {
    m_web = std::make_unique<cef::web_t>(nullptr, nullptr, nullptr);
    ASSERT_TRUE(m_web->initialize());
    m_web->set_bridge_origin(s_server->origin());
    m_web->functions().set("report", [this](const std::string& text) {
      m_reports.push_back(text);
      return std::string();
    });
    xdotool("mousemove 1270 1010");
  }
  void TearDown() override {
    m_web.reset();
    pf::reset();
  }

  std::string url(const std::string& page) const { return s_server->origin() + "/" + page; }
  bool reported(const std::string& text) const {
    return std::find(m_reports.begin(), m_reports.end(), text) != m_reports.end();
  }
  bool wait_report(const std::string& text) {
    return pump_until([&] { return reported(text); });
  }
  cef::osr_window_host_t& osr() { return dynamic_cast<cef::osr_window_host_t&>(*m_web->osr_host()); }

  // A page window that opens off-screen windows; out of their way in the bottom-right corner.
  void open_opener() {
    m_opener = std::make_unique<host_t>("opener", 300, 150, 960, 860);
    ASSERT_TRUE(m_web->create_browser(m_opener->id, url("osr_opener.html"), 0, 0, 300, 150));
    ASSERT_TRUE(wait_report("opener-loaded"));
  }
  // Asks for an off-screen window from the opener's page, as a page does.
  void ask_window(int x, int y, int w, int h, const std::string& name) {
    ASSERT_TRUE(m_web->call_page_function("opener", "open_window",
                                          {std::to_string(x), std::to_string(y), std::to_string(w),
                                           std::to_string(h), name, "osr.html?" + name}));
    ASSERT_TRUE(wait_report("asked:" + name)) << joined(m_reports);
  }
  // Opens one and waits until its page has loaded and the window is on the screen there.
  pf::window_id_t open_window(int x, int y, int w, int h, const std::string& name) {
    ask_window(x, y, w, h, name);
    EXPECT_TRUE(wait_report("osr-loaded:" + name)) << joined(m_reports);
    const pf::window_id_t id = m_web->client().browser_window(name);
    EXPECT_TRUE(osr().is_osr_window(id));
    x_geometry_t g;
    EXPECT_TRUE(pump_until([&] {
      g = xwininfo(xid_of(id));
      return g.viewable && g.x == x && g.y == y && g.width == w && g.height == h;
    })) << g.x
        << "," << g.y << " " << g.width << "x" << g.height << " viewable " << g.viewable;
    return id;
  }

  static std::unique_ptr<page_server_t> s_server;
  std::unique_ptr<cef::web_t> m_web;
  std::unique_ptr<host_t> m_opener;
  std::vector<std::string> m_reports;
  const std::string m_out = BROWSER_OUT_DIR;
};

std::unique_ptr<page_server_t> BrowserWindows::s_server;

TEST_F(BrowserWindows, MouseMessagesOfThePageReachTheRootWindowWithScreenPoints) {
  host_t host("main_view", 400, 300, 200, 150);
  ASSERT_TRUE(m_web->create_browser(host.id, url("mouse.html"), 0, 0, 400, 300));
  ASSERT_TRUE(wait_report("mouse-loaded"));
  ASSERT_TRUE(pump_until([&] { return xwininfo(host.xid()).viewable; }));

  // Each action at client point (100, 100): screen point (300, 250). The page gets every event
  // itself, and the host one copy of each, with wparam 0 and the screen point.
  struct {
    const char* action;
    std::vector<unsigned> copies;  // presses, releases, double clicks and wheels, in order
    const char* page;
  } cases[] = {
      {"click 1", {0x201, 0x202}, "down:0:100,100"},
      {"click 2", {0x207, 0x208}, "down:1:100,100"},
      {"click --repeat 2 --delay 50 1", {0x201, 0x202, 0x201, 0x203, 0x202}, "dblclick:100,100"},
      {"click 5", {0x20A}, "wheel:down"},
      {"click 4", {0x20A}, "wheel:up"},
      {"click 7", {0x20E}, nullptr},
      // Last: the page's context menu opens (and is closed below).
      {"click 3", {0x204, 0x205}, "down:2:100,100"},
  };
  xdotool("mousemove " + at(300, 250));
  for (const auto& c : cases) {
    host.mouse.clear();
    m_reports.clear();
    xdotool(c.action);
    if (c.page) {
      ASSERT_TRUE(wait_report(c.page)) << c.action << "\n" << joined(m_reports);
    }
    std::vector<unsigned> copies;
    ASSERT_TRUE(pump_until([&] {
      copies.clear();
      for (const auto& m : host.mouse)
        if (m.message != cef::mouse_copy::move) copies.push_back(m.message);
      return copies.size() >= c.copies.size();
    })) << c.action;
    pump_for(100ms);
    copies.clear();
    for (const auto& m : host.mouse) {
      EXPECT_EQ(m.wparam, 0u) << c.action;
      const pf::point_t p = cef::mouse_copy_point(m.lparam);
      EXPECT_EQ(p.x, 300) << c.action << " " << std::hex << m.message;
      EXPECT_EQ(p.y, 250) << c.action << " " << std::hex << m.message;
      if (m.message != cef::mouse_copy::move) copies.push_back(m.message);
    }
    EXPECT_EQ(copies, c.copies) << c.action;
  }
  xdotool("key Escape");

  // Moves arrive with every point the pointer passes; elsewhere on the screen the window moved
  // to, the same client point is another screen point.
  host.mouse.clear();
  xdotool("mousemove " + at(350, 260));
  ASSERT_TRUE(pump_until([&] {
    return !host.mouse.empty() && host.mouse.back().message == cef::mouse_copy::move &&
           cef::mouse_copy_point(host.mouse.back().lparam).x == 350;
  }));
  EXPECT_EQ(cef::mouse_copy_point(host.mouse.back().lparam).y, 260);
  pf::move_window(host.id, pf::rect_t{500, 420, 400, 300});
  ASSERT_TRUE(pump_until([&] {
    const x_geometry_t g = xwininfo(host.xid());
    return g.x == 500 && g.y == 420;
  }));
  host.mouse.clear();
  m_reports.clear();
  xdotool("mousemove " + at(600, 520) + " click 1");
  ASSERT_TRUE(wait_report("down:0:100,100"));
  ASSERT_TRUE(pump_until([&] { return host.mouse.size() >= 2 && host.mouse.back().message == 0x202; }));
  for (const auto& m : host.mouse) {
    const pf::point_t p = cef::mouse_copy_point(m.lparam);
    EXPECT_EQ(p.x, 600);
    EXPECT_EQ(p.y, 520);
  }
}

TEST_F(BrowserWindows, KeysGoToTheClickedPageOrToTheWindowsOwnArea) {
  // The page over the top 200 pixels; the bottom 100 are the window's own.
  host_t host("main_view", 400, 300, 200, 150);
  ASSERT_TRUE(m_web->create_browser(host.id, url("mouse.html"), 0, 0, 400, 200));
  ASSERT_TRUE(wait_report("mouse-loaded"));
  ASSERT_TRUE(pump_until([&] { return xwininfo(host.xid()).viewable; }));
  xdotool("mousemove " + at(300, 250) + " click 1");
  ASSERT_TRUE(wait_report("down:0:100,100"));
  xdotool("type kq");
  ASSERT_TRUE(wait_report("key:k")) << joined(m_reports);
  ASSERT_TRUE(wait_report("key:q")) << joined(m_reports);
  // The copies carry the key values, each once; the window layer sent no key message of its own.
  ASSERT_TRUE(pump_until([&] { return host.keys_down.size() >= 2; }));
  pump_for(200ms);
  EXPECT_EQ(host.keys_down, (std::vector<unsigned>{'k', 'q'}));

  // A click on the window's own area: the keys are the window's (key codes), not the page's.
  host.keys_down.clear();
  m_reports.clear();
  xdotool("mousemove " + at(300, 400) + " click 1");
  xdotool("type k");
  ASSERT_TRUE(pump_until([&] { return !host.keys_down.empty(); }));
  pump_for(200ms);
  EXPECT_EQ(host.keys_down, (std::vector<unsigned>{'K'}));
  EXPECT_TRUE(m_reports.empty()) << joined(m_reports);
  // And back to the page.
  xdotool("mousemove " + at(300, 250) + " click 1");
  xdotool("type q");
  EXPECT_TRUE(wait_report("key:q")) << joined(m_reports);
}

TEST_F(BrowserWindows, AFramelessPageWindowIsDraggedByItsTopStripFromTheCopies) {
  // What the console's page windows do with the copies: a press in the top 80 pixels (but the
  // right-most 35) starts a drag, moves carry the window by the pointer's steps, a release ends it.
  host_t host("main_view", 500, 300, 100, 100);
  bool dragging = false;
  pf::point_t from;
  host.on_mouse = [&](unsigned message, pf::lparam_t lparam) {
    const pf::point_t p = cef::mouse_copy_point(lparam);
    const pf::rect_t r = pf::window_rect(host.id);
    if (message == cef::mouse_copy::left_down) {
      dragging = r.x < p.x && p.x < r.x + r.width - 35 && r.y < p.y && p.y < r.y + 80;
      from = p;
    } else if (message == cef::mouse_copy::move && dragging) {
      pf::move_window(host.id, pf::rect_t{r.x + p.x - from.x, r.y + p.y - from.y, r.width, r.height});
      from = p;
    } else if (message == cef::mouse_copy::left_up) {
      dragging = false;
    }
  };
  ASSERT_TRUE(m_web->create_browser(host.id, url("mouse.html"), 0, 0, 500, 300));
  ASSERT_TRUE(wait_report("mouse-loaded"));
  ASSERT_TRUE(pump_until([&] { return xwininfo(host.xid()).viewable; }));

  xdotool("mousemove " + at(300, 130) + " mousedown 1");
  xdotool("mousemove " + at(330, 150));
  xdotool("mousemove " + at(380, 190));
  xdotool("mouseup 1");
  x_geometry_t g;
  EXPECT_TRUE(pump_until([&] {
    g = xwininfo(host.xid());
    return g.x == 180 && g.y == 160;
  })) << g.x
      << "," << g.y;
  // Below the strip the page has the pointer to itself.
  xdotool("mousemove " + at(400, 400) + " mousedown 1");
  xdotool("mousemove " + at(450, 430));
  xdotool("mouseup 1");
  pump_for(300ms);
  g = xwininfo(host.xid());
  EXPECT_EQ(g.x, 180);
  EXPECT_EQ(g.y, 160);
}

TEST_F(BrowserWindows, AnOffScreenWindowIsTransparentAtTheAskedRectangle) {
  ASSERT_TRUE(pump_until([] { return pf::screen_composited(); }));
  // A backdrop of one colour under everything.
  pf::window_options_t backdrop;
  backdrop.rect = {0, 0, 1280, 1024};
  backdrop.paint = [](pf::paint_t& p) { p.fill(0xFF3060A0); };
  const pf::window_id_t below =
      pf::create_window(backdrop, [](unsigned, pf::wparam_t, pf::lparam_t) -> pf::result_t { return 0; });
  pf::show_window(below, pf::show_t::show_inactive);
  pf::lower_window(below);
  open_opener();
  pump_for(300ms);
  run("import -window root " + m_out + "osr_below.png");

  const pf::window_id_t id = open_window(300, 200, 320, 240, "osr1");
  const unsigned long xid = xid_of(id);
  const x_geometry_t g = xwininfo(xid);
  EXPECT_EQ(g.depth, 32);  // per-pixel alpha
  // The page's pixels once it has painted: transparent where the page is, the boxes' colours.
  std::unique_ptr<window_pixels_t> pixels;
  ASSERT_TRUE(pump_until([&] {
    pixels = std::make_unique<window_pixels_t>(xid);
    return pixels->at(100, 140) == 0xFFFF0000u;
  })) << std::hex
      << pixels->at(100, 140);
  EXPECT_EQ(pixels->at(5, 230) >> 24, 0u) << std::hex << pixels->at(5, 230);
  EXPECT_EQ(pixels->at(310, 5) >> 24, 0u) << std::hex << pixels->at(310, 5);
  const std::uint32_t glass = pixels->at(240, 140);  // rgba(0, 255, 0, 0.5), premultiplied
  EXPECT_NEAR(static_cast<int>(glass >> 24), 128, 2) << std::hex << glass;
  EXPECT_NEAR(static_cast<int>(glass >> 8 & 0xFF), 128, 2) << std::hex << glass;
  EXPECT_EQ(glass & 0xFF00FF, 0u) << std::hex << glass;

  // What the compositor shows: the window's pixels over what was below.
  pixels->write_png(m_out + "osr_window.png");
  const std::string screen = m_out + "osr_screen.png";
  run("convert " + m_out + "osr_below.png " + m_out + "osr_window.png -geometry +300+200 -composite " +
      screen);
  EXPECT_EQ(png_pixel(screen, 300 + 5, 200 + 230), 0x3060A0u);     // the backdrop through the page
  EXPECT_EQ(png_pixel(screen, 300 + 100, 200 + 140), 0xFF0000u);   // the opaque box
  const unsigned mixed = png_pixel(screen, 300 + 240, 200 + 140);  // the backdrop behind green glass
  EXPECT_NEAR(static_cast<int>(channel(mixed, 16)), 0x30 / 2, 3) << std::hex << mixed;
  EXPECT_NEAR(static_cast<int>(channel(mixed, 8)), (0x60 + 0xFF) / 2, 3) << std::hex << mixed;
  EXPECT_NEAR(static_cast<int>(channel(mixed, 0)), 0xA0 / 2, 3) << std::hex << mixed;
  pf::destroy_window(below);
}

TEST_F(BrowserWindows, AnOffScreenWindowIsDraggedByItsZoneAndClosedByEscapeOrByItsPage) {
  open_opener();
  const pf::window_id_t id = open_window(300, 200, 320, 240, "osr1");
  const unsigned long xid = xid_of(id);
  ASSERT_TRUE(osr().drag_zone(id).has_value());
  EXPECT_EQ(osr().drag_zone(id)->left, 10);
  EXPECT_EQ(osr().drag_zone(id)->bottom, 50);
  // Pressed inside its zone, at client (100, 30), the window follows the pointer and the page
  // never hears of the press.
  xdotool("mousemove " + at(400, 230) + " mousedown 1");
  xdotool("mousemove " + at(450, 260));
  xdotool("mousemove " + at(500, 300));
  xdotool("mouseup 1");
  x_geometry_t g;
  EXPECT_TRUE(pump_until([&] {
    g = xwininfo(xid);
    return g.x == 400 && g.y == 270;
  })) << g.x
      << "," << g.y;
  // The zone's edge and the rest of the page belong to the page.
  for (auto [cx, cy] : {std::pair{100, 150}, {10, 30}}) {
    m_reports.clear();
    xdotool("mousemove " + at(400 + cx, 270 + cy) + " click 1");
    EXPECT_TRUE(wait_report("osr-down:osr1:" + std::to_string(cx) + "," + std::to_string(cy)))
        << joined(m_reports);
  }
  g = xwininfo(xid);
  EXPECT_EQ(g.x, 400);
  EXPECT_EQ(g.y, 270);
  EXPECT_FALSE(std::any_of(m_reports.begin(), m_reports.end(),
                           [](const std::string& r) { return r == "osr-down:osr1:100,30"; }));

  // Escape typed into the page closes the window and its browser; the name is free again.
  xdotool("key Escape");
  EXPECT_TRUE(pump_until([&] { return !osr().is_osr_window(id) && !m_web->has_browser("osr1"); }));
  EXPECT_FALSE(pf::window_exists(id));
  // The X server hears of the destruction once the toolkit has sent its requests: asked until then.
  EXPECT_TRUE(pump_until([&] {
    return run("xwininfo -id " + std::to_string(xid) + " 2>&1").find("Absolute") == std::string::npos;
  })) << "the window is still on the X server";

  // browser_close from the page does the same; the same name opens again.
  const pf::window_id_t again = open_window(200, 100, 320, 240, "osr1");
  ASSERT_TRUE(m_web->call_page_function("osr1", "close_me", {}));
  EXPECT_TRUE(pump_until([&] { return !osr().is_osr_window(again) && !m_web->has_browser("osr1"); }));
  EXPECT_EQ(osr().window_count(), 0u);
  EXPECT_TRUE(m_web->has_browser("opener"));
}

// Page windows, a hidden window's view and off-screen windows share one web process, each page
// with its own bridge; a view made after the first one has gone joins the process still there.
TEST_F(BrowserWindows, EveryViewOfTheLayerSharesOneWebProcess) {
  const std::set<pid_t> before = own_web_processes();
  const auto started = [&] {
    std::set<pid_t> now;
    for (pid_t pid : own_web_processes())
      if (!before.count(pid)) now.insert(pid);
    return now;
  };
  open_opener();
  const std::set<pid_t> first = started();
  ASSERT_EQ(first.size(), 1u);
  // The toolkit started without GDK's GL; the web process got the environment as it was.
  std::ifstream environment("/proc/" + std::to_string(*first.begin()) + "/environ");
  for (std::string entry; std::getline(environment, entry, '\0');)
    EXPECT_NE(entry.rfind("GDK_GL=", 0), 0u) << entry;

  // A hidden 1 x 1 window's view, as the console's cache view.
  pf::window_options_t hidden;
  hidden.kind = pf::window_kind_t::popup;
  hidden.rect = {0, 0, 1, 1};
  const pf::window_id_t cache = pf::create_window(hidden, [](unsigned msg, pf::wparam_t w, pf::lparam_t) {
    if (msg == cef::browser_created_message && w) *reinterpret_cast<std::string*>(w) = "cache";
    return pf::result_t{0};
  });
  ASSERT_TRUE(m_web->create_browser(cache, url("osr.html?cache"), 0, 0, 1, 1));
  ASSERT_TRUE(wait_report("osr-loaded:cache")) << joined(m_reports);
  open_window(300, 200, 320, 240, "osr1");
  auto second = std::make_unique<host_t>("second", 300, 150, 600, 860);
  ASSERT_TRUE(m_web->create_browser(second->id, url("osr.html?second"), 0, 0, 300, 150));
  ASSERT_TRUE(wait_report("osr-loaded:second")) << joined(m_reports);
  pump_for(300ms);
  EXPECT_EQ(started(), first);

  // The first view goes; the next one joins the process the others still use.
  m_web->client().close_browser(m_web->client().find_browser("opener"));
  m_opener.reset();
  auto third = std::make_unique<host_t>("third", 300, 150, 600, 700);
  ASSERT_TRUE(m_web->create_browser(third->id, url("osr.html?third"), 0, 0, 300, 150));
  ASSERT_TRUE(wait_report("osr-loaded:third")) << joined(m_reports);
  pump_for(300ms);
  EXPECT_EQ(started(), first);
  pf::destroy_window(cache);
}

TEST_F(BrowserWindows, ANameInUseOrAFailedCreationLeavesNothingBehind) {
  open_opener();
  const pf::window_id_t first = open_window(300, 200, 320, 240, "osr1");
  auto browser = osr().browser_of(first);
  ASSERT_TRUE(browser);
  EXPECT_EQ(m_web->client().find_browser("osr1"), browser);
  const std::size_t windows = pf::window_count();

  // The same name again: refused; the first window keeps its browser and its name.
  ask_window(100, 100, 200, 150, "osr1");
  // Wider than a window can be: refused before any window is made.
  ask_window(0, 0, 40000, 200, "wide");
  pump_for(500ms);
  EXPECT_EQ(osr().window_count(), 1u);
  EXPECT_EQ(pf::window_count(), windows);
  EXPECT_EQ(osr().browser_of(first), browser);
  EXPECT_EQ(m_web->client().find_browser("osr1"), browser);
  EXPECT_FALSE(m_web->has_browser("wide"));
  EXPECT_EQ(std::count_if(m_reports.begin(), m_reports.end(),
                          [](const std::string& r) { return r.rfind("osr-loaded:", 0) == 0; }),
            1);

  // A browser that cannot be made (a layer that never started): the window made for it goes too.
  cef::web_t idle(nullptr, nullptr, nullptr);
  const std::size_t before = pf::window_count();
  EXPECT_EQ(idle.osr_host()->create_window(10, 10, 110, 110, "idle", url("osr.html")), pf::no_window);
  EXPECT_EQ(pf::window_count(), before);
  EXPECT_EQ(dynamic_cast<cef::osr_window_host_t&>(*idle.osr_host()).window_count(), 0u);
  EXPECT_FALSE(idle.has_browser("idle"));
}

TEST_F(BrowserWindows, AnOffScreenWindowKeepsTheRectanglesOfAnOpenSelectBox) {
  open_opener();
  const pf::window_id_t id = open_window(300, 200, 320, 240, "osr1");
  ASSERT_TRUE(m_web->call_page_function("osr1", "pick_rect", {}));
  ASSERT_TRUE(pump_until([&] {
    return std::any_of(m_reports.begin(), m_reports.end(),
                       [](const std::string& r) { return r.rfind("pick:", 0) == 0; });
  }));
  std::string pick;
  for (const auto& r : m_reports)
    if (r.rfind("pick:", 0) == 0) pick = r.substr(5);
  int x = 0, y = 0, w = 0, h = 0;
  ASSERT_EQ(std::sscanf(pick.c_str(), "%d,%d,%d,%d", &x, &y, &w, &h), 4) << pick;
  EXPECT_FALSE(osr().popup(id).has_value());
  // The select box reaches past the right edge of the 320-pixel view.
  xdotool("mousemove " + at(300 + x + 10, 200 + y + h / 2) + " click 1");
  ASSERT_TRUE(pump_until([&] { return osr().popup(id).has_value(); }));
  const cef::popup_rects_t popup = *osr().popup(id);
  EXPECT_EQ(popup.reported, (pf::rect_t{x, y, w, h})) << pick;
  EXPECT_EQ(popup.moved, (pf::rect_t{320 - w, y, w, h})) << pick;
  xdotool("key Escape");
}

}  // namespace

// glimmet's window in this process, on a private X server (the test drives the display's one
// pointer with xdotool): the drag strip along the top edge moves the window, through the page
// that covers it (the page's copies of its pointer messages) and, with the page's view hidden,
// through the frame's own messages; a press at the strip's right end does not.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "glimmet/app.h"
#include "platform/window.h"
#include "tests/browser/fixture.h"
#include "tests/support/gui.h"

namespace gm = tovik::glimmet;
namespace pf = tovik::platform;
using namespace std::chrono_literals;

namespace {

bool pump_until(const std::function<bool()>& done) {
  return tovik::test::pump_until(done, 30s);
}

// The window's rectangle as the X server reports it.
pf::rect_t server_rect(const std::string& caption) {
  const auto g = tovik::test::xwininfo("-name '" + caption + "'");
  return pf::rect_t{g.x, g.y, g.width, g.height};
}

// Presses the left button at (x, y), moves the pointer by (dx, dy) and releases it.
void drag(int x, int y, int dx, int dy) {
  const std::string command = "xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) +
                              " mousedown 1 mousemove --sync " + std::to_string(x + dx) + " " +
                              std::to_string(y + dy) + " mouseup 1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace

TEST(GlimmetWindow, TheTopStripDragsTheWindowThroughThePageAndTheFrame) {
  // The page comes from the browser tests' web server; it reports its load and its presses.
  browser_test::page_server_t pages;
  // The core-server link goes to an address of this process's own where nothing listens.
  tovik::link_settings_t settings;
  const unsigned pid = static_cast<unsigned>(::getpid());
  settings.host = "127.251." + std::to_string((pid >> 8) & 0xff) + "." + std::to_string(pid & 0xff);
  settings.debug = false;
  auto app = std::make_unique<gm::CGlimmetApp>(settings);
  std::string program = "glimmet";
  std::string argument = "app_name=Drag|width=400|height=300|url=" + pages.origin() + "/mouse.html";
  char* argv[] = {program.data(), argument.data(), nullptr};
  ASSERT_TRUE(app->InitInstance(2, argv));
  std::vector<std::string> reports;
  app->web().functions().set("report", [&](const std::string& text) {
    reports.push_back(text);
    return std::string();
  });
  gm::CefOvlaDlg* window = app->main_window();
  ASSERT_NE(window, nullptr);
  const auto reported = [&](const std::string& prefix) {
    for (const auto& r : reports)
      if (r.rfind(prefix, 0) == 0) return true;
    return false;
  };
  ASSERT_TRUE(
      pump_until([&] { return reported("mouse-loaded") && server_rect("Vemora-Drag").width == 400; }));
  const pf::rect_t start = server_rect("Vemora-Drag");

  // Each phase: 10 below the top and 20 left of the right edge is the strip's right end, no
  // drag; then 40 left of it, a drag. Had the first moved the window, it would not end where
  // the second alone puts it.
  const struct {
    const char* what;
    bool page_shown;
    int dx, dy;
  } phases[] = {
      {"on the page", true, -60, 45},
      {"on the frame, the page's view hidden", false, 30, -20},
  };
  pf::rect_t at = start;
  for (const auto& phase : phases) {
    SCOPED_TRACE(phase.what);
    app->web().client().show_browser(gm::k_browser_name, phase.page_shown);
    reports.clear();
    const int right = at.x + at.width;
    drag(right - 20, at.y + 10, 70, 50);
    drag(right - 40, at.y + 10, phase.dx, phase.dy);
    const pf::rect_t expected{at.x + phase.dx, at.y + phase.dy, 400, 300};
    EXPECT_TRUE(pump_until([&] { return server_rect("Vemora-Drag") == expected; }))
        << server_rect("Vemora-Drag").x << "," << server_rect("Vemora-Drag").y;
    EXPECT_EQ(pf::window_rect(window->GetHwnd()), expected);
    // The page has its presses all the same while it is shown.
    if (phase.page_shown) {
      EXPECT_TRUE(pump_until([&] { return reported("down:0:"); }));
    }
    at = server_rect("Vemora-Drag");
  }

  app->ExitInstance();
}

// The page window base in a real window, as the console and the message centre set it up: the
// browser's name and first page, the drag strip driven by copies of the page's mouse messages,
// Enter and Escape, and the resizing border of the message centre's variant.
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "browser/web.h"
#include "console/core/constants.h"
#include "page_window/page_window.h"
#include "pages_fixture.h"
#include "platform/window.h"

namespace pf = tovik::platform;
namespace cef = tovik::cef;
using namespace std::chrono_literals;

namespace {

bool pump_until(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(2ms);
  }
  return true;
}

// A copy of a page's mouse message as the browser layer posts it: the screen point in two
// 16-bit halves.
pf::lparam_t copy_point(int x, int y) {
  return static_cast<pf::lparam_t>((static_cast<std::uint32_t>(y & 0xFFFF) << 16) |
                                   static_cast<std::uint32_t>(x & 0xFFFF));
}

class PageWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }
  void SetUp() override {
    pf::attach_ui_thread();
    m_web =
        std::make_unique<cef::web_t>([this](const logger::utf8_text& line) { m_log.push_back(line.utf8()); },
                                     [this](const std::string& url) { m_loaded.push_back(url); }, nullptr);
    ASSERT_TRUE(m_web->initialize());
  }
  void TearDown() override {
    m_window.reset();
    m_web.reset();
  }
  // Posts a message to the window and lets it arrive.
  void post(unsigned message, pf::wparam_t wparam, pf::lparam_t lparam) {
    ASSERT_TRUE(pf::post(m_window->window(), message, wparam, lparam));
    pump_until([] { return pf::pending_messages() == 0; });
  }
  bool at(int x, int y) {
    return pump_until([&] {
      const console_pages_test::x_geometry_t g = console_pages_test::xwininfo(m_window->window());
      return g.x == x && g.y == y;
    });
  }

  std::unique_ptr<cef::web_t> m_web;
  std::unique_ptr<tovik::Glimmet> m_window;
  std::vector<std::string> m_log;
  std::vector<std::string> m_loaded;
};

}  // namespace

TEST_F(PageWindow, TheConsolesWindowDragsByItsStripAndIgnoresEnterAndEscape) {
  m_window = std::make_unique<tovik::Glimmet>(*m_web, "data:text/html,<body>console</body>");
  ASSERT_TRUE(m_window->Create({100, 100, 700, 500}));
  EXPECT_EQ(m_window->browser_name(), tovik::k_main_view);
  EXPECT_EQ(m_web->client().browser_window(tovik::k_main_view), m_window->window());
  ASSERT_TRUE(at(100, 100));

  // Below the strip and in its right-most 35 pixels a press starts nothing.
  post(0x201, 0, copy_point(200, 181));
  post(0x200, 0, copy_point(260, 250));
  post(0x202, 0, copy_point(260, 250));
  post(0x201, 0, copy_point(680, 130));
  post(0x200, 0, copy_point(600, 250));
  post(0x202, 0, copy_point(600, 250));
  EXPECT_FALSE(m_window->dragging());
  EXPECT_TRUE(at(100, 100));

  // In the strip: each move moves the window by what the pointer moved since the last one.
  post(0x201, 0, copy_point(200, 130));
  EXPECT_TRUE(m_window->dragging());
  post(0x200, 0, copy_point(210, 135));
  EXPECT_TRUE(at(110, 105));
  post(0x200, 0, copy_point(250, 175));
  EXPECT_TRUE(at(150, 145));
  post(0x202, 0, copy_point(250, 175));
  EXPECT_FALSE(m_window->dragging());

  // Enter and Escape from the page do nothing to the window.
  post(cef::key_down_message, 0xFF1B, 0);
  post(cef::key_down_message, 0xFF0D, 0);
  EXPECT_TRUE(pf::is_visible(m_window->window()));

  // Hidden and shown again at the same place; ShowAt with no size keeps it.
  m_window->Hide();
  EXPECT_FALSE(pf::is_visible(m_window->window()));
  m_window->ShowAt(0, 0, 0, 0);
  EXPECT_TRUE(at(150, 145));
  m_window->ShowAt(300, 200, 900, 600);
  EXPECT_TRUE(at(300, 200));
}

TEST_F(PageWindow, TheMessageCentresVariantTakesItsSettings) {
  tovik::glimmet_settings_t settings;
  settings.browser_name = "console_sarvello";
  settings.first_page = tovik::k_connecting_page;
  settings.visible_on_create = false;
  settings.escape_hides = true;
  settings.frame_border = 4;
  std::string name_when_started = "not started";
  settings.on_browser_created = [&] {
    name_when_started = m_web->has_browser("console_sarvello") ? "named" : "";
  };
  m_window = std::make_unique<tovik::Glimmet>(*m_web, "about:blank", nullptr, settings);
  ASSERT_TRUE(m_window->Create({50, 60, 450, 360}, "http://127.0.0.1:1/never"));
  // The program's own step ran before the browser had its name.
  EXPECT_EQ(name_when_started, "");
  EXPECT_EQ(m_window->url(), tovik::k_connecting_page);
  EXPECT_FALSE(pf::is_visible(m_window->window()));
  ASSERT_TRUE(m_web->client().find_browser("console_sarvello"));

  m_window->Show();
  ASSERT_TRUE(pump_until([&] { return console_pages_test::xwininfo(m_window->window()).viewable; }));
  // Enter goes on to the page; Escape hides the window.
  post(cef::key_down_message, 0xFF0D, 0);
  EXPECT_TRUE(pf::is_visible(m_window->window()));
  post(cef::key_down_message, 0xFF1B, 0);
  EXPECT_FALSE(pf::is_visible(m_window->window()));
}

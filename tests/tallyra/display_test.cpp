// The display window's behaviour through the controller, with a recording window registered
// as a plain window of the message layer and the test's thread as the UI thread. No servers:
// the venue state is filled directly.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fixture.h"
#include "platform/message_layer.h"
#include "tallyra/display.h"

namespace {

using namespace tovik::tallyra;
using namespace tallyra_test;
namespace pf = tovik::platform;
using events_t = std::vector<std::string>;

class display_test : public ::testing::Test {
 protected:
  void SetUp() override {
    pf::reset();
    pf::attach_ui_thread();
  }
  void TearDown() override {
    if (id_ != pf::no_window) pf::unregister_window(id_);
    id_ = pf::no_window;
    if (app_) app_->stop();
    pf::reset();
    pump_for(5ms);
  }

  // The app in a mode, its scheduler running (for the reloads), and the window created.
  void open(std::vector<std::string> args, const std::string& settings = "") {
    settings_.write(settings);
    app_options_t options;
    options.config_file = settings_.file();
    options.log_name.clear();
    app_ = std::make_unique<app_core_t>(launch_t(std::move(args)), options);
    app_->logger_ref().add_sink([this](const std::string& line) { log_.add(line); });
    app_->scheduler().start();
    controller_ = std::make_unique<display_controller_t>(*app_, window_);
    window_.controller = controller_.get();
    id_ = pf::register_window([this](unsigned m, pf::wparam_t w, pf::lparam_t l) -> pf::result_t {
      return controller_->handle(m, w, l).value_or(-1);
    });
    controller_->set_window_id(id_);
    controller_->init();
    app_->attach_window(id_);
  }
  void venue_arrives(std::uint32_t id, const std::string& token, std::uint16_t port) {
    app_->venue().set_host("10.20.30.40");
    app_->venue().set_venue({id, token});
    if (port) app_->venue().set_port(port);
    ASSERT_TRUE(pf::post(id_, netbar_info_ready_message, 1, 0));
  }
  // Pumps until the window has loaded n pages in all.
  bool wait_loads(int n) {
    return pump_until([&] { return window_.count_prefix("load ") >= n; }, 10000ms);
  }

  settings_dir_t settings_{"display"};
  recording_window_t window_;
  log_lines_t log_;
  std::unique_ptr<app_core_t> app_;
  std::unique_ptr<display_controller_t> controller_;
  pf::window_id_t id_ = pf::no_window;
};

const std::string seat_map_url =
    "http://10.20.30.40:8080/html/dorvel/"
    "view.html?netbar_id=7&netbar_token=a%26b%3Dc&ipconfig=10.20.30.40:8080";

TEST_F(display_test, kestrine_starts_full_screen_and_shows_the_seat_map_reloaded_once_after_the_first_load) {
  open({"kestrine"});
  EXPECT_EQ(window_.take(),
            (events_t{"style full", "maximize", "storage is_full=true", "title Vemora-机位图"}));
  EXPECT_TRUE(controller_->is_full());

  venue_arrives(7, "a&b=c", 8080);
  ASSERT_TRUE(wait_loads(1));
  EXPECT_EQ(window_.take(), (events_t{"load " + seat_map_url}));
  EXPECT_EQ(settings_.value("dorvel"), "1");

  // The first load end tells the page it is full screen and reloads it 100 ms later; later
  // load ends change nothing.
  controller_->on_load_end();
  EXPECT_EQ(window_.take(), (events_t{"storage is_full=true"}));
  ASSERT_TRUE(wait_loads(1));
  controller_->on_load_end();
  pump_for(300ms);
  EXPECT_EQ(window_.take(), (events_t{"load " + seat_map_url}));

  // A second venue identity rebuilds the page.
  venue_arrives(8, "second", 8080);
  ASSERT_TRUE(wait_loads(1));
  EXPECT_NE(window_.take().at(0).find("?netbar_id=8&netbar_token=second&"), std::string::npos);
}

TEST_F(display_test, esc_leaves_full_screen_once_and_closing_takes_a_second_request_when_maximised) {
  open({"kestrine"});
  window_.take();
  controller_->on_cancel();
  EXPECT_EQ(window_.take(), (events_t{"style normal", "restore 277,156 1366x768", "storage is_full=false"}));
  EXPECT_FALSE(controller_->is_full());
  controller_->on_cancel();  // Esc in the normal window
  EXPECT_EQ(window_.take(), events_t{});

  // Back to full screen by the window menu, then a close request: first normal, dorvel "0".
  settings_.write("[config]\ndorvel=1\n");
  controller_->on_maximize_command();
  window_.show_maximized();
  EXPECT_TRUE(controller_->is_full());
  window_.take();
  controller_->on_close();
  EXPECT_EQ(settings_.value("dorvel"), "0");
  EXPECT_EQ(window_.take(), (events_t{"style normal", "restore 277,156 1366x768", "storage is_full=false"}));
  controller_->on_close();
  EXPECT_EQ(window_.take(), (events_t{"end"}));
}

TEST_F(display_test, client_is_a_normal_window_that_can_still_go_full_screen_with_a_computed_look) {
  open({"client"}, "[config]\ndorvel=1\n");
  EXPECT_EQ(window_.take(),
            (events_t{"style normal", "resize 1360x768", "storage is_full=false", "title Vemora-排行榜"}));
  venue_arrives(7, "a&b=c", 8080);
  ASSERT_TRUE(wait_loads(1));
  EXPECT_EQ(window_.take(), (events_t{"load http://10.20.30.40:8080/html/rank/index.html?big_screen=0"}));
  EXPECT_EQ(settings_.value("dorvel"), "0");

  // A double-click on the caption: the full-screen look has no caption, the page learns it and
  // is reloaded.
  controller_->on_caption_double_click();
  EXPECT_EQ(window_.take(), (events_t{"style full", "storage is_full=true"}));
  ASSERT_TRUE(wait_loads(1));
  EXPECT_EQ(controller_->styles().full_screen, window_styles().full_screen);
  // On a maximised window it does nothing of its own.
  window_.maximized = true;
  window_.take();
  controller_->on_caption_double_click();
  EXPECT_EQ(window_.take(), events_t{});
}

TEST_F(display_test, without_arguments_the_dorvel_setting_picks_the_page_and_a_bad_one_does_no_harm) {
  struct {
    const char* settings;
    const char* page;
    const char* dorvel_after;
  } cases[] = {
      {"[config]\ndorvel=1\n", "/html/dorvel/view.html?netbar_id=7&", "1"},
      {"[config]\ndorvel=2\n", "/html/rank/index.html?big_screen=1", "0"},
      {"", "/html/rank/index.html?big_screen=1", "0"},
      {"[config]\ndorvel=seat\n", "/html/rank/index.html?big_screen=1", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    open({}, c.settings);
    EXPECT_EQ(window_.events.back(), "title Vemora-排行榜");
    venue_arrives(7, "tok", 8080);
    ASSERT_TRUE(wait_loads(1));
    EXPECT_NE(window_.events.back().find(c.page), std::string::npos) << window_.events.back();
    EXPECT_EQ(settings_.value("dorvel"), c.dorvel_after);
    window_.take();
    TearDown();
    SetUp();
  }
  EXPECT_TRUE(log_.has("warning [dorvel[seat] is no number: ranking board]"));
}

TEST_F(display_test, no_page_before_the_web_port_and_show_normal_returns_before_the_window_changes) {
  open({"kestrine"});
  window_.take();
  venue_arrives(7, "a&b=c", 0);
  pump_for(200ms);
  EXPECT_EQ(window_.count_prefix("load "), 0);
  EXPECT_EQ(settings_.value("dorvel"), "<none>");
  app_->venue().set_port(8080);
  ASSERT_TRUE(pf::post(id_, netbar_info_ready_message, 1, 0));
  ASSERT_TRUE(wait_loads(1));
  window_.take();

  // The page's call returns at once; the window leaves full screen afterwards on the UI thread.
  EXPECT_EQ(controller_->show_normal("ignored"), "");
  EXPECT_EQ(window_.events, events_t{});
  ASSERT_TRUE(pump_until([&] { return !window_.events.empty(); }));
  EXPECT_EQ(window_.take(), (events_t{"style normal", "restore 277,156 1366x768", "storage is_full=false"}));

  // A reload for a window that is gone is dropped.
  controller_->on_caption_double_click();
  pf::unregister_window(id_);
  id_ = pf::no_window;
  pump_for(300ms);
  EXPECT_EQ(window_.count_prefix("load "), 0);
}

}  // namespace

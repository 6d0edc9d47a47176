// tallyra's core-server link and display-file update in-process, against the stand-in core
// server (on port 22201 of a loopback address of this test's own) and the stand-in venue web
// server. The display window is a recording window registered with the message layer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core_standin.h"
#include "fixture.h"
#include "platform/message_layer.h"
#include "tallyra/display.h"
#include "tests/framework_web/standin.h"

namespace {

using namespace tovik::tallyra;
using namespace tallyra_test;
namespace pf = tovik::platform;
namespace fs = std::filesystem;

// A key given twice keeps its last value.
Json::Value fields(std::initializer_list<std::pair<const char*, Json::Value>> items) {
  Json::Value v(Json::objectValue);
  for (const auto& [k, value] : items) v[k] = value;
  return v;
}

Json::Value venue_message(std::uint32_t id, const std::string& token) {
  return message("core.netbar_info", fields({{"netbar_id", id}, {"netbar_token", token}}));
}

Json::Value port_message(const std::string& port) {
  return message("core.http_svr_info", fields({{"port", port}}));
}

// The fixture brings up only the message layer and the web server; each test starts its core
// server, app and window itself, because their order is often what it examines. The log lines and
// the request record are not cleared within a test, so counts taken from them include earlier
// apps. The window's events are emptied by take().
class core_link_test : public ::testing::Test {
 protected:
  void SetUp() override {
    pf::reset();
    pf::attach_ui_thread();
    site_ = fs::path(tmp_.path()) / "site";
    fs::create_directories(site_ / "big_screen");
    // Nothing in the list differs from the program folder: runs fetch only the list.
    std::ofstream(site_ / "big_screen/big_screen.xml") << "<?xml version=\"1.0\"?><filelist></filelist>";
    record_ = (fs::path(tmp_.path()) / "record.jsonl").string();
    web_ = std::make_unique<testbed::standin_t>(
        "venue_web.py",
        std::vector<std::string>{"--host", host_, "--root", site_.string(), "--record", record_});
  }
  // The window is unregistered before the app stops, and the short pump at the end gives the main
  // loop a chance to run what is still queued.
  void TearDown() override {
    if (id_ != pf::no_window) pf::unregister_window(id_);
    if (app_) app_->stop();
    pf::reset();
    pump_for(5ms);
  }

  std::string web_port() const { return std::to_string(web_->port()); }

  void start_app(std::vector<std::string> args, app_options_t options = {}) {
    // Whatever options a test passes, the app reads this test's own settings file.
    options.config_file = settings_.file();
    options.log_name.clear();
    app_ = std::make_unique<app_core_t>(launch_t(std::move(args)), options);
    // The sink is added between construction and start, so the lines of the very first connection
    // attempt are caught as well.
    app_->logger_ref().add_sink([this](const std::string& line) { log_.add(line); });
    app_->start();
  }
  // The display window: a recording window behind a plain message-layer window.
  void open_window() {
    controller_ = std::make_unique<display_controller_t>(*app_, window_);
    window_.controller = controller_.get();
    // A message for which the controller returns no value is answered with -1.
    id_ = pf::register_window([this](unsigned m, pf::wparam_t w, pf::lparam_t l) -> pf::result_t {
      return controller_->handle(m, w, l).value_or(-1);
    });
    controller_->set_window_id(id_);
    controller_->init();
    // Attaching comes last, when the controller knows its window id and has run init, so a venue
    // that arrived earlier meets a controller ready to show it.
    app_->attach_window(id_);
  }
  // Waits for at least `count` matching lines since the test began, not for that many new ones.
  bool wait_log(const std::string& text, int count = 1) {
    return pump_until([&] { return log_.count(text) >= count; });
  }
  bool wait_page() {
    return pump_until([&] { return window_.count_prefix("load ") > 0; });
  }
  // The address of the first page loaded since the last take(), without the five characters of
  // "load "; empty if there was none.
  std::string loaded() const {
    for (const auto& e : window_.events)
      if (e.compare(0, 5, "load ") == 0) return e.substr(5);
    return "";
  }
  // Counts only list requests that carry a `random=` query. The record file may not exist before
  // the first request, which counts as zero.
  int list_requests() const {
    int n = 0;
    if (!fs::exists(record_)) return 0;
    for (const auto& line : testbed::read_lines(record_))
      n += line.find("\"path\": \"/big_screen/big_screen.xml\", \"query\": \"random=") != std::string::npos;
    return n;
  }

  testbed::temp_dir_t tmp_;
  fs::path site_;
  std::string record_;
  std::unique_ptr<testbed::standin_t> web_;
  settings_dir_t settings_{"link"};
  std::string host_ = own_loopback(31);
  recording_window_t window_;
  log_lines_t log_;
  std::unique_ptr<app_core_t> app_;
  // Declared after app_ and window_, so it is destroyed before the two objects it was constructed
  // with.
  std::unique_ptr<display_controller_t> controller_;
  pf::window_id_t id_ = pf::no_window;
};

TEST_F(core_link_test,
       announces_tallyra_session_and_shows_the_seat_map_of_a_venue_that_came_before_the_window) {
  Json::Value script(Json::arrayValue);
  // The token holds characters with a meaning in a URL, so the address below shows the escaping: &
  // becomes %26, = %3D, the space %20, # %23 and % %25.
  script.append(venue_message(4711, "k&e=y #%"));
  script.append(port_message(web_port()));
  core_standin_t core(host_, script);
  settings_.write("[config]\nserverip=" + host_ + "\n");

  start_app({"kestrine"});
  ASSERT_EQ(core.wait_frames(1, "session_type"), 1);
  EXPECT_EQ(core.frames("session_type")[0]["fields"]["type"].asString(), "tallyra_session");
  // The venue identity arrives before the window exists; the window still gets it.
  ASSERT_TRUE(wait_log("info [rec netbar_info ok:]"));
  open_window();
  ASSERT_TRUE(wait_page());
  EXPECT_EQ(loaded(), "http://" + host_ + ":" + web_port() +
                          "/html/dorvel/view.html?netbar_id=4711&netbar_token=k%26e%3Dy%20%23%25&ipconfig=" +
                          host_ + ":" + web_port());
  EXPECT_EQ(settings_.value("dorvel"), "1");
  // The title is the fourth event, after those for the style, maximizing and the stored
  // full-screen flag.
  EXPECT_EQ(window_.events.at(3), "title Vemora-机位图");

  // Log lines reach the core server over the log connection; the token never appears in one.
  EXPECT_GE(core.wait_frames(1, "log_message"), 1);
  EXPECT_EQ(core.frames("log_message")[0]["file_name"].asString(), "tallyra");
  // The raw start of the token is enough to search for: any line that printed the token unescaped
  // would contain it.
  EXPECT_EQ(log_.all().find("k&e=y"), std::string::npos);
  EXPECT_TRUE(log_.has("info [connect main server[" + host_ + "]...]"));
  EXPECT_TRUE(log_.has("info [load data from main server[" + host_ + "]...]"));
}

TEST_F(core_link_test, a_bad_or_missing_port_is_refused_and_the_page_waits_for_a_good_one) {
  // The script holds a venue but no port, so the page has half of what it needs until the test
  // sends the rest.
  Json::Value script(Json::arrayValue);
  script.append(venue_message(9, "t"));
  core_standin_t core(host_, script);
  settings_.write("[config]\nserverip=" + host_ + "\n");

  start_app({"client"});
  open_window();
  ASSERT_TRUE(wait_log("info [rec netbar_info ok:]"));
  // The cases cover values beyond 16 bits, with 65536 just past the limit, then zero, a word, an
  // empty string and a negative number. 65535, the largest port, is accepted further down.
  for (const char* bad : {"70000", "0", "65536", "abc", "", "-1"}) {
    ASSERT_EQ(core.send("core.http_svr_info", fields({{"port", bad}})), 1);
    ASSERT_TRUE(wait_log(std::string("error [refuse web port[") + bad + "]]")) << bad;
  }
  ASSERT_EQ(core.send("core.http_svr_info", Json::Value(Json::objectValue)), 1);  // no port at all
  // The empty string in the loop already logged this same line once, so the missing port has to
  // bring the second.
  ASSERT_TRUE(wait_log("error [refuse web port[]]", 2));
  // Gives a wrongly started load time to show up before the count is checked.
  pump_for(100ms);
  EXPECT_EQ(window_.count_prefix("load "), 0);

  // The good port completes the page of the venue that came first.
  ASSERT_EQ(core.send("core.http_svr_info", fields({{"port", "65535"}})), 1);
  ASSERT_TRUE(wait_page());
  EXPECT_EQ(loaded(), "http://" + host_ + ":65535/html/rank/index.html?big_screen=0");
  EXPECT_EQ(settings_.value("dorvel"), "0");
}

TEST_F(core_link_test, the_display_list_is_fetched_at_once_and_every_interval_but_never_in_client_mode) {
  Json::Value script(Json::arrayValue);
  script.append(port_message(web_port()));
  script.append(venue_message(1, "t"));
  core_standin_t core(host_, script);
  settings_.write("[config]\nserverip=" + host_ + "\n");

  app_options_t options;
  options.update_interval = 2 * task::k_ticks_per_second / 10;  // 200 ms
  start_app({"client"}, options);
  open_window();
  ASSERT_TRUE(wait_page());
  // At 200 ms an interval, 1500 ms would have room for seven runs, so no request at all means that
  // updating is off in this mode.
  pump_for(1500ms);
  EXPECT_EQ(list_requests(), 0);
  EXPECT_FALSE(log_.has("[update] start auto update..."));
  app_->stop();
  pf::unregister_window(id_);
  id_ = pf::no_window;

  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"kestrine"}}) {
    // Drops the events of the previous app; otherwise wait_page would be satisfied by its old
    // load.
    window_.take();
    start_app(args, options);
    open_window();
    ASSERT_TRUE(wait_page());
    // The record is shared by both rounds of the loop, so the three requests are counted from
    // here. Three also show that the run repeats and does not happen only at the start.
    const int before = list_requests();
    ASSERT_TRUE(pump_until([&] { return list_requests() >= before + 3; })) << list_requests();
    EXPECT_TRUE(log_.has("info [[update] over]"));
    app_->stop();
    pf::unregister_window(id_);
    id_ = pf::no_window;
  }

  // A later port is used by the next runs.
  const std::string second_record = (fs::path(tmp_.path()) / "second.jsonl").string();
  // This server writes a record of its own, so any line in it proves that the app moved to the new
  // port.
  testbed::standin_t second("venue_web.py",
                            {"--host", host_, "--root", site_.string(), "--record", second_record});
  window_.take();
  start_app({}, options);
  open_window();
  ASSERT_TRUE(wait_page());
  ASSERT_EQ(core.send("core.http_svr_info", fields({{"port", std::to_string(second.port())}})), 1);
  // The file is checked first, since it may not be there before the first request arrives.
  ASSERT_TRUE(
      pump_until([&] { return fs::exists(second_record) && !testbed::read_lines(second_record).empty(); }));
  EXPECT_NE(testbed::read_lines(second_record)[0].find("\"path\": \"/big_screen/big_screen.xml\""),
            std::string::npos);
}

TEST_F(core_link_test, a_hanging_update_run_holds_up_no_reload) {
  // The list request of this web server gets no answer for seconds.
  testbed::standin_t hanging("venue_web.py", {"--host", host_, "--root", site_.string(), "--stall",
                                              "/big_screen/big_screen.xml", "--stall-seconds", "3"});
  Json::Value script(Json::arrayValue);
  script.append(venue_message(5, "t"));
  script.append(port_message(std::to_string(hanging.port())));
  core_standin_t core(host_, script);
  settings_.write("[config]\nserverip=" + host_ + "\n");

  start_app({"kestrine"});
  open_window();
  ASSERT_TRUE(wait_page());
  ASSERT_TRUE(wait_log("info [[update] get file list...]"));
  // Emptying the events makes the next "load " the reload and not the page's first load.
  window_.take();
  // The page's first load end: the reload comes 100 ms later from the scheduler, while the
  // update run still waits for the web server.
  controller_->on_load_end();
  ASSERT_TRUE(wait_page());
  // With the list stalled for 3 seconds and the reload due after 100 ms, no finished run may be
  // logged yet. A reload queued behind the update would come after that line.
  EXPECT_EQ(log_.count("info [[update] over]"), 0) << "the reload waited for the update run";
}

TEST_F(core_link_test,
       an_unreachable_server_is_tried_again_with_the_setting_read_anew_and_exit_does_not_wait) {
  // The offset gives an address other than host_, where this test starts no server.
  const std::string nobody = own_loopback(31, 100000);
  settings_.write("[config]\nserverip=" + nobody + "\n");
  app_options_t options;
  options.retry_interval = std::chrono::milliseconds(100);
  start_app({"client"}, options);
  // Two stopped connectors show that the app went on to another attempt after the first had
  // failed.
  ASSERT_TRUE(wait_log("info [stop connector[tallyra " + nobody + " 22201]...]", 2));

  // The next attempt reads serverip again.
  Json::Value script(Json::arrayValue);
  // The core server starts listening before the setting names it, so the next attempt that reads
  // the file can succeed.
  script.append(venue_message(1, "t"));
  core_standin_t core(host_, script);
  settings_.write("[config]\nserverip=" + host_ + "\n");
  // The running app was not restarted, so a session announced here shows that it read the changed
  // address.
  ASSERT_EQ(core.wait_frames(1, "session_type"), 1);
  app_->stop();

  // Stopping while waiting an hour between attempts ends the wait at once.
  settings_.write("[config]\nserverip=" + nobody + "\n");
  // With an hour between attempts, a stop that sat out the wait would hang the test.
  options.retry_interval = std::chrono::hours(1);
  start_app({"client"}, options);
  ASSERT_TRUE(wait_log("info [[tallyra] connect server[" + nobody + " 22201]...]", 3));
  pump_for(200ms);
  app_->stop();
  EXPECT_TRUE(log_.has("info [stop connector[tallyra " + nobody + " 22201]...]"));
}

}  // namespace

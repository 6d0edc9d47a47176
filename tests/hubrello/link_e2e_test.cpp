// The message centre's core-server link, page model and worker against the stand-in core server
// on port 22201 of a loopback address of the test's own. The test's thread is the UI thread: a
// plain message-layer window receives what the page model posts.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "centerlink/context.h"
#include "core.pb.h"
#include "core_server_fixture.h"
#include "hubrello/app.h"
#include "support.h"

namespace {

using namespace std::chrono_literals;
using hubrello_test::lines_t;
using hubrello_test::own_loopback_address;
using hubrello_test::pump_for;
using hubrello_test::pump_until;
using hubrello_test::window_recorder_t;
namespace pf = tovik::platform;

constexpr std::uint16_t k_port = 22201;
const std::string k_secret = "Pw-4711-secret";
const std::string k_page = "/html/console/html/message.html";

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Sends one message to one connection of the stand-in (its first is the core link).
void send_to(core_server_t& server, int conn, const std::string& type, const Json::Value& fields) {
  Json::Value r;
  r["cmd"] = "send";
  r["type"] = type;
  r["fields"] = fields;
  r["conn"] = conn;
  ASSERT_EQ(server.cmd(r)["sent"].asInt(), 1) << type;
}

Json::Value port_fields(const std::string& port) {
  Json::Value f;
  f["port"] = port;
  return f;
}

Json::Value login_fields() {
  Json::Value f;
  f["name"] = "front desk";
  f["password"] = k_secret;
  return f;
}

// The log lines that reached the stand-in: (client name, line).
std::vector<std::pair<std::string, std::string>> server_log_lines(core_server_t& server) {
  std::vector<std::pair<std::string, std::string>> out;
  const Json::Value reply = server.cmd("log_lines");
  for (const auto& l : reply["lines"]) out.emplace_back(l[0].asString(), base64_decode(l[1].asString()));
  return out;
}

// How many of the lines that reached the stand-in hold `text`.
int server_lines_with(core_server_t& server, const std::string& text) {
  int n = 0;
  for (const auto& l : server_log_lines(server)) n += l.second.find(text) != std::string::npos;
  return n;
}

// Keeps logging through the core link (each core::netbar_login logs its handler's name) until a
// line reaches the stand-in over the log connection; the client name of those lines.
std::string wait_for_log_client(core_server_t& server) {
  for (int i = 0; i < 100; ++i) {
    send_to(server, 1, "core.netbar_login", login_fields());
    pump_for(200ms);
    for (const auto& [client, line] : server_log_lines(server))
      if (line.find("tovik::msg_handler_t::impl::on_netbar_login") != std::string::npos) return client;
  }
  return "";
}

struct CenterLink : ::testing::Test {
  std::string address = own_loopback_address();
  lines_t lines;  // every line of the context's logger
  std::unique_ptr<window_recorder_t> window;
  std::unique_ptr<tovik::app_context_t> context;

  void SetUp() override {
    pf::reset();
    pf::attach_ui_thread();
    window = std::make_unique<window_recorder_t>();
  }
  void TearDown() override {
    context.reset();
    window.reset();
    pf::reset();
  }

  tovik::link_settings_t settings(std::chrono::milliseconds retry = 300ms) {
    tovik::link_settings_t s;
    s.host = address;
    s.retry_interval = retry;
    s.heartbeat_seconds = 1;
    s.log_sink.heartbeat_seconds = 1;
    s.log_sink.retry_seconds = 1;
    s.debug = true;
    return s;
  }

  void start(const tovik::link_settings_t& s) {
    tovik::program_values_t values = tovik::hubrello::program_values();
    values.log_file_name = "centerlink_e2e";
    context = std::make_unique<tovik::app_context_t>(values, s);
    context->log_target().add_sink(lines.as_sink());
    ASSERT_TRUE(context->start_worker(window->id(), {}));
  }

  // Shuts the context down on another thread; whether that ended within the (generous) bound.
  bool shutdown_returns() {
    auto done = std::async(std::launch::async, [this] { context->shutdown(); });
    return done.wait_for(20s) == std::future_status::ready;
  }

  void no_line_holds_the_password(core_server_t& server) {
    for (const auto& l : lines.all()) EXPECT_EQ(l.text.find(k_secret), std::string::npos) << l.text;
    for (const auto& [client, line] : server_log_lines(server))
      EXPECT_EQ(line.find(k_secret), std::string::npos) << line;
  }
};

TEST_F(CenterLink, AnnouncesHeartbeatsGivesTheCentreAddressAndLogsToTheServer) {
  core_server_t server(address, k_port);
  start(settings());

  ASSERT_EQ(server.wait_frames(1, "session_type"), 1);
  const Json::Value announcement = server.frames("session_type")[0];
  EXPECT_TRUE(announcement["checksum_ok"].asBool());
  EXPECT_TRUE(ends_with(announcement["hex"].asString(), "020000000810")) << "body 08 10";
  ASSERT_TRUE(window->wait_for(tovik::WM_CORE_CONNECTION));
  EXPECT_EQ(window->of(tovik::WM_CORE_CONNECTION), std::vector<pf::wparam_t>{1});

  ASSERT_GE(server.wait_frames(2, "heartbeat"), 2);
  for (const auto& f : server.frames("heartbeat")) EXPECT_EQ(f["conn"].asInt(), 1);

  send_to(server, 1, "core.http_svr_info", port_fields("8080"));
  ASSERT_TRUE(window->wait_for(tovik::WM_HTTP_PORT_READY));
  tovik::center_t* center = context->center();
  EXPECT_EQ(center->center_url(), "http://" + address + ":8080" + k_page);
  EXPECT_EQ(center->host(), address);

  // The log connection: a connection of its own, named after the core link's local address.
  const std::string client = wait_for_log_client(server);
  EXPECT_EQ(client, "hubrello_" + context->local_address());
  // The version line, written right after the log connector is made, reaches the server too.
  EXPECT_EQ(server_lines_with(server, "info [system version: "), 1);
  EXPECT_FALSE(context->local_address().empty());
  EXPECT_EQ(server.wait_connections(2), 2);
  int log_heartbeats = 0;
  server.wait_frames(server.frames("heartbeat").size() + 2, "heartbeat");
  for (const auto& f : server.frames("heartbeat")) log_heartbeats += f["conn"].asInt() == 2;
  EXPECT_GE(log_heartbeats, 1) << "the log connection keeps its own heartbeat";

  // netbar_login: stored and posted; its password reaches no log line, here or at the server.
  ASSERT_TRUE(window->wait_for(tovik::WM_NETBAR_LOGIN));
  auto login = std::dynamic_pointer_cast<core::netbar_login>(center->stored_message("core.netbar_login"));
  ASSERT_TRUE(login);
  EXPECT_EQ(login->password(), k_secret);
  EXPECT_GE(lines.count("password: \"***\""), 1u) << "the traffic line shows it masked";

  // A second web port: posted again, version logged again, still one log connection.
  send_to(server, 1, "core.http_svr_info", port_fields("9090"));
  ASSERT_TRUE(window->wait_for(tovik::WM_HTTP_PORT_READY, 2));
  EXPECT_EQ(center->center_url(), "http://" + address + ":9090" + k_page);
  ASSERT_TRUE(lines.wait("info [system version: ", 2));
  for (int i = 0; i < 50 && server_lines_with(server, "info [system version: ") < 2; ++i) pump_for(100ms);
  EXPECT_EQ(server_lines_with(server, "info [system version: "), 2);
  pump_for(1500ms);
  EXPECT_EQ(server.cmd("stats")["accepted"].asInt(), 2);
  no_line_holds_the_password(server);
}

TEST_F(CenterLink, ADropIsPostedAndTheReconnectAnnouncesAgain) {
  core_server_t server(address, k_port);
  start(settings());
  ASSERT_TRUE(window->wait_for(tovik::WM_CORE_CONNECTION));
  ASSERT_EQ(server.wait_frames(1, "session_type"), 1);

  server.cmd("drop");
  ASSERT_TRUE(window->wait_for(tovik::WM_CORE_CONNECTION, 3));
  EXPECT_EQ(window->of(tovik::WM_CORE_CONNECTION), (std::vector<pf::wparam_t>{1, 0, 1}));
  ASSERT_EQ(server.wait_frames(2, "session_type"), 2);
  const Json::Value announcements = server.frames("session_type");
  EXPECT_NE(announcements[0]["conn"].asInt(), announcements[1]["conn"].asInt());
  for (const auto& f : announcements) EXPECT_TRUE(ends_with(f["hex"].asString(), "020000000810"));
}

TEST_F(CenterLink, WhileTheServerIsDownItTriesOnTheIntervalAndConnectsOnceItIsUp) {
  const auto interval = 300ms;
  start(settings(interval));
  const std::string attempt = "connect main server[" + address + "]...";
  ASSERT_TRUE(lines.wait(attempt, 3));
  const auto attempts = lines.with(attempt);
  for (std::size_t i = 1; i < attempts.size(); ++i) EXPECT_GE(attempts[i].at - attempts[i - 1].at, interval);
  pump_for(50ms);
  EXPECT_TRUE(window->of(tovik::WM_CORE_CONNECTION).empty()) << "the tray keeps the disconnected picture";

  core_server_t server(address, k_port);
  ASSERT_TRUE(window->wait_for(tovik::WM_CORE_CONNECTION));
  EXPECT_EQ(window->of(tovik::WM_CORE_CONNECTION), std::vector<pf::wparam_t>{1});
  EXPECT_EQ(server.wait_frames(1, "session_type"), 1);
  EXPECT_EQ(lines.count("info [start timing task...]"), 1u) << "the scheduler starts once";
}

TEST_F(CenterLink, ShutdownCutsTheWaitBetweenAttempts) {
  start(settings(1h));
  ASSERT_TRUE(lines.wait("connector[core server connector] error["));  // refused: nothing listens
  ASSERT_TRUE(shutdown_returns()) << "shutdown waited out the hour between attempts";
  EXPECT_EQ(lines.count("connect main server["), 1u);
  EXPECT_EQ(lines.count("info [stop ok]"), 1u);
}

TEST_F(CenterLink, ShutdownReturnsAtAnyPointOfTheAttemptCycle) {
  // No wait between attempts: shutdowns land all over the cycle of refused attempts.
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    const std::size_t before = lines.count("connect main server[");
    start(settings(0ms));
    ASSERT_TRUE(lines.wait("connect main server[", before + 1));
    ASSERT_TRUE(shutdown_returns());
    context.reset();
  }
}

TEST_F(CenterLink, ShutdownCutsAPendingConnect) {
  core_server_t server(address, k_port);
  server.cmd("stall");  // connects get no answer
  start(settings(1h));
  ASSERT_TRUE(lines.wait("start connector[core server connector " + address + " 22201]..."));
  pump_for(200ms);
  ASSERT_TRUE(shutdown_returns());
  // A connect that ran into its 5-second time-out would have been reported as aborted.
  EXPECT_EQ(lines.count("connector[core server connector] error["), 0u);
  EXPECT_EQ(lines.count("info [stop ok]"), 1u);
  EXPECT_TRUE(window->of(tovik::WM_CORE_CONNECTION).empty());
}

TEST_F(CenterLink, TheLogSinkIsMadeOffTheSessionThread) {
  core_server_t server(address, k_port);
  tovik::link_settings_t s = settings();
  s.log_sink.retry_seconds = 3600;  // only its first connection attempt can succeed here
  start(s);
  ASSERT_EQ(server.wait_frames(1, "session_type"), 1);  // the stand-in holds the connection
  server.cmd("stall");                                  // the log connection's attempt hangs
  send_to(server, 1, "core.http_svr_info", port_fields("8080"));
  // Made on the session thread, the sink would hold the port back until its attempt failed.
  ASSERT_TRUE(window->wait_for(tovik::WM_HTTP_PORT_READY));
  server.cmd("resume");  // the pending attempt's next try now gets through
  EXPECT_EQ(wait_for_log_client(server), "hubrello_" + context->local_address());
}

TEST_F(CenterLink, TheLogSinkKeepsTryingUntilTheServerTakesIt) {
  core_server_t server(address, k_port);
  start(settings());
  ASSERT_EQ(server.wait_frames(1, "session_type"), 1);  // the stand-in holds the connection
  server.cmd("stop_listening");                         // the log connection is refused
  send_to(server, 1, "core.http_svr_info", port_fields("8080"));
  ASSERT_TRUE(window->wait_for(tovik::WM_HTTP_PORT_READY));
  pump_for(1500ms);
  server.cmd("resume");
  EXPECT_EQ(wait_for_log_client(server), "hubrello_" + context->local_address());
  no_line_holds_the_password(server);
}

// The application's page values: one push and one reload per new web port.
TEST_F(CenterLink, TheCentrePageGetsItsConnectionValuesOncePerWebPort) {
  core_server_t server(address, k_port);
  tovik::hubrello::CConsoleSarvelloApp app(settings());
  std::vector<std::vector<std::string>> page;  // function, then arguments
  app.set_page_caller([&](const std::string& function, const std::vector<std::string>& args) {
    std::vector<std::string> call{function};
    call.insert(call.end(), args.begin(), args.end());
    page.push_back(call);
  });
  app.set_main_window(window->id());
  app.start_worker();
  ASSERT_TRUE(window->wait_for(tovik::WM_CORE_CONNECTION));
  tovik::center_t* center = app.context()->center();

  send_to(server, 1, "core.http_svr_info", port_fields("8080"));
  ASSERT_TRUE(window->wait_for(tovik::WM_HTTP_PORT_READY));
  app.rearm_first_load();
  app.on_page_loaded("http://" + address + ":8080/html/other.html");
  EXPECT_TRUE(page.empty()) << "another page gets nothing";
  app.on_page_loaded(center->center_url());
  app.on_page_loaded(center->center_url());  // the reload: nothing more
  using call_t = std::vector<std::string>;
  EXPECT_EQ(page,
            (std::vector<call_t>{call_t{"set_localStorage", "socket_info", address + ":8080"},
                                 call_t{"set_localStorage", "bar_http", "http://" + address + ":8080"}}));
  ASSERT_TRUE(window->wait_for(tovik::WM_NAVIGATE_PAGE));

  // A port with a line feed in it: the line feed never reaches the page.
  page.clear();
  send_to(server, 1, "core.http_svr_info", port_fields("80\n81"));
  ASSERT_TRUE(window->wait_for(tovik::WM_HTTP_PORT_READY, 2));
  app.rearm_first_load();
  app.on_page_loaded(center->center_url());
  EXPECT_EQ(page,
            (std::vector<call_t>{call_t{"set_localStorage", "socket_info", address + ":8081"},
                                 call_t{"set_localStorage", "bar_http", "http://" + address + ":8081"}}));
  ASSERT_TRUE(window->wait_for(tovik::WM_NAVIGATE_PAGE, 2));
  EXPECT_EQ(window->of(tovik::WM_NAVIGATE_PAGE).size(), 2u);
}

}  // namespace

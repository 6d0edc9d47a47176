// The console's core-server link against the stand-in core server: the announcement, the
// connection state, the three handlers and what they tell the windows, in order.
#include <filesystem>

#include "common.pb.h"
#include "console.pb.h"
#include "console/core/constants.h"
#include "console_e2e.h"
#include "core.pb.h"
#include "framework/translate/md5.h"
#include "framework/util/util.h"

using console_test::post_t;
using namespace tovik;

namespace {

// A code given without a value expects 0 in the post, so a notice that carries something else has
// to name it.
post_t logon(unsigned code, long value = 0) {
  return {"logon", WM_LOGON_NOTIFY, code, value};
}
post_t main_window(unsigned code, long value = 0) {
  return {"main", WM_MAIN_COMMAND, code, value};
}

class console_link : public console_test::console_e2e {};

}  // namespace

TEST_F(console_link, announces_the_console_once_per_connection_and_reports_its_state) {
  start_services();
  ASSERT_EQ(connect(), 1);
  const Json::Value first = m_server->frames()[0];
  EXPECT_EQ(first["type"].asString(), "session_type");
  EXPECT_TRUE(first["checksum_ok"].asBool());
  EXPECT_EQ(first["fields"]["type"].asString(), "console_session");
  // pump_posts takes the total since the test began, not the number of new posts: 2 here, 3 after
  // the loss and 5 after the new connection. posts()[2] is therefore the loss, and posts()[3] and
  // [4] belong to the second connection.
  ASSERT_TRUE(m_windows.pump_posts(2)) << posts();
  EXPECT_EQ(m_windows.posts(),
            (std::vector<post_t>{main_window(MAIN_CONNECTION_STATE, 1), logon(LOGON_SERVER_STATE, 1)}));
  EXPECT_TRUE(m_data->connected());
  EXPECT_EQ(m_data->get_main_ser_ip(), m_host);
  // The server keeps its peers by connection number, and "1" is this first connection. The page
  // value "ip" has to match the console's address as the server sees it.
  const std::string peer = m_server->cmd("peers")["peers"]["1"].asString();
  EXPECT_EQ(m_data->page_value("ip").second, peer);

  // The server goes away: the next heartbeat finds out, the session connects again by itself
  // and announces the console once on the new connection.
  m_server->cmd("drop");
  ASSERT_TRUE(m_windows.pump_posts(3)) << posts();
  // Only the main window hears of the loss: post 2 is state 0 and post 3 is already state 1 of the
  // next connection, with no LOGON_SERVER_STATE of 0 between them.
  EXPECT_EQ(m_windows.posts()[2], main_window(MAIN_CONNECTION_STATE, 0));
  EXPECT_EQ(m_server->wait_frames(2, "session_type"), 2);
  ASSERT_TRUE(m_windows.pump_posts(5)) << posts();
  EXPECT_EQ(m_windows.posts()[3], main_window(MAIN_CONNECTION_STATE, 1));
  EXPECT_EQ(m_windows.posts()[4], logon(LOGON_SERVER_STATE, 1));
  EXPECT_TRUE(m_data->connected());
  const Json::Value announced = m_server->frames("session_type");
  ASSERT_EQ(announced.size(), 2u);
  // Two announcements alone could both have come over one connection; the different connection
  // numbers show that there was one on each.
  EXPECT_NE(announced[0]["conn"].asInt(), announced[1]["conn"].asInt());
  EXPECT_EQ(m_log.count("disconnect console server..."), 1);
  // The data is loaded once for each connection, so one loss followed by one new connection makes
  // two loads.
  EXPECT_EQ(m_log.count("load data from console server..."), 2);
}

TEST_F(console_link, first_venue_information_reaches_only_the_logon_window) {
  start_services();
  connect();
  ASSERT_TRUE(m_windows.pump_posts(2));
  // Venue id 0 is no venue: the next information still counts as the first.
  send("core.netbar_info", netbar(0));
  ASSERT_TRUE(m_windows.pump_posts(3)) << posts();
  send("core.netbar_info", netbar(console_test::k_netbar_id));
  ASSERT_TRUE(m_windows.pump_posts(4)) << posts();
  // An unwanted post would come late, after the expected four. The extra 200 ms give it time to
  // arrive, so the comparison of the whole list also rules out an account error or a logon result
  // for the main window.
  m_windows.pump_for(std::chrono::milliseconds(200));
  EXPECT_EQ(m_windows.posts(),
            (std::vector<post_t>{main_window(MAIN_CONNECTION_STATE, 1), logon(LOGON_SERVER_STATE, 1),
                                 logon(LOGON_CONNECTED), logon(LOGON_CONNECTED)}));
  // One message from the core server has to fill three held records: the venue id and token in
  // both login_bar_info and login_http_bar_info, and the message itself, with the venue's name, in
  // netbar_info.
  auto bar = m_data->get_as<console::login_bar_info>();
  EXPECT_EQ(bar->netbar_id(), console_test::k_netbar_id);
  EXPECT_EQ(bar->netbar_token(), console_test::k_netbar_token);
  auto http = m_data->get_as<console::login_http_bar_info>();
  EXPECT_EQ(http->netbar_id(), console_test::k_netbar_id);
  EXPECT_EQ(http->netbar_token(), console_test::k_netbar_token);
  EXPECT_EQ(m_data->get_as<core::netbar_info>()->netbar_name(), "星光网吧");
  // The last id is still 0 when venue 7 arrives, because the message with id 0 before it did not
  // count as a venue.
  EXPECT_EQ(m_log.count("last_netbarid=0,cur_netbarid=7"), 1);
}

TEST_F(console_link, the_same_venue_again_logs_off_and_on_with_the_held_account) {
  start_services();
  start_web_api();
  connect();
  send("core.netbar_info", netbar(console_test::k_netbar_id));
  ASSERT_TRUE(m_windows.pump_posts(3));
  log_on();
  // Three posts come from the connection and the venue, and three more from a successful logon.
  // Waiting for all six keeps the posts of the first logon apart from those that the repeated
  // venue sets off.
  ASSERT_TRUE(m_windows.pump_posts(6)) << posts();

  send("core.netbar_info", netbar(console_test::k_netbar_id));
  ASSERT_TRUE(m_windows.pump_posts(8)) << posts();
  // The repeated venue adds two MAIN_LOGIN_RESULT posts with value 1 and nothing else: the logon
  // window gets no second LOGON_RESULT, and the main window no second MAIN_LOAD_CACHE_PAGE.
  EXPECT_EQ(m_windows.posts(),
            (std::vector<post_t>{main_window(MAIN_CONNECTION_STATE, 1), logon(LOGON_SERVER_STATE, 1),
                                 logon(LOGON_CONNECTED), main_window(MAIN_LOGIN_RESULT, 1),
                                 logon(LOGON_RESULT, 1), main_window(MAIN_LOAD_CACHE_PAGE),
                                 main_window(MAIN_LOGIN_RESULT, 1), main_window(MAIN_LOGIN_RESULT, 1)}))
      << posts();
  const auto requests = web_api_requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].first, "/user/login/dologin");
  // The logout names the venue and the operator token but no account. In the venue token "+"
  // travels as %2b and "=" as %3d, in lower-case hex, while "/" stays as it is.
  EXPECT_EQ(requests[1],
            std::make_pair(std::string("/user/login/logout"),
                           std::string("netbar_id=7&netbar_token=NB%2btok/%3d1&operator_token=OP-7f3a&")));
  EXPECT_EQ(requests[2], requests[0]) << "the logon again sends the held account and the MD5 of its password";
  EXPECT_EQ(m_log.count("relogin..."), 1);
}

TEST_F(console_link, another_venue_is_an_account_error_without_a_logon) {
  start_services();
  start_web_api();
  std::vector<std::pair<std::string, std::string>> pushed;
  std::mutex pushed_lock;
  // The sink is set before the connection, so it sees the first venue too. The single entry
  // expected below thus shows that venue 7 pushed nothing and only the change to venue 8 did.
  m_data->set_page_value_sink([&](const std::string& key, const std::string& value) {
    std::lock_guard<std::mutex> lock(pushed_lock);
    pushed.emplace_back(key, value);
  });
  connect();
  send("core.netbar_info", netbar(console_test::k_netbar_id));
  ASSERT_TRUE(m_windows.pump_posts(3));
  send("core.netbar_info", netbar(8));
  ASSERT_TRUE(m_windows.pump_posts(4)) << posts();
  // A logon started by mistake would show up a little later, as a fifth post or as a web API
  // request; both are checked after this wait.
  m_windows.pump_for(std::chrono::milliseconds(200));
  EXPECT_EQ(m_windows.posts().back(), main_window(MAIN_ACCOUNT_ERROR));
  EXPECT_EQ(m_windows.posts().size(), 4u) << posts();
  EXPECT_TRUE(web_api_requests().empty());
  std::lock_guard<std::mutex> lock(pushed_lock);
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(pushed[0].first, "netbar_info");
  EXPECT_NE(pushed[0].second.find("\"netbar_id\":8"), std::string::npos) << pushed[0].second;
  EXPECT_EQ(m_log.count("last_netbarid=7,cur_netbarid=8"), 2) << "debug and info";
}

TEST_F(console_link, the_logon_again_runs_beside_the_session) {
  // While the web API keeps the logon again waiting (each call ends by its 3-second
  // time-outs), the session thread goes on handling what the server sends.
  start_services();
  start_web_api();
  connect();
  send("core.netbar_info", netbar(console_test::k_netbar_id));
  ASSERT_TRUE(m_windows.pump_posts(3));
  // The web API turns slow only once venue 7 is held, so the next message with id 7 is the one
  // that starts the logout and the logon. No operator has logged on in this test; the repeated
  // venue is enough.
  web_api_scenario("slow");
  send("core.netbar_info", netbar(console_test::k_netbar_id));
  Json::Value refusal;
  refusal["msg"] = console_test::base64("账号无权限");  // a bytes field
  send("failed", refusal);
  ASSERT_TRUE(m_windows.pump_posts(5)) << posts();
  // The order is the proof. The refusal was sent after the venue but is reported first, as post 3,
  // while the result of the logon again follows as post 4. Were the web calls made on the session
  // thread, the refusal would have to wait for both time-outs.
  EXPECT_EQ(m_windows.posts()[3], logon(LOGON_FAILED)) << posts();
  EXPECT_EQ(m_windows.posts()[4], main_window(MAIN_LOGIN_RESULT, 0)) << posts();
  // The logout that timed out does not stop the logon: both requests are sent and each one times
  // out, yet the main window gets a single result of 0.
  EXPECT_EQ(m_log.count("Win32 Error(12002) The request has timed out."), 2) << "logout and logon";
  EXPECT_EQ(web_api_requests().size(), 2u);
}

TEST_F(console_link, failed_from_the_core_server_is_held_for_the_logon_window) {
  start_services();
  connect();
  Json::Value refusal;
  refusal["msg"] = console_test::base64("账号无权限");  // a bytes field
  send("failed", refusal);
  ASSERT_TRUE(m_windows.pump_posts(3)) << posts();
  EXPECT_EQ(m_windows.posts()[2], logon(LOGON_FAILED));
  // The post carries no text, only the news that there is one; the window fetches the text from
  // here, already decoded from the bytes field.
  EXPECT_EQ(m_transfer->get_failed_text(), "账号无权限");
  EXPECT_EQ(m_log.count_prefix("msg: "), 1);
}

TEST_F(console_link, connecting_again_replaces_the_connection_and_its_handlers) {
  start_services();
  ASSERT_EQ(connect(), 1);
  ASSERT_EQ(connect(), 2);
  EXPECT_EQ(m_server->cmd("stats")["active"].asInt(), 1) << "the first connection is closed";
  EXPECT_EQ(m_log.count("stop connector[console connector " + m_host + " 22201]..."), 1);
  send("core.netbar_info", netbar(console_test::k_netbar_id));
  // This waits for a certain last post instead of a total, because the test does not fix how many
  // state posts the replacement of a connection makes.
  ASSERT_TRUE(m_windows.pump_until([&] {
    return !m_windows.posts().empty() && m_windows.posts().back() == logon(LOGON_CONNECTED);
  })) << posts();
  EXPECT_EQ(m_server->frames("session_type").size(), 2u);
}

TEST_F(console_link, a_logon_window_that_is_gone_misses_its_news) {
  start_services();
  start_web_api();
  connect();
  send("core.netbar_info", netbar(console_test::k_netbar_id));
  ASSERT_TRUE(m_windows.pump_posts(3));
  m_windows.close_logon();
  const std::string gbk_password = to_gbk_text(console_test::k_password);
  // The account and the password are passed as GBK bytes, and the MD5 is taken over those same
  // bytes, not over the UTF-8 text.
  m_transfer->login(to_gbk_text(console_test::k_account), md5_hex_string(gbk_password), gbk_password);
  ASSERT_TRUE(m_windows.pump_posts(5)) << posts();
  m_windows.pump_for(std::chrono::milliseconds(200));
  // A logon with both windows open ends at six posts. Here it ends at five: LOGON_RESULT is
  // missing, while the main window still gets its result and its MAIN_LOAD_CACHE_PAGE in the usual
  // order.
  EXPECT_EQ(m_windows.posts(),
            (std::vector<post_t>{main_window(MAIN_CONNECTION_STATE, 1), logon(LOGON_SERVER_STATE, 1),
                                 logon(LOGON_CONNECTED), main_window(MAIN_LOGIN_RESULT, 1),
                                 main_window(MAIN_LOAD_CACHE_PAGE)}))
      << posts();
}

TEST_F(console_link, the_host_kept_after_a_logon_is_the_connected_one) {
  // Remembered from an earlier day: another server.
  {
    // This has to be saved before the services start, since they read the remembered logon then;
    // the check after start_services relies on it.
    data_t earlier(m_log.fn());
    earlier.init();
    ASSERT_TRUE(earlier.save("10.9.9.9", "old", ""));
  }
  start_services();
  EXPECT_EQ(m_data->get_main_ser_ip(), "10.9.9.9");
  connect();
  // The relogon window reloads the remembered logon before it shows; the connection stays.
  m_data->load();
  EXPECT_EQ(m_data->get_main_ser_ip(), m_host);
  EXPECT_EQ(m_transfer->get_url(k_url_web_base), "http://" + m_host + ":");
  // A save with the address the operator typed meanwhile keeps the connected one too.
  ASSERT_TRUE(m_data->save("10.1.1.1", "op", "pw"));
  EXPECT_EQ(m_data->get_main_ser_ip(), m_host);
  {
    // A fresh data_t has only the file to go by, so it shows what was really written and not what
    // m_data holds in memory.
    data_t on_disk(m_log.fn());
    on_disk.init();
    EXPECT_EQ(on_disk.get_main_ser_ip(), m_host);
  }
  ASSERT_TRUE(m_transfer->finish_logon(true, "op", "pw"));
  EXPECT_EQ(read_ini_value("config/config.ini", "config", "serverip", ""), m_host);
  data_t later(m_log.fn());
  later.init();
  EXPECT_EQ(later.get_main_ser_ip(), m_host);
  EXPECT_EQ(later.get_user(), "op");
  EXPECT_EQ(later.get_pwd(), "pw");

  // Without the remember box nothing is remembered, but serverip is written.
  std::filesystem::remove_all(console_test::program_dir() + "config");
  ASSERT_TRUE(m_transfer->finish_logon(false, "op", "pw"));
  EXPECT_EQ(read_ini_value("config/config.ini", "config", "serverip", ""), m_host);
  EXPECT_FALSE(std::filesystem::exists(m_data->user_file_path()));
}

// The web-API logon and logout against the stand-in web API, which checks the venue, the
// account and the MD5 of the password with its own code.
#include "common.pb.h"
#include "console.pb.h"
#include "console/core/constants.h"
#include "console/core/data_transfer_impl.h"
#include "console_e2e.h"
#include "framework/translate/md5.h"
#include "framework/util/util.h"

using console_test::post_t;
using namespace tovik;

namespace {

class web_logon : public console_test::console_e2e {
 protected:
  // Connected, with the venue known.
  void prepare() {
    start_services();
    start_web_api();
    connect();
    send("core.netbar_info", netbar(console_test::k_netbar_id));
    ASSERT_TRUE(m_windows.pump_posts(3)) << posts();
  }
  // n must not exceed the number of posts so far, or the range would start past the end; the tests
  // pump for a larger total first. prepare() leaves three posts, so posts_after(3) is what the
  // logon itself caused.
  std::vector<post_t> posts_after(std::size_t n) const {
    return std::vector<post_t>(m_windows.posts().begin() + static_cast<long>(n), m_windows.posts().end());
  }
};

post_t logon(unsigned code, long value = 0) {
  return {"logon", WM_LOGON_NOTIFY, code, value};
}
post_t main_window(unsigned code, long value = 0) {
  return {"main", WM_MAIN_COMMAND, code, value};
}

}  // namespace

TEST_F(web_logon, the_logon_query_arrives_byte_for_byte_and_its_token_is_kept) {
  prepare();
  log_on();
  ASSERT_TRUE(m_windows.pump_posts(6)) << posts();
  EXPECT_EQ(posts_after(3), (std::vector<post_t>{main_window(MAIN_LOGIN_RESULT, 1), logon(LOGON_RESULT, 1),
                                                 main_window(MAIN_LOAD_CACHE_PAGE)}));

  const Json::Value entries = web_api_entries();
  ASSERT_EQ(entries.size(), 1u);
  const Json::Value& request = entries[0];
  EXPECT_EQ(request["method"].asString(), "GET");
  EXPECT_EQ(request["path"].asString(), "/user/login/dologin");
  // The account in GBK bytes, the password as the MD5 of its GBK bytes.
  EXPECT_EQ(request["query"].asString(),
            "netbar_id=7&netbar_token=NB%2btok/%3d1&username=%ca%d5%d2%f8%d4%b1&password=" +
                md5_hex_string("pa\"ss w0rd") + "&");
  EXPECT_EQ(request["body"].asString(), "");
  bool header = false;
  for (const Json::Value& h : request["headers"])
    header = header ||
             (h[0].asString() == "Content-type" && h[1].asString() == "application/x-www-form-urlencoded");
  EXPECT_TRUE(header) << request["headers"];

  EXPECT_EQ(m_data->get_as<console::login_http_bar_info>()->operator_token(), console_test::k_operator_token);
  EXPECT_EQ(m_data->get_user(), to_gbk_text(console_test::k_account));
  EXPECT_EQ(m_data->get_pwd(), console_test::k_password);
  // After the logon the account and password are held by m_data, as get_user() and get_pwd() show,
  // and must not remain in this record.
  auto held = m_data->get_as<console::login_bar_info>();
  EXPECT_FALSE(held->has_username());
  EXPECT_FALSE(held->has_password());
  // The log must show that a token came without showing the token itself.
  EXPECT_EQ(m_log.count(to_gbk_text("登录成功：") + "operator_token: \"***\""), 1);
  EXPECT_EQ(m_log.count(to_gbk_text("登录成功{员工帐号：收银员|网吧信息：星光网吧|操作员姓名:张三}")), 1);
}

TEST_F(web_logon, a_refusal_or_a_silent_web_api_reports_failure_once) {
  prepare();
  log_on();
  ASSERT_TRUE(m_windows.pump_posts(6));

  log_on("wrong");
  ASSERT_TRUE(m_windows.pump_posts(7)) << posts();
  m_windows.pump_for(std::chrono::milliseconds(200));
  // A refusal adds one post, to the logon window alone; the main window is not told about it.
  EXPECT_EQ(posts_after(6), std::vector<post_t>{logon(LOGON_RESULT, 0)});
  EXPECT_EQ(m_transfer->get_failed_text(), "用户名或密码错误");
  EXPECT_EQ(m_data->get_pwd(), console_test::k_password) << "a refusal changes nothing held";

  // The web API does not answer within the time-outs.
  web_api_scenario("slow");
  log_on();
  ASSERT_TRUE(m_windows.pump_posts(8)) << posts();
  // A time-out reaches the logon window with the same code and value as a refusal.
  EXPECT_EQ(m_windows.posts()[7], logon(LOGON_RESULT, 0));
  EXPECT_EQ(m_log.count("Win32 Error(12002) The request has timed out."), 1);

  // The logout still carries the token of the last successful logon.
  web_api_scenario("check");
  EXPECT_TRUE(m_transfer->get_impl().logout());
  const auto requests = web_api_requests();
  // Failed logons count as well: the good logon, the refused one and the one that timed out are
  // requests 0 to 2, so the logout is request 3. Its token comes from request 0, which shows that
  // neither failure cleared it.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[3],
            std::make_pair(std::string("/user/login/logout"),
                           std::string("netbar_id=7&netbar_token=NB%2btok/%3d1&operator_token=OP-7f3a&")));
  EXPECT_EQ(m_log.count_prefix(to_gbk_text("发送退出请求：")), 1);
  EXPECT_EQ(m_log.count(to_gbk_text("退出登录{员工帐号：收银员|网吧信息：星光网吧|操作员姓名:张三}")), 1);
}

TEST_F(web_logon, logout_and_logon_fail_without_the_web_api) {
  prepare();
  // A token the web API never handed out is refused.
  EXPECT_FALSE(m_transfer->get_impl().logout());
  // From here on nothing listens at the web API's address, so calls fail on connecting instead of
  // being refused by an answer.
  m_web_api.reset();
  EXPECT_FALSE(m_transfer->get_impl().logout());
  log_on();
  EXPECT_EQ(m_windows.posts().back(), logon(LOGON_RESULT, 0));
  // The first logout of this test is not among the two, because the web API was still there to
  // answer it.
  EXPECT_EQ(m_log.count_prefix("Win32 Error(12029)"), 2) << "logout and logon, nobody listening";
}

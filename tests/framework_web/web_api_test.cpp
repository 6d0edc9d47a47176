// The logon and logout queries as the web API stand-in receives them, and its answers
// through the HTTP client and the reply parser.

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <memory>

#include "common.pb.h"
#include "console.pb.h"
#include "framework/http/client.h"
#include "framework/translate/http_param_translator.h"
#include "framework/translate/json_translator.h"
#include "framework/translate/md5.h"
#include "standin.h"

namespace {

std::vector<std::string> captured;
// The list is not emptied here, so the query and reply translators of one test can log into it
// together.
logger::log_fn_t capture() {
  return [](logger::level_t, const std::string& text) { captured.push_back(text); };
}

// The logon and logout against the web API stand-in: what it receives, and what its answers
// become.
class web_api : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = std::make_unique<testbed::temp_dir_t>();
    m_record = m_dir->path() + "/requests.jsonl";
    m_scenario = m_dir->path() + "/scenario";
    m_api = std::make_unique<testbed::standin_t>(
        "web_api.py", std::vector<std::string>{"--record", m_record, "--scenario-file", m_scenario, "--delay",
                                               "3", "--token", "OP-7f3a"});
  }

  // Opening with 'w' replaces the previous name. Path and name are pasted between single quotes
  // into Python source, so neither may contain a quote or a backslash.
  void scenario(const std::string& name) {
    testbed::run_python("open('" + m_scenario + "', 'w').write('" + name + "')\n");
  }

  // GET url with the logon's header and time-outs; the body, or the error's text.
  std::string get(const std::string& url, int timeout_ms = 3000) {
    try {
      http::client_t client(testbed::widen(url), 0);
      // The one value serves for all four time-outs of the session.
      client.session_handle().set_timeouts(timeout_ms, timeout_ms, timeout_ms, timeout_ms);
      const std::vector<char> body =
          client.request({{L"Content-type", L"application/x-www-form-urlencoded"}}, std::string());
      return std::string(body.begin(), body.end());
    } catch (const std::exception& e) {
      return std::string("error: ") + e.what();
    }
  }

  // The "query" of each recorded request.
  std::vector<std::string> recorded_queries() {
    std::vector<std::string> queries;
    for (const auto& line : testbed::read_lines(m_record)) {
      rapidjson::Document entry;
      entry.Parse(line.c_str());
      EXPECT_TRUE(entry.IsObject() && entry.HasMember("query")) << line;
      // EXPECT does not leave the function, and ASSERT could not be used in one that returns a
      // value, so the member is tested again before it is read.
      if (entry.IsObject() && entry.HasMember("query")) queries.push_back(entry["query"].GetString());
    }
    return queries;
  }

  // Both addresses end in the question mark, so a query text can be appended directly.
  std::string logon_url() { return m_api->base_url() + "/user/login/dologin?"; }
  std::string logout_url() { return m_api->base_url() + "/user/login/logout?"; }

  std::unique_ptr<testbed::temp_dir_t> m_dir;
  std::string m_record;
  std::string m_scenario;
  // Declared last and therefore destroyed first: the server is stopped before m_dir removes the
  // folder with the files it uses.
  std::unique_ptr<testbed::standin_t> m_api;
};

TEST_F(web_api, logon_and_logout_queries_arrive_byte_for_byte) {
  http_param_translator_t query(capture());
  json_translator_t replies(capture());

  console::login_bar_info info;
  info.set_netbar_id(7);
  info.set_netbar_token("NB+tok/=1");
  info.set_username("收银员 01");  // UTF-8 here; the console sends GBK bytes, escaped alike
  info.set_password(md5_hex_string("secret"));
  const std::string logon_query = query.to_query(info);
  // In the token + and = are escaped while / stays. The three Chinese characters are nine UTF-8
  // bytes, hence nine %xx groups, and the blank after them is %20.
  const std::string expected_logon =
      "netbar_id=7&netbar_token=NB%2btok/%3d1&username=%e6%94%b6%e9%93%b6%e5%91%98%2001&"
      "password=5eb65d433a752f20d1da4eb86c784c8a&";
  EXPECT_EQ(logon_query, expected_logon);

  const auto ack = replies.parse_reply(get(logon_url() + logon_query), "console.console_login_ack");
  // The type must be confirmed before the static_cast below, which checks nothing itself, so a
  // mismatch ends the test.
  ASSERT_EQ(ack->GetDescriptor(), console::console_login_ack::descriptor()) << ack->ShortDebugString();
  const auto token = static_cast<const console::console_login_ack&>(*ack).operator_token();
  EXPECT_EQ(token, "OP-7f3a");

  console::login_http_bar_info held;
  held.set_netbar_id(7);
  held.set_netbar_token("NB+tok/=1");
  // The token from the logon's answer goes back in the logout, so the second request depends on
  // the first having been parsed.
  held.set_operator_token(token);
  const std::string logout_query = query.to_query(held);
  EXPECT_EQ(logout_query, "netbar_id=7&netbar_token=NB%2btok/%3d1&operator_token=OP-7f3a&");
  const auto bye = replies.parse_reply(get(logout_url() + logout_query), "console.operator_logout");
  EXPECT_EQ(bye->GetDescriptor(), console::operator_logout::descriptor()) << bye->ShortDebugString();

  // Comparing the recorded text with the built one shows that nothing on the way escaped or
  // unescaped it again; the count rules out repeated requests.
  const std::vector<std::string> queries = recorded_queries();
  ASSERT_EQ(queries.size(), 2u);
  EXPECT_EQ(queries[0], expected_logon);
  EXPECT_EQ(queries[1], logout_query);
  EXPECT_TRUE(captured.empty());
}

TEST_F(web_api, each_answer_of_the_web_api_reaches_the_caller) {
  const std::string url = logon_url() + "netbar_id=1&netbar_token=t&username=u&password=p&";
  // Reduces an exchange to one comparable text: "error: " when the request threw, "failed: " with
  // the message when the reply was parsed into a failed, and "ack: " with the token otherwise.
  // Logging is discarded, since some of the cases fail on purpose.
  auto answer = [&](int timeout_ms = 3000) {
    json_translator_t replies([](logger::level_t, const std::string&) {});
    const std::string reply = get(url, timeout_ms);
    if (reply.rfind("error: ", 0) == 0) return reply;
    const auto message = replies.parse_reply(reply, "console.console_login_ack");
    if (message->GetDescriptor() == failed::descriptor())
      return "failed: " + static_cast<const failed&>(*message).msg();
    return "ack: " + static_cast<const console::console_login_ack&>(*message).operator_token();
  };
  const struct {
    std::string scenario;
    std::string outcome;
  } cases[] = {
      {"success", "ack: OP-7f3a"},
      {"refuse", "failed: 用户名或密码错误"},
      {"not_found", "error: 404 Not Found"},
      {"teapot", "error: "},
      {"malformed", "failed: parse json error"},
      {"no_msg", "failed: not found msg field"},
  };
  // One server process serves all the cases, so switching the answer rests on the scenario file
  // alone. For teapot the exception's text is empty, which leaves the bare prefix.
  for (const auto& c : cases) {
    scenario(c.scenario);
    EXPECT_EQ(answer(), c.outcome) << c.scenario;
  }
  scenario("slow");  // answers after 3 s
  // One second is well short of the server's delay; the default of 3000 ms would equal it and
  // leave the outcome to chance.
  EXPECT_EQ(answer(1000), "error: Win32 Error(12002) The request has timed out.");
}

// The venue web server stand-in: site files on both ports, the query string ignored, nothing
// outside its root.
TEST(venue_web, serves_the_site_on_both_ports) {
  // The 2 makes the constructor wait for both listening lines; index 0 is then the port printed
  // first and index 1 the receipt port.
  testbed::standin_t venue("venue_web.py", {"--receipt-port", "0"}, 2);
  auto get = [](const std::string& url) {
    try {
      http::client_t client(testbed::widen(url), 0);
      const std::vector<char> body = client.request({}, "");
      return std::string(body.begin(), body.end());
    } catch (const std::exception& e) {
      return std::string("error: ") + e.what();
    }
  };
  EXPECT_NE(
      get(venue.base_url() + "/html/console/dist/blank.html?random=1700000000").find("<title>blank</title>"),
      std::string::npos);
  EXPECT_NE(get(venue.base_url(false, 1) + "/html/console/html/print.html").find("<title>receipt</title>"),
            std::string::npos);
  EXPECT_EQ(get(venue.base_url() + "/console/missing.xml?random=1"), "error: 404 Not Found");
  // %2e is an escaped dot, so the path decodes to /../../CMakeLists.txt, which climbs above the
  // root and gets 403 instead of the 404 of a missing file.
  EXPECT_EQ(get(venue.base_url() + "/%2e%2e/%2e%2e/CMakeLists.txt"), "error: 403 Forbidden");
}

}  // namespace

// The page model: the centre address, the store, what it posts to the main window and
// announces on a connect, and the page pushes, which never carry a password.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "centerlink/center.h"
#include "centerlink/context.h"
#include "common.pb.h"
#include "core.pb.h"
#include "support.h"

namespace {

using hubrello_test::lines_t;
using hubrello_test::window_recorder_t;
using tovik::center_t;

// Every test runs between two platform resets, so windows and posted messages of one test can't
// reach the next. The test's own thread becomes the UI thread after the first reset, before any
// window is made.
struct PageModel : ::testing::Test {
  void SetUp() override {
    tovik::platform::reset();
    tovik::platform::attach_ui_thread();
  }
  void TearDown() override { tovik::platform::reset(); }
};

TEST_F(PageModel, CenterUrlIsBuiltFromHostPortAndTheFirstPage) {
  struct row_t {
    const char* name;
    bool set;
    std::string host, port;
    center_t::page_table_t pages;
    std::string url;
  };
  const std::string page = "/html/console/html/message.html";
  const row_t rows[] = {
      {"before any server info", false, "", "", {{1, page}}, "http://:" + page},
      {"empty port", true, "10.0.0.5", "", {{1, page}}, "http://10.0.0.5:" + page},
      {"host and port", true, "10.0.0.5", "8080", {{1, page}}, "http://10.0.0.5:8080" + page},
      {"glimmet's table",
       true,
       "10.0.0.5",
       "80",
       {{1, "/html/message/index.html"}},
       "http://10.0.0.5:80/html/message/index.html"},
      {"no page of key 1", true, "h", "1", {{2, page}}, "http://h:1"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    lines_t log;
    center_t center(log.fn(), hubrello_session, row.pages);
    // Rows with `set` false skip this call, which tests the state before any server info rather
    // than a server set to empty strings.
    if (row.set) center.set_server(row.host, row.port);
    EXPECT_EQ(center.center_url(), row.url);
    // Counted after the single center_url() call above; the expected count of one relies on the
    // address being asked for just once per row.
    EXPECT_EQ(log.count("center url[" + row.url + "]"), 1u);
  }
}

TEST_F(PageModel, StoreKeepsTheLastMessageOfEachType) {
  center_t center(nullptr);
  auto first = std::make_shared<core::netbar_login>();
  first->set_name("first");
  auto second = std::make_shared<core::netbar_login>();
  second->set_name("second");
  auto info = std::make_shared<core::http_svr_info>();
  // `info` goes in between the two logins to show that replacing one type leaves the other alone.
  // The null message must be accepted and displace nothing. The checks compare pointers, so the
  // store has to hand back the same object, not an equal copy.
  center.store_message(first);
  center.store_message(info);
  center.store_message(second);
  center.store_message(nullptr);
  EXPECT_EQ(center.stored_message("core.netbar_login"), second);
  EXPECT_EQ(center.stored_message("core.http_svr_info"), info);
  EXPECT_EQ(center.stored_message("netbar_login"), nullptr) << "keyed by the full type name";
}

TEST_F(PageModel, ConnectionStateIsPostedAndEveryConnectAnnouncesTheSessionType) {
  struct row_t {
    remote_session_type session;
    // The serialized session_type in hex: 08 is the protobuf tag of field 1 as a varint, and the
    // next byte is the session's value, 0x10 (16) or 0x12 (18).
    std::string body_hex;
  };
  for (const row_t& row : {row_t{hubrello_session, "0810"}, row_t{glimmet_session, "0812"}}) {
    SCOPED_TRACE(row.body_hex);
    window_recorder_t window;
    center_t center(nullptr, row.session);
    center.set_main_window(window.id());
    center.set_connected(true);  // no sender yet: posted, nothing sent

    std::vector<std::string> sent;
    center.set_sender([&](const center_t::message_ptr& m) {
      EXPECT_EQ(m->GetTypeName(), "session_type");
      std::string body = m->SerializePartialAsString();
      static const char* digits = "0123456789abcdef";
      std::string hex;
      // `unsigned char` keeps the table index within 0 to 15 for bytes above 0x7f; 0x12 gives "1"
      // and "2".
      for (unsigned char c : body) hex += {digits[c >> 4], digits[c & 15]};
      sent.push_back(hex);
    });
    center.set_connected(false);
    center.set_connected(true);
    center.set_web_port("8080");
    // The port message is posted last, so once it has arrived the three connection states before
    // it can be compared as a whole list.
    ASSERT_TRUE(window.wait_for(tovik::WM_HTTP_PORT_READY));
    EXPECT_EQ(window.of(tovik::WM_CORE_CONNECTION), (std::vector<tovik::platform::wparam_t>{1, 0, 1}));
    EXPECT_EQ(sent, std::vector<std::string>{row.body_hex}) << "announced on the connect only";
    EXPECT_EQ(center.web_port(), "8080");
  }
}

TEST_F(PageModel, PagePushesCarryTheTypeNameAndJsonButNeverThePassword) {
  std::vector<std::pair<std::string, std::string>> calls, stored;
  tovik::page_calls_t page;
  page.call_by_cpp = [&](const std::string& type, const std::string& json) {
    calls.emplace_back(type, json);
  };
  page.set_local_storage = [&](const std::string& key, const std::string& value) {
    stored.emplace_back(key, value);
  };
  lines_t log;
  auto [call, storage] = tovik::make_page_pushes(page, log.fn());

  auto login = std::make_shared<core::netbar_login>();
  login->set_name("front desk");
  login->set_password("S3cret-pw");
  login->set_version("2.1");
  call(login);
  storage(login);
  // These assertions guard the indexing of calls[0] and stored[0] below.
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(stored.size(), 1u);
  for (const auto& [type, json] : {calls[0], stored[0]}) {
    EXPECT_EQ(type, "core.netbar_login");
    // The password key stays in the JSON with an empty value, so the page sees the same fields as
    // in the message.
    EXPECT_EQ(json, R"({"name":"front desk", "password":"", "version":"2.1"})");
  }
  // Blanking must happen on a copy, because the caller's message is shared and its password is
  // still needed.
  EXPECT_EQ(login->password(), "S3cret-pw") << "the stored message is untouched";
  for (const auto& line : log.all()) EXPECT_EQ(line.text.find("S3cret-pw"), std::string::npos) << line.text;

  auto info = std::make_shared<core::http_svr_info>();
  info->set_port("80");
  call(info);
  EXPECT_EQ(calls.back(), (std::pair<std::string, std::string>("core.http_svr_info", R"({"port":"80"})")));
}

}  // namespace

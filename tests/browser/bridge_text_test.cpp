// Pure parts of the browser layer: script literals, origins, credential masking, window
// operation requests and replies, and the registries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/script.h"
#include "browser/tables.h"
#include "browser/window_ops.h"

namespace cef = tovik::cef;

TEST(ScriptLiteral, EveryLineTerminatorAndQuoteIsEscaped) {
  struct {
    std::string in, out;
  } cases[] = {
      {"plain text", "plain text"},
      {"it's", "it\\'s"},
      {"a\\b", "a\\\\b"},
      {"\\'", "\\\\\\'"},
      {"l1\nl2\r", "l1\\nl2\\r"},
      {"x\xE2\x80\xA8y\xE2\x80\xA9z", "x\\u2028y\\u2029z"},
      {"\xE2\x80\xA2 bullet", "\xE2\x80\xA2 bullet"},  // other characters stay
      {"</script>\"", "</script>\""},
      {std::string("nul\0tab\t", 8), "nul\\x00tab\\x09"},
      {"\xE2\x80", "\xE2\x80"},  // a cut sequence at the end is copied as it is
  };
  for (const auto& c : cases) EXPECT_EQ(cef::js_escape(c.in), c.out) << c.in;
  EXPECT_EQ(cef::build_call_script("set_localStorage", {"k'", "v\n"}), "set_localStorage('k\\'','v\\n')");
  EXPECT_EQ(cef::build_call_script("f", {}), "f()");
}

TEST(UrlOrigin, SchemeHostAndExplicitPortOnly) {
  struct {
    const char* url;
    const char* origin;
  } cases[] = {
      {"http://127.0.0.1:8080/html/console/dist/index.html#/", "http://127.0.0.1:8080"},
      {"HTTP://Example.COM/x", "http://example.com"},
      {"http://example.com:80/", "http://example.com"},
      {"https://example.com:443?q", "https://example.com"},
      {"https://example.com:8443", "https://example.com:8443"},
      {"http://user:pw@host:81/", "http://host:81"},
      {"http://[::1]:9000/a", "http://[::1]:9000"},
      {"http://host:8x/", ""},
      {"about:blank", ""},
      {"data:text/html,<b>x</b>", ""},
      {"file:///etc/passwd", ""},
      {"http:///nohost", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cef::url_origin(c.url), c.origin) << c.url;
}

TEST(CredentialMask, ValuesOfCredentialMembersNeverShow) {
  struct {
    std::string in, out;
  } cases[] = {
      {R"({"user":"op","password":"s3cr\"et","id":1})", R"({"user":"op","password":"***","id":1})"},
      {R"({"operator_token":"abc","netbar_token": "def"})",
       R"({"operator_token":"***","netbar_token": "***"})"},
      {R"({"opt_pwd":12345})", R"({"opt_pwd":"***"})"},
      {"set_localStorage('login_http_bar_info','{\"operator_token\":\"t0k\"}')",
       "set_localStorage('login_http_bar_info','{\"operator_token\":\"***\"}')"},
      {"set_localStorage('token','t0k')", "set_localStorage('token','***')"},
      {"netbar_id=1&netbar_token=xyz&password=md5", "netbar_id=1&netbar_token=***&password=***"},
      {R"({"name":"pwd is a word","n":2})", R"({"name":"pwd is a word","n":2})"},
      {R"({"Password" : "a b", "x":{"token":{"v":1}}})", R"({"Password" : "***", "x":{"token":{"v":1}}})"},
      {R"({"password":"unterminated)", R"({"password":"***)"},
      {"password=abc def", "password=*** def"},
  };
  for (const auto& c : cases) EXPECT_EQ(cef::mask_credentials(c.in), c.out) << c.in;
}

TEST(LogText, DataAddressesAndLongTextsAreCut) {
  std::string data = "data:text/html," + std::string(400, 'a');
  EXPECT_EQ(cef::log_url(data).size(), 260u);
  std::string other = "http://h/" + std::string(400, 'a');
  EXPECT_EQ(cef::log_url(other), other);
  EXPECT_EQ(cef::shorten("abcdef", 3), "abc...");
  EXPECT_EQ(cef::shorten("abc", 3), "abc");
}

namespace {

// Records what the operations asked of the windows.
struct fake_host_t : cef::window_ops_host_t {
  std::vector<std::string> calls;
  bool move_ok = true, osr_known = false, name_taken = false;
  tovik::platform::window_id_t created = 0;
  void show_window(tovik::platform::window_id_t w) override { calls.push_back("show " + std::to_string(w)); }
  void hide_window(tovik::platform::window_id_t w) override { calls.push_back("hide " + std::to_string(w)); }
  bool move_window(tovik::platform::window_id_t, int x, int y, int w, int h) override {
    calls.push_back("move " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," +
                    std::to_string(h));
    return move_ok;
  }
  void notify_resized(const std::string& name) override { calls.push_back("resized " + name); }
  bool set_drag_zone(tovik::platform::window_id_t, int l, int t, int r, int b) override {
    calls.push_back("zone " + std::to_string(l) + "," + std::to_string(t) + "," + std::to_string(r) + "," +
                    std::to_string(b));
    return osr_known;
  }
  bool browser_name_taken(const std::string&) override { return name_taken; }
  tovik::platform::window_id_t create_osr_window(int l, int t, int r, int b, const std::string& name,
                                                 const std::string& url) override {
    calls.push_back("create " + std::to_string(l) + "," + std::to_string(t) + "," + std::to_string(r) + "," +
                    std::to_string(b) + " " + name + " " + url);
    return created;
  }
  bool is_osr_window(tovik::platform::window_id_t) override { return osr_known; }
  void close_browser(const std::string& name) override { calls.push_back("close " + name); }
  void destroy_window(tovik::platform::window_id_t w) override {
    calls.push_back("destroy " + std::to_string(w));
  }
};

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += (s.empty() ? "" : "|") + x;
  return s;
}

}  // namespace

TEST(WindowOps, RequestsAreCheckedAndAnsweredAsJson) {
  const std::string ok = R"({"ret":true,"msg":"[ui_int]"})";
  struct {
    const char* request;
    tovik::platform::window_id_t root;
    std::string reply;
    std::string calls;
  } cases[] = {
      {R"({"op":"show"})", 7, ok, "show 7"},
      {R"({"op":"hide"})", 7, ok, "hide 7"},
      {R"({"op":"show"})", 0, R"({"ret":false,"msg":"[ui_int]win_h is null"})", ""},
      {R"({"op":"resize"})", 7, R"({"ret":false,"msg":"[ui_int]failed"})", ""},
      {R"({"op":"set_rect","param":{"x":10,"y":20,"w":300,"h":200}})", 7, ok,
       "move 10,20,300,200|resized view"},
      {R"({"op":"set_rect","param":{"x":-10,"y":-20,"w":1,"h":1}})", 7, ok, "move -10,-20,1,1|resized view"},
      // Non-positive sizes are refused before anything moves.
      {R"({"op":"set_rect","param":{"x":10,"y":20,"w":300,"h":-5}})", 7,
       R"({"ret":false,"msg":"[ui_int]move wind faile"})", ""},
      {R"({"op":"set_rect","param":{"x":10,"y":20,"w":0,"h":5}})", 7,
       R"({"ret":false,"msg":"[ui_int]move wind faile"})", ""},
      {R"({"op":"set_rect","param":{"x":10,"y":20,"w":-5,"h":5}})", 7,
       R"({"ret":false,"msg":"[ui_int]LargestInt out of UInt range"})", ""},
      {R"({"op":"set_rect","param":{"x":"ten"}})", 7,
       R"({"ret":false,"msg":"[ui_int]Value is not convertible to Int."})", ""},
      {R"({"op":"set_drage_zone","param":{"x":1,"y":2,"w":3,"h":4}})", 7,
       R"({"ret":false,"msg":"[ui_int]win_h not found"})", "zone 1,2,4,6"},
      {R"({"op":"browser_create","param":{"x":1,"y":2,"w":30,"h":40,"name":"pop","url":"http://h/p"}})", 7,
       R"({"ret":false,"msg":"[ui_int]browser_create failed"})", "create 1,2,31,42 pop http://h/p"},
      // Only windows that browser_create made are closed by their page.
      {R"({"op":"browser_close"})", 7, R"({"ret":false,"msg":"[ui_int]win_h not found"})", ""},
      {"not json", 7, R"({"ret":false,"msg":"[ui_int]failed"})", ""},
      {R"(["op","show"])", 7, R"({"ret":false,"msg":"[ui_int]failed"})", ""},
      {R"("show")", 7, R"({"ret":false,"msg":"[ui_int]failed"})", ""},
      {R"({"op":"show","param":5})", 7, R"({"ret":false,"msg":"[ui_int]failed"})", ""},
  };
  for (const auto& c : cases) {
    fake_host_t host;
    EXPECT_EQ(cef::window_ops(host, c.root, "view", c.request), c.reply) << c.request;
    EXPECT_EQ(joined(host.calls), c.calls) << c.request;
  }
}

TEST(WindowOps, OffScreenWindowsAndTakenNames) {
  fake_host_t host;
  host.osr_known = true;
  host.created = 9;
  const std::string ok = R"({"ret":true,"msg":"[ui_int]"})";
  EXPECT_EQ(cef::window_ops(host, 7, "pop", R"({"op":"set_drage_zone","param":{"x":1,"y":2,"w":3,"h":4}})"),
            ok);
  EXPECT_EQ(cef::window_ops(host, 7, "pop", R"({"op":"browser_create","param":{"name":"b2","url":"u"}})"),
            ok);
  EXPECT_EQ(cef::window_ops(host, 7, "pop", R"({"op":"browser_close"})"), ok);
  EXPECT_EQ(joined(host.calls), "zone 1,2,4,6|create 0,0,0,0 b2 u|close pop|destroy 7");

  fake_host_t taken;
  taken.name_taken = true;
  taken.created = 9;
  EXPECT_EQ(cef::window_ops(taken, 7, "pop", R"({"op":"browser_create","param":{"name":"main_view"}})"),
            R"({"ret":false,"msg":"[ui_int]browser_create failed"})");
  EXPECT_TRUE(taken.calls.empty());
}

TEST(WindowOps, ReplyMessagesAreEscaped) {
  EXPECT_EQ((cef::ui_int_result_t{false, "a\"b\\c\n"}).to_json(),
            R"({"ret":false,"msg":"[ui_int]a\"b\\c\n"})");
}

TEST(BrowserTable, NamesFollowTheirBrowsers) {
  cef::basic_browser_table_t<int> table;
  auto a = std::make_shared<int>(1), b = std::make_shared<int>(2);
  table.add("main_view", a);
  table.add("hide_view", a);
  EXPECT_EQ(table.find_name(a), "main_view");  // the last name in ascending order
  EXPECT_EQ(table.find_name(b), "");
  EXPECT_FALSE(table.try_add("main_view", b));  // held by another live browser
  EXPECT_TRUE(table.try_add("main_view", a));   // the holder itself may repeat it
  EXPECT_TRUE(table.try_add("pop", b));
  EXPECT_EQ(table.find("main_view"), a);
  table.add("main_view", b);  // the host's naming replaces
  EXPECT_EQ(table.find("main_view"), b);
  table.remove_browser(b);
  EXPECT_EQ(table.find("main_view"), nullptr);
  EXPECT_EQ(table.find("pop"), nullptr);
  EXPECT_TRUE(table.contains(a));
  EXPECT_FALSE(table.contains(b));
  table.remove("absent");
  EXPECT_EQ(table.size(), 1u);
}

TEST(FunctionTables, RegisteredFunctionsAreFoundAndReplaced) {
  cef::cpp_function_table_t functions;
  cef::page_function_t fn;
  EXPECT_FALSE(functions.find("f", fn));
  functions.set("f", [](const std::string& p) { return "1" + p; });
  functions.set("f", [](const std::string& p) { return "2" + p; });
  ASSERT_TRUE(functions.find("f", fn));
  EXPECT_EQ(fn("x"), "2x");

  cef::visit_callback_table_t visits;
  std::string got;
  EXPECT_FALSE(visits.call("v", "t"));
  // A callback may use its own table.
  visits.set("v", [&](const std::string& t) {
    got = t;
    visits.set("w", nullptr);
  });
  EXPECT_TRUE(visits.call("v", "text"));
  EXPECT_EQ(got, "text");
  EXPECT_FALSE(visits.call("w", "t"));
}

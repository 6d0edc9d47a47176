// The browser layer's decisions without a toolkit or a display: window-operation requests,
// the registries, page-call routing and answers, navigation, keys, DOM visits, downloads,
// loads, the web-server allow-list and the log lines.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "browser/policy.h"
#include "browser/tables.h"
#include "browser/window_ops.h"

namespace cef = tovik::cef;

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
  void close_browser(tovik::platform::window_id_t w, const std::string& name) override {
    calls.push_back("close " + std::to_string(w) + " " + name);
  }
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
  EXPECT_EQ(joined(host.calls), "zone 1,2,4,6|create 0,0,0,0 b2 u|close 7 pop|destroy 7");

  fake_host_t taken;
  taken.name_taken = true;
  taken.created = 9;
  EXPECT_EQ(cef::window_ops(taken, 7, "pop", R"({"op":"browser_create","param":{"name":"main_view"}})"),
            R"({"ret":false,"msg":"[ui_int]browser_create failed"})");
  EXPECT_TRUE(taken.calls.empty());
}

TEST(WindowOps, FarEdgesStayWithinInt) {
  fake_host_t host;
  host.osr_known = true;
  const std::string big = std::to_string(4294967295u);
  cef::window_ops(
      host, 7, "pop",
      R"({"op":"set_drage_zone","param":{"x":2147483600,"y":-2147483648,"w":)" + big + R"(,"h":100}})");
  cef::window_ops(host, 7, "pop",
                  R"({"op":"browser_create","param":{"x":-5,"y":2147483647,"w":)" + big +
                      R"(,"h":1,"name":"n","url":"u"}})");
  EXPECT_EQ(joined(host.calls),
            "zone 2147483600,-2147483648,2147483647,-2147483548|"
            "create -5,2147483647,2147483647,2147483647 n u");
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

namespace {

TEST(PageCalls, ReservedNamesRouteAndEverythingElseIsANativeFunction) {
  EXPECT_EQ(cef::route_page_call("RegisterBrowser"), cef::page_call_route_t::register_browser);
  EXPECT_EQ(cef::route_page_call("UIInt"), cef::page_call_route_t::window_operation);
  for (const char* kind : {"", "echo", "registerbrowser", "UIInt ", "app_log"})
    EXPECT_EQ(cef::route_page_call(kind), cef::page_call_route_t::native_function) << kind;

  cef::basic_browser_table_t<int> table;
  auto a = std::make_shared<int>(1), b = std::make_shared<int>(2);
  EXPECT_EQ(cef::register_browser(table, "main_view", a), "");
  EXPECT_EQ(cef::register_browser(table, "main_view", b),
            "RegisterBrowser[main_view] refused: the name is taken");
  EXPECT_EQ(table.find("main_view"), a);
}

TEST(PageCalls, NativeCallsAnswerTheirCallbackAndLogWithCredentialsMasked) {
  cef::cpp_function_table_t functions;
  functions.set("echo", [](const std::string& p) { return "echo:" + p; });
  functions.set("app_log", [](const std::string&) { return std::string("logged"); });
  functions.set("boom", [](const std::string&) -> std::string { throw std::runtime_error("bad input"); });
  functions.set("odd", [](const std::string&) -> std::string { throw 42; });

  auto echo = cef::run_native_call(functions, "echo", R"({"user":"u","opt_pwd":"hunter2"})", "app.on_echo");
  EXPECT_TRUE(echo.found);
  EXPECT_TRUE(echo.answered);
  EXPECT_EQ(echo.result, R"(echo:{"user":"u","opt_pwd":"hunter2"})");
  ASSERT_EQ(echo.log_lines.size(), 1u);
  EXPECT_EQ(
      echo.log_lines[0],
      R"(ExcuteCpp:cpp_func_name[echo]param_from_js[{"user":"u","opt_pwd":"***"}]js_call_back_func[app.on_echo])"
      R"(call_back_param[echo:{"user":"u","opt_pwd":"***"}])");

  // An address's password is hidden in the parameter and in the result.
  auto open = cef::run_native_call(functions, "echo", "http://op:s3cret@host/x", "cb");
  ASSERT_EQ(open.log_lines.size(), 1u);
  EXPECT_EQ(open.log_lines[0],
            "ExcuteCpp:cpp_func_name[echo]param_from_js[http://op:***@host/x]js_call_back_func[cb]"
            "call_back_param[echo:http://op:***@host/x]");
  // Long parameters are cut to 1024 bytes and "...".
  auto long_call = cef::run_native_call(functions, "echo", std::string(3000, 'p'), "cb");
  EXPECT_EQ(long_call.log_lines[0],
            "ExcuteCpp:cpp_func_name[echo]param_from_js[" + std::string(1024, 'p') +
                "...]js_call_back_func[cb]call_back_param[echo:" + std::string(1019, 'p') + "...]");

  // Without a callback nothing is answered, but the call is logged.
  auto quiet = cef::run_native_call(functions, "echo", "x", "");
  EXPECT_FALSE(quiet.answered);
  EXPECT_EQ(quiet.log_lines.size(), 1u);
  // app_log calls are never logged.
  auto log_call = cef::run_native_call(functions, "app_log", "text", "cb");
  EXPECT_TRUE(log_call.answered);
  EXPECT_TRUE(log_call.log_lines.empty());
  // A function that throws answers an empty text and says why.
  auto boom = cef::run_native_call(functions, "boom", "x", "cb");
  EXPECT_TRUE(boom.answered);
  EXPECT_EQ(boom.result, "");
  ASSERT_EQ(boom.log_lines.size(), 2u);
  EXPECT_EQ(boom.log_lines[0], "ExcuteCpp:cpp_func_name[boom] failed: bad input");
  auto odd = cef::run_native_call(functions, "odd", "x", "cb");
  EXPECT_EQ(odd.log_lines.at(0), "ExcuteCpp:cpp_func_name[odd] failed");
  // An unknown name: nothing runs, nothing is answered or logged.
  auto none = cef::run_native_call(functions, "nosuch", "x", "cb");
  EXPECT_FALSE(none.found);
  EXPECT_FALSE(none.answered);
  EXPECT_TRUE(none.log_lines.empty());
  // Long texts are cut in the log line only.
  auto big = cef::run_native_call(functions, "echo", std::string(5000, 'p'), "");
  EXPECT_EQ(big.result.size(), 5005u);
  EXPECT_LT(big.log_lines[0].size(), 2200u);
}

TEST(PageCalls, AFunctionMayEndTheLayerAndItsTableWhileItRuns) {
  // The table lives on the heap as the layer's does; the function frees it. The sanitizer
  // build reports any touch of it afterwards.
  auto* functions = new cef::cpp_function_table_t;
  auto* log_function_owner = new std::string("the layer");
  functions->set("quit", [&](const std::string& p) {
    delete functions;
    delete log_function_owner;
    return "bye:" + p;
  });
  auto outcome = cef::run_native_call(*functions, "quit", "now", "cb");
  EXPECT_TRUE(outcome.answered);
  EXPECT_EQ(outcome.result, "bye:now");
  ASSERT_EQ(outcome.log_lines.size(), 1u);
  EXPECT_EQ(outcome.log_lines[0],
            "ExcuteCpp:cpp_func_name[quit]param_from_js[now]js_call_back_func[cb]call_back_param[bye:now]");
}

TEST(Navigation, PopUpsHistoryStepsVisitsAndTheFilterRefuse) {
  const cef::url_filter_t only_bridge({{true, "http://bridge"}}, false);
  using kind = cef::navigation_kind_t;
  struct {
    kind k;
    const char* url;
    bool visit_running;
    bool filtered;
    bool refused;
  } cases[] = {
      {kind::other, "http://elsewhere/", false, false, false},
      {kind::new_window, "http://bridge/a", false, false, true},
      {kind::back_forward, "http://bridge/a", false, false, true},
      {kind::other, "http://bridge/a", true, false, true},
      {kind::other, "http://bridge/a", false, true, false},
      {kind::other, "http://elsewhere/", false, true, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(
        cef::refuse_navigation(c.k, c.url, c.visit_running, c.filtered ? only_bridge : cef::url_filter_t()),
        c.refused)
        << c.url;

  cef::visit_count_t visits;
  visits.end();  // an end without a begin changes nothing
  EXPECT_FALSE(visits.running());
  visits.begin();
  visits.begin();
  visits.end();
  EXPECT_TRUE(visits.running());
  visits.end();
  EXPECT_FALSE(visits.running());
}

TEST(Keys, F5ReloadsF12OpensTheInspectorOnlyInDebugAndEveryOtherKeyReachesTheHostOnce) {
  using action = cef::key_action_t;
  cef::key_policy_t keys;
  auto key = [](bool down, unsigned keyval, std::uint32_t time) {
    cef::key_event_t e;
    e.down = down;
    e.keyval = keyval;
    e.time = time;
    e.keycode = 38;
    return e;
  };
  EXPECT_EQ(keys.decide(key(true, cef::key_f5, 1), "off"), action::reload);
  EXPECT_EQ(keys.decide(key(false, cef::key_f5, 2), "off"), action::swallow);
  EXPECT_EQ(keys.decide(key(true, cef::key_f12, 3), "on"), action::open_inspector);
  for (const char* setting : {"off", "On", "", "on "})
    EXPECT_EQ(keys.decide(key(true, cef::key_f12, 4), setting), action::swallow) << setting;
  EXPECT_EQ(keys.decide(key(true, 'a', 10), "off"), action::forward);
  EXPECT_EQ(keys.decide(key(true, 'a', 10), "off"), action::pass);  // handed back by the page
  EXPECT_EQ(keys.decide(key(false, 'a', 10), "off"), action::forward);
  EXPECT_EQ(keys.decide(key(false, 'a', 10), "off"), action::pass);
  EXPECT_EQ(keys.decide(key(true, 'a', 11), "off"), action::forward);  // pressed again
  // Typing runs ahead of the page: keys come back after later ones, each once.
  EXPECT_EQ(keys.decide(key(true, 'b', 12), "off"), action::forward);
  EXPECT_EQ(keys.decide(key(false, 'a', 13), "off"), action::forward);
  EXPECT_EQ(keys.decide(key(true, 'a', 11), "off"), action::pass);
  EXPECT_EQ(keys.decide(key(false, 'a', 13), "off"), action::pass);
  EXPECT_EQ(keys.decide(key(true, 'b', 12), "off"), action::pass);
  EXPECT_EQ(keys.decide(key(true, 'b', 12), "off"), action::forward);  // twice is a new one
}

TEST(WindowSizes, AViewFillsItsWindowFromWhereItSits) {
  struct {
    int w, h, left, top, view_w, view_h;
  } cases[] = {
      {420, 300, 0, 0, 420, 300}, {120, 90, 0, 0, 120, 90}, {120, 90, 20, 30, 100, 60},
      {10, 10, 20, 30, 1, 1},     {0, 0, 0, 0, 1, 1},       {0x7FFFFFFF, 5, -0x7FFFFFFF, 0, 0x7FFFFFFF, 5},
  };
  for (const auto& c : cases) {
    auto size = cef::view_size_in_window(c.w, c.h, c.left, c.top);
    EXPECT_EQ(size.width, c.view_w) << c.w << "x" << c.h;
    EXPECT_EQ(size.height, c.view_h) << c.w << "x" << c.h;
  }
}

TEST(Downloads, TheSuggestedNameNeverLeadsOutOfTheFolder) {
  struct {
    const char* suggested;
    const char* path;
  } cases[] = {
      {"report.xls", "/home/op/Documents/report.xls"},
      {"../../.bashrc", "/home/op/Documents/.bashrc"},
      {"/etc/passwd", "/home/op/Documents/passwd"},
      {"dir/", "/home/op/Documents/dir"},
      {"..", "/home/op/Documents/download"},
      {".", "/home/op/Documents/download"},
      {"", "/home/op/Documents/download"},
      {"/", "/home/op/Documents/download"},
      {"a\nb\r\x7F.txt", "/home/op/Documents/a_b__.txt"},
      {"../x\n", "/home/op/Documents/x_"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cef::download_path("/home/op/Documents", c.suggested), c.path) << c.suggested;
  EXPECT_EQ(cef::download_log_line("/home/op/Documents/a b.txt"),
            "File \"/home/op/Documents/a b.txt\" downloaded successfully.");
}

TEST(Loads, OnlyStatus200CallsBackAndOnlyRealErrorsReachTheHost) {
  EXPECT_TRUE(cef::load_end_calls_back(200));
  for (unsigned status : {0u, 204u, 304u, 404u}) EXPECT_FALSE(cef::load_end_calls_back(status)) << status;
  using kind = cef::load_error_kind_t;
  EXPECT_TRUE(cef::load_error_reaches_host(kind::other));
  for (auto quiet : {kind::cancelled, kind::refused_by_policy, kind::timed_out})
    EXPECT_FALSE(cef::load_error_reaches_host(quiet));

  const std::string data = "data:text/html," + std::string(400, 'a');
  EXPECT_EQ(cef::load_end_log_line(data), "load end[url=" + data.substr(0, 260) + "]");
  const std::string other = "http://h/" + std::string(400, 'a');
  EXPECT_EQ(cef::load_end_log_line(other), "load end[url=" + other + "]");
  EXPECT_EQ(cef::load_error_log_line(-2, "http://h/x"), "load error happen!~ [err_code=-2] [url=http://h/x]");
  EXPECT_EQ(cef::navigate_log_line("main_view", "http://h/"), "browser[=main_view] naviget to [http://h/]");
  EXPECT_EQ(cef::load_failed_log_line("http://h/"), "load url[=http://h/] failed. browser not existed");
  // Addresses are logged without their password or tokens.
  EXPECT_EQ(cef::load_end_log_line("http://u:pw@h/p?token=t"), "load end[url=http://u:***@h/p?token=***]");
  EXPECT_EQ(cef::navigate_log_line("v", "https://h/?operator_token=t&a=1"),
            "browser[=v] naviget to [https://h/?operator_token=***&a=1]");
  // A line costs the same for an address of any length: other addresses are cut to 1024 bytes
  // and "...", and a password that the cut runs into shows as "***", never in part.
  const std::string long_address = "http://h/?q=" + std::string(3000, 'a');
  EXPECT_EQ(cef::load_end_log_line(long_address), "load end[url=" + long_address.substr(0, 1024) + "...]");
  // A page of 80,000 links whose long password runs past what the line reads of it.
  std::string page = "data:text/html,<a href='/?token=" + std::string(400, 't') +
                     "'><a href='http://op:S3cr3t" + std::string(100, 'p') + "@host/'>";
  for (int i = 0; i < 80000; ++i) page += "<a href='#" + std::to_string(i) + "'>x</a>";
  EXPECT_EQ(cef::navigate_log_line("v", page),
            "browser[=v] naviget to [data:text/html,<a href='/?token=***'><a href='http://op:***]");
}

TEST(Loads, OnlyAMainFrameLoadThatFinishedWithoutFailingEnds) {
  // s: started, x: failed, f: finished; which finishes are load ends.
  const struct {
    const char* events;
    const char* ends;
  } cases[] = {
      {"sf", "1"},        {"sxf", "0"},  // an address that cannot be reached, a download, a stopped load
      {"sfsxfsf", "101"},                // a failure between two loads takes nothing from either
      {"sff", "10"},                     // one load ends once
      {"xsf", "1"},                      // a failure with no load of its own takes nothing from the next
      {"ssf", "1"},                      // a load that replaced another before it finished
      {"sxfxf", "00"},
  };
  for (const auto& c : cases) {
    cef::main_frame_load_t load;
    std::string ends;
    for (const char* e = c.events; *e; ++e) {
      if (*e == 's') load.started();
      if (*e == 'x') load.failed();
      if (*e == 'f') ends += load.finished() ? '1' : '0';
    }
    EXPECT_EQ(ends, c.ends) << c.events;
  }
}

TEST(Scripts, LogLinesMaskCredentialsAndStayShort) {
  EXPECT_EQ(
      cef::page_function_log_line("set_localStorage", {"login_http_bar_info", R"({"operator_token":"t0k"})"}),
      R"(excute_js:set_localStorage('login_http_bar_info','{"operator_token":"***"}'))");
  // A credential holding quotes and backslashes is masked whole, though the script escapes it.
  EXPECT_EQ(
      cef::page_function_log_line("set_localStorage",
                                  {"login_http_bar_info", R"({"opt_user":"u","opt_pwd":"p'a\"s\\s\nw0rd"})"}),
      R"(excute_js:set_localStorage('login_http_bar_info','{"opt_user":"u","opt_pwd":"***"}'))");
  EXPECT_EQ(cef::script_log_line("set_localStorage('token','t0k')"),
            "excute_js:set_localStorage('token','***')");
  EXPECT_EQ(cef::script_log_line(std::string(3000, 'x')).size(), std::string("excute_js:").size() + 1024 + 3);
}

TEST(WebServers, AllowListPatternsNameSchemeAndHost) {
  EXPECT_EQ(
      cef::cors_patterns({"http://192.168.1.10:8080", "http://192.168.1.10:14401/html/x",
                          "HTTPS://Api.Example.com", "http://[::1]:9000", "not an origin", "file:///x",
                          "http://192.168.1.10"}),
      (std::vector<std::string>{"http://192.168.1.10/*", "https://api.example.com/*", "http://[::1]/*"}));
  EXPECT_TRUE(cef::cors_patterns({}).empty());
}

}  // namespace

TEST(MouseCopies, ButtonsMapToTheirMessagesAndPointsToSixteenBitHalves) {
  using cef::press_kind_t;
  struct {
    press_kind_t kind;
    unsigned button, message;
  } cases[] = {
      {press_kind_t::press, 1, 0x201},
      {press_kind_t::release, 1, 0x202},
      {press_kind_t::double_press, 1, 0x203},
      {press_kind_t::press, 3, 0x204},
      {press_kind_t::release, 3, 0x205},
      {press_kind_t::double_press, 3, 0x206},
      {press_kind_t::press, 2, 0x207},
      {press_kind_t::release, 2, 0x208},
      {press_kind_t::double_press, 2, 0x209},
      {press_kind_t::press, 8, 0x20B},
      {press_kind_t::release, 9, 0x20C},
      {press_kind_t::double_press, 8, 0x20D},
      {press_kind_t::press, 4, 0},
      {press_kind_t::press, 0, 0},
      {press_kind_t::release, 10, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(cef::button_copy_message(c.kind, c.button), c.message) << c.button;

  EXPECT_EQ(cef::mouse_copy_lparam(0x1234, 0x0567), 0x05671234);
  // Points left of and above the primary monitor, and the 16-bit edges.
  for (auto [x, y] : {std::pair{0, 0}, {-1, -1}, {-1920, 35}, {1279, -600}, {32767, -32768}}) {
    const auto p = cef::mouse_copy_point(cef::mouse_copy_lparam(x, y));
    EXPECT_EQ(p.x, x);
    EXPECT_EQ(p.y, y);
  }
  EXPECT_EQ(cef::mouse_copy_lparam(-1, 0), 0xFFFF);
  EXPECT_EQ(cef::mouse_copy_lparam(0, -1), 0xFFFF0000);
}

TEST(MouseCopies, AWheelEventThatComesBackIsCopiedOnce) {
  cef::handed_back_t<cef::wheel_event_t> wheels;
  EXPECT_FALSE(wheels.returning({100, 10, 20, 1}));
  EXPECT_TRUE(wheels.returning({100, 10, 20, 1}));   // the page handed it back
  EXPECT_FALSE(wheels.returning({100, 10, 20, 1}));  // once only: this one is new
  EXPECT_FALSE(wheels.returning({100, 10, 20, 0}));  // another direction at once
  EXPECT_FALSE(wheels.returning({100, 11, 20, 0}));  // another point
  EXPECT_FALSE(wheels.returning({101, 11, 20, 0}));  // the next notch
}

TEST(HandedBack, EventsComeBackAfterLaterOnesAndOnlyTheLastOnesAreKept) {
  cef::handed_back_t<int, 3> events;
  for (int e : {1, 2, 3}) EXPECT_FALSE(events.returning(e));
  EXPECT_TRUE(events.returning(2));
  EXPECT_FALSE(events.returning(4));
  EXPECT_FALSE(events.returning(5));  // 1 is forgotten to make room
  EXPECT_FALSE(events.returning(1));
  EXPECT_TRUE(events.returning(5));
  EXPECT_TRUE(events.returning(4));
}

TEST(OffScreenWindow, DragZoneIsStrictlyInsideOrTheWholeBandAboveItsBottom) {
  const cef::drag_zone_t standard;  // until a page sets one
  const cef::drag_zone_t band{40, 10, 40, 50};
  const cef::drag_zone_t inverted{100, 0, 20, 30};
  struct {
    const cef::drag_zone_t& zone;
    int x, y;
    bool in;
  } cases[] = {
      {standard, 31, 1, true},
      {standard, 499, 59, true},
      {standard, 30, 20, false},
      {standard, 500, 20, false},
      {standard, 100, 0, false},
      {standard, 100, 60, false},
      {standard, 10, 20, false},
      // No width: every point above the bottom, left, right, and above the top alike.
      {band, -500, 49, true},
      {band, 9000, -3, true},
      {band, 40, 50, false},
      {inverted, 500, 29, true},
      {inverted, 50, 30, false},
  };
  for (const auto& c : cases) EXPECT_EQ(cef::in_drag_zone(c.zone, c.x, c.y), c.in) << c.x << "," << c.y;
  // Edges far apart do not overflow.
  EXPECT_TRUE(cef::in_drag_zone({-2147483647 - 1, -5, 2147483647, 5}, 0, 0));
}

TEST(OffScreenWindow, PopupRectanglesAreScaledDownAndMovedInsideTheView) {
  using tovik::platform::rect_t;
  struct {
    rect_t rect;
    float scale;
    int view_w, view_h;
    rect_t reported, moved;
  } cases[] = {
      {{10, 20, 100, 50}, 1.0f, 400, 300, {10, 20, 100, 50}, {10, 20, 100, 50}},
      // Beyond the right and bottom edges: moved back inside.
      {{350, 280, 100, 50}, 1.0f, 400, 300, {350, 280, 100, 50}, {300, 250, 100, 50}},
      // Negative positions become 0.
      {{-30, -1, 100, 50}, 1.0f, 400, 300, {-30, -1, 100, 50}, {0, 0, 100, 50}},
      // Larger than the view: the left and top edges win.
      {{5, 5, 500, 400}, 1.0f, 400, 300, {5, 5, 500, 400}, {0, 0, 500, 400}},
      // Scaled and rounded down, negative values towards minus infinity.
      {{3, -3, 11, 7}, 1.5f, 400, 300, {4, -5, 16, 10}, {4, 0, 16, 10}},
      {{0, 0, 9, 9}, 1.25f, 10, 10, {0, 0, 11, 11}, {0, 0, 11, 11}},
  };
  for (const auto& c : cases) {
    cef::popup_rects_t rects;
    ASSERT_TRUE(cef::place_popup(c.rect, c.scale, c.view_w, c.view_h, rects)) << c.rect.x;
    EXPECT_EQ(rects.reported, c.reported) << c.rect.x;
    EXPECT_EQ(rects.moved, c.moved) << c.rect.x;
  }
  // A rectangle without width or height (also after scaling) leaves the stored ones alone.
  cef::popup_rects_t kept{{1, 2, 3, 4}, {5, 6, 7, 8}};
  for (rect_t none :
       {rect_t{10, 10, 0, 50}, rect_t{10, 10, 50, 0}, rect_t{10, 10, -4, 5}, rect_t{1, 1, 1, 1}}) {
    EXPECT_FALSE(cef::place_popup(none, none.width == 1 ? 0.5f : 1.0f, 400, 300, kept));
    EXPECT_EQ(kept.reported, (rect_t{1, 2, 3, 4}));
    EXPECT_EQ(kept.moved, (rect_t{5, 6, 7, 8}));
  }
}

TEST(FrameLoads, TheLatestResponseForAnAddressGivesItsStatus) {
  cef::response_log_t responses;
  EXPECT_EQ(responses.status_of("http://h/a"), 0u);
  responses.add("http://h/a", 404);
  responses.add("http://h/b", 200);
  EXPECT_EQ(responses.status_of("http://h/a"), 404u);
  responses.add("http://h/a", 200);
  EXPECT_EQ(responses.status_of("http://h/a"), 200u);
  // A frame's address keeps its fragment; no request carries one.
  EXPECT_EQ(responses.status_of("http://h/b#part"), 200u);
  EXPECT_EQ(responses.status_of("http://h/c"), 0u);
  // Only the latest 256 responses are kept.
  for (int i = 0; i < 256; ++i) responses.add("http://h/x" + std::to_string(i), 200);
  EXPECT_EQ(responses.status_of("http://h/a"), 0u);
  EXPECT_EQ(responses.status_of("http://h/x0"), 200u);
}

TEST(Settings, OnlyTheExactTextTrueTurnsSingleProcessOn) {
  EXPECT_TRUE(cef::single_process_setting("true"));
  for (const char* value : {"", "false", "True", "TRUE", "true ", " true", "1", "yes"})
    EXPECT_FALSE(cef::single_process_setting(value)) << value;
}

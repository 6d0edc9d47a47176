// The console's page windows under the test run's X display, against the stand-ins, driven
// by the stand-in venue's pages (testbed/web/site/html/console/dist).
#include <gtk/gtk.h>
#include <json/json.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>

#include "bridge/script_text.h"
#include "console/core/constants.h"
#include "console/core/data.h"
#include "console/pages/console_pictures.h"
#include "console/pages/launcher.h"
#include "console/pages/message_box.h"
#include "core.pb.h"
#include "framework/util/util.h"
#include "page_window/menu_host.h"
#include "pages_fixture.h"

using namespace console_pages_test;
using namespace std::chrono_literals;
namespace pf = tovik::platform;

namespace {

const char* const k_session_keys[] = {"bar_http", "machine_name", "ip",
                                      "app_ver",  "netbar_info",  "login_http_bar_info"};

}  // namespace

TEST_F(console_pages, TheCachePageGetsTheSixValuesInOrderThenTheHomePageLoads) {
  // The hidden cache view holds the blank page, the main window the home page.
  auto cache = m_bridge->web().client().find_browser(tovik::k_hide_view);
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->url(), page_url("blank.html"));
  EXPECT_FALSE(pf::is_visible(m_main->cache_view()->window()));
  EXPECT_EQ(m_bridge->bridge_origin(), web_base());

  EXPECT_EQ(page_value(tovik::k_main_view, "localStorage.getItem('console_arrivals')"),
            "bar_http,machine_name,ip,app_ver,netbar_info,login_http_bar_info");
  for (const char* key : k_session_keys) {
    std::string expected = m_context->data()->page_value(key).second;
    expected.erase(std::remove(expected.begin(), expected.end(), '\n'), expected.end());
    const std::string stored =
        page_value(tovik::k_main_view, std::string("JSON.stringify(localStorage.getItem('") + key + "'))");
    Json::Value value;
    ASSERT_TRUE(Json::Reader().parse(stored, value)) << stored;
    EXPECT_EQ(value.asString(), tovik::bridge::valid_utf8(expected)) << key;
  }
  // The hostile texts arrived whole.
  const std::string venue =
      page_value(tovik::k_main_view, "JSON.parse(localStorage.getItem('netbar_info')).netbar_name");
  EXPECT_EQ(venue, k_venue_name);
  // The password comes back as its character codes: neither the script nor its answer carries it
  // into a log line.
  std::string codes;
  for (const char c : std::string(k_password)) codes += (codes.empty() ? "" : ",") + std::to_string(int(c));
  EXPECT_EQ(page_value(tovik::k_main_view,
                       "Array.from(JSON.parse(localStorage.getItem('login_http_bar_info')).opt_pwd)"
                       ".map(c => c.charCodeAt(0)).join(',')"),
            codes);
  // A value written with line feeds arrives without them, every other character kept.
  m_bridge->set_local_storage("probe'\\", "a\nb'c\\\r\u2028</script>");
  EXPECT_EQ(page_value(tovik::k_hide_view, "JSON.stringify(localStorage.getItem('probe\\'\\\\'))"),
            "\"ab'c\\\\\\r\u2028</script>\"");
}

namespace {

Json::Value pop_request(const std::string& id, const std::string& url, const std::string& location, int width,
                        int height) {
  Json::Value value;
  value["wnd_id"] = id;
  value["url"] = url;
  value["location"] = location;
  value["width"] = width;
  value["height"] = height;
  return value;
}

std::string text(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

tovik::screen_rect_t work_area(pf::window_id_t window) {
  const pf::rect_t a = pf::work_area_of(window);
  return {a.x, a.y, a.x + a.width, a.y + a.height};
}

bool placed_at(pf::window_id_t window, const tovik::screen_rect_t& r) {
  const x_geometry_t g = xwininfo(window);
  return g.viewable && g.x == r.left && g.y == r.top && g.width == r.width() && g.height == r.height();
}

}  // namespace

TEST_F(console_pages, PopWindowsOpenAtTheWorkAreaCornersAndASecondCallOnlyReloads) {
  const tovik::screen_rect_t area = work_area(m_main->window());
  const char* const locations[] = {"right_bottom", "right_top", "left_bottom", "left_top", "middle"};
  for (const char* location : locations) {
    const std::string id = std::string("w_") + location;
    call("pop_wnd", text(pop_request(id, page_url("pop.html?" + id), location, 300, 200)));
    const tovik::screen_rect_t expected = tovik::pop_window_rect(location, 300, 200, area);
    EXPECT_TRUE(pump_until([&] {
      tovik::CefWebDlg* pop = m_main->pop_window(id);
      return pop && placed_at(pop->window(), expected);
    })) << location;
  }
  const std::string first = page_url("pop.html?w_right_bottom");
  ASSERT_TRUE(pump_until([&] { return load_ends(first) == 1; }));
  tovik::CefWebDlg* pop = m_main->pop_window("w_right_bottom");

  // The same id again, another address and place: the first page reloads, the window moves.
  const std::string second = page_url("blank.html?second");
  call("pop_wnd", text(pop_request("w_right_bottom", second, "left_top", 300, 200)));
  ASSERT_TRUE(pump_until([&] { return load_ends(first) == 2; }));
  EXPECT_EQ(load_ends(second), 0);
  EXPECT_EQ(m_main->pop_window("w_right_bottom"), pop);
  EXPECT_TRUE(pump_until(
      [&] { return placed_at(pop->window(), tovik::pop_window_rect("left_top", 300, 200, area)); }));
  // A new pop window does not drag until a page names it with drag_wnd (pop.html does on its
  // load, except for an id that asks for no drag).
  const std::string quiet = page_url("pop.html?w_nodrag");
  call("pop_wnd", text(pop_request("w_nodrag", quiet, "middle", 300, 200)));
  ASSERT_TRUE(pump_until([&] { return load_ends(quiet) == 1; }));
  EXPECT_FALSE(m_main->pop_window("w_nodrag")->drag_enabled());
  EXPECT_TRUE(pump_until([&] { return m_main->pop_window("w_middle")->drag_enabled(); }));
}

TEST_F(console_pages, ChatWaitsHiddenAndPagesShowHideAndSetDragZones) {
  call("pop_wnd", text(pop_request("chat", page_url("blank.html?chat"), "left_bottom", 360, 480)));
  ASSERT_TRUE(pump_until([&] { return load_ends(page_url("blank.html?chat")) == 1; }));
  tovik::CefWebDlg* chat = m_main->pop_window("chat");
  ASSERT_TRUE(chat);
  EXPECT_FALSE(chat->IsVisible());
  EXPECT_FALSE(chat->drag_enabled());

  call("show_pop_wnd", "chat");
  EXPECT_TRUE(pump_until([&] { return xwininfo(chat->window()).viewable; }));
  call("close_pop_wnd", "chat");
  EXPECT_TRUE(pump_until([&] { return !xwininfo(chat->window()).viewable; }));

  // Ids never opened: closing does nothing; showing and dragging leave empty entries, and a
  // later pop_wnd of such an id still makes its window.
  call("close_pop_wnd", "never");
  call("show_pop_wnd", "ghost");
  call("drag_wnd", R"({"wnd_id":"ghost2","x":0,"y":0,"w":300,"h":30})");
  page_value(tovik::k_main_view, "'sync'");
  EXPECT_FALSE(m_main->has_pop_entry("never"));
  EXPECT_TRUE(m_main->has_pop_entry("ghost"));
  EXPECT_EQ(m_main->pop_window("ghost2"), nullptr);
  call("pop_wnd", text(pop_request("ghost2", page_url("blank.html?ghost2"), "left_top", 200, 100)));
  EXPECT_TRUE(pump_until([&] { return m_main->pop_window("ghost2") != nullptr; }));

  call("drag_wnd", R"({"wnd_id":"chat","x":0,"y":0,"w":300,"h":30})");
  page_value(tovik::k_main_view, "'sync'");
  EXPECT_TRUE(chat->drag_enabled());
  EXPECT_EQ(chat->drag_zone(), (tovik::screen_rect_t{0, 0, 300, 30}));

  // Texts that are no request are logged and change nothing.
  const std::size_t entries = m_main->pop_entries();
  call("pop_wnd", "{not json");
  call("pop_wnd", R"({"wnd_id":"bad","width":"wide"})");
  call("drag_wnd", R"({"wnd_id":"chat","x":"left"})");
  call("pop_wnd", R"({"wnd_id":"main_view","url":"about:blank"})");
  page_value(tovik::k_main_view, "'sync'");
  EXPECT_EQ(m_main->pop_entries(), entries);
  EXPECT_EQ(log_count("pop_wnd->parser json err:{not json}"), 1);
  EXPECT_EQ(log_count("pop_wnd->parser json excetion:["), 1);
  EXPECT_EQ(log_count("drag_wnd->parser json excetion:["), 1);
  EXPECT_EQ(chat->drag_zone(), (tovik::screen_rect_t{0, 0, 300, 30}));
  // The console's own browsers stay its own.
  EXPECT_EQ(m_bridge->web().client().browser_window(tovik::k_main_view), m_main->window());
}

TEST_F(console_pages, SetPrintContentRestartsOnlyTheReceiptProgramItStarted) {
  const std::string receipt_server = m_host + ":14401";
  const std::string expected =
      "url=http://" + receipt_server +
      "/html/console/html/print.html|h=230|w=330|title=打印小票|svr_info=" + receipt_server;
  call("set_print_content", "receipt 'one' \"1\"");
  ASSERT_TRUE(pump_until([&] { return stub_calls("print").size() == 1; }));
  EXPECT_EQ(stub_calls("print")[0], std::vector<std::string>{expected});
  const process_record_t first = m_interfaces->print_process();
  ASSERT_TRUE(tovik::process_running(first));

  // A receipt program this console did not start (another program's) stays.
  const std::string program = program_dir() + "print";
  const process_record_t other = launch_process("/bin/sh", std::vector<std::string>{program, "other"});
  ASSERT_TRUE(pump_until([&] { return stub_calls("print").size() == 2; }));

  call("set_print_content", "receipt two");
  ASSERT_TRUE(pump_until([&] { return stub_calls("print").size() == 3; }));
  EXPECT_EQ(stub_calls("print")[2], std::vector<std::string>{expected});
  EXPECT_FALSE(tovik::process_running(first));
  EXPECT_TRUE(tovik::process_running(other));
  EXPECT_TRUE(tovik::process_running(m_interfaces->print_process()));
  tovik::end_started_process(other);

  call("dorvel", "ignored");
  ASSERT_TRUE(pump_until([&] { return stub_calls("dorvel").size() == 1; }));
  EXPECT_EQ(stub_calls("dorvel")[0], std::vector<std::string>{"kestrine"});
}

TEST_F(console_pages, OpenInDefaultBrowserHandsOnlyWebAddressesToTheLauncher) {
  const std::string address = "http://example.org/a b?q='1'&r=\"2\";$(id) --new-window";
  call("open_in_default_browser", address);
  call("open_in_default_browser", "file:///etc/passwd");
  call("open_in_default_browser", "javascript:alert(1)");
  call("open_in_default_browser", "https://example.org/");
  ASSERT_TRUE(pump_until([&] { return stub_calls("xdg-open").size() == 2; }));
  // Each address starts a launcher of its own; the two may write their calls in either order.
  auto calls = stub_calls("xdg-open");
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{{address}, {"https://example.org/"}}));
  EXPECT_EQ(log_count("[interface=open_in_default_browser][refused: not an http or https address]"), 2);
}

TEST_F(console_pages, APageOfAnotherOriginCannotCallAnyInterface) {
  const std::string probe = foreign_base() + "/probe.html";
  call("pop_wnd", text(pop_request("probe", probe, "left_top", 400, 300)));
  std::string report;
  ASSERT_TRUE(pump_until([&] {
    for (const Json::Value& r : requests("foreign.jsonl"))
      if (r["path"].asString() == "/report") report = r["query"].asString();
    return !report.empty();
  })) << "the probe page never reported";
  EXPECT_EQ(report, "excute=undefined&uiint=undefined&thrown=25");
  page_value(tovik::k_main_view, "'sync'");
  pump_for(300ms);

  // Nothing the probe asked for happened.
  for (const char* name : tovik::page_interfaces_t::k_names)
    EXPECT_EQ(log_count(std::string("[interface=") + name + "]"), name == std::string("pop_wnd") ? 1 : 0)
        << name;
  EXPECT_TRUE(pf::is_visible(m_main->window()));
  EXPECT_FALSE(m_main->has_pop_entry("evil"));
  EXPECT_TRUE(m_main->pop_window("probe")->IsVisible());
  EXPECT_TRUE(stub_calls("print").empty());
  EXPECT_TRUE(stub_calls("dorvel").empty());
  EXPECT_TRUE(stub_calls("xdg-open").empty());
  EXPECT_EQ(m_relogin_dialogs, 0);
  EXPECT_EQ(std::count(m_reports.begin(), m_reports.end(), "probe-got-through"), 0);
}

TEST_F(console_pages, OpenMainWinLoadsPathsOfTheWebServerAndBringsTheWindowBack) {
  call("close_main_wnd", "");
  ASSERT_TRUE(pump_until([&] { return !pf::is_visible(m_main->window()); }));
  EXPECT_NE(m_main->tray_icon(), pf::no_tray_icon);  // the tray icon stays

  const std::string path = "/html/console/dist/index.html#/member";
  call("open_main_win", path);
  EXPECT_TRUE(pump_until([&] {
    auto browser = m_bridge->web().client().find_browser(tovik::k_main_view);
    return browser && browser->url() == web_base() + path && placed_at(m_main->window(), m_box);
  }));

  // Anything that would leave the web server is refused.
  for (const char* refused : {"@127.0.0.1/probe.html", "html/console/dist/index.html", ".example.org/"})
    call("open_main_win", refused);
  page_value(tovik::k_main_view, "'sync'");
  EXPECT_EQ(log_count("[interface=open_main_win][refused: not a path of the web server]"), 3);
  EXPECT_EQ(m_bridge->web().client().find_browser(tovik::k_main_view)->url(), web_base() + path);
}

TEST_F(console_pages, CppHandleNameShowsTheTextWithoutHoldingThePageUp) {
  call("pop_wnd", text(pop_request("box", page_url("pop.html?box"), "middle", 300, 200)));
  ASSERT_TRUE(pump_until([&] { return load_ends(page_url("pop.html?box")) == 1; }));
  run_in("box",
         "function on_answer(r) { ExcuteCpp('test_report', 'answer:' + r, ''); }"
         "ExcuteCpp('cpp_handle_name', 'abc\\n<b>\\u00e9', 'on_answer');");
  ASSERT_TRUE(pump_until(
      [&] { return std::count(m_reports.begin(), m_reports.end(), "answer:json_param_from_cpp") == 1; }));
  // The answer came while the box is still open.
  EXPECT_NE(tovik::message_box_window(), pf::no_window);
  EXPECT_EQ(tovik::message_box_text(), "abc\n<b>\u00e9");
  EXPECT_TRUE(xwininfo(tovik::message_box_window()).viewable);
  tovik::close_message_box();
}

TEST_F(console_pages, CommandCodesDoWhatTheMainWindowPromises) {
  const pf::window_id_t main = m_main->window();
  auto post = [&](unsigned code, long value = 0) {
    ASSERT_TRUE(pf::post(main, tovik::WM_MAIN_COMMAND, code, value));
  };
  const std::string blank = page_url("blank.html");
  const std::string home = m_context->get_url(tovik::k_url_index);
  const int blank_loads = load_ends(blank), home_loads = load_ends(home);

  post(tovik::MAIN_SHOW_RELOGIN);
  post(tovik::MAIN_ACCOUNT_ERROR);
  post(tovik::MAIN_LOGIN_RESULT, 0);
  post(9999);
  ASSERT_TRUE(pump_until([&] { return m_relogin_dialogs == 2 && m_account_dialogs == 1; }));

  // Connection state: the icons follow.
  post(tovik::MAIN_CONNECTION_STATE, 0);
  ASSERT_TRUE(pump_until([&] { return !m_main->connected(); }));
  EXPECT_EQ(m_main->icon(), tovik::k_icon_disconnected);
  post(tovik::MAIN_CONNECTION_STATE, 1);
  ASSERT_TRUE(pump_until([&] { return m_main->connected(); }));
  EXPECT_EQ(m_main->icon(), tovik::k_icon_connected);

  // The cache page again: it loads, but pushes nothing and the home page stays.
  // The six values have all arrived before the cache page loads again.
  const std::string six = "bar_http,machine_name,ip,app_ver,netbar_info,login_http_bar_info";
  ASSERT_TRUE(pump_until(
      [&] { return page_value(tovik::k_main_view, "localStorage.getItem('console_arrivals')") == six; }));
  const std::string arrivals = six;
  post(tovik::MAIN_LOAD_CACHE_PAGE);
  ASSERT_TRUE(pump_until([&] { return load_ends(blank) == blank_loads + 1; }));
  pump_for(300ms);
  EXPECT_EQ(page_value(tovik::k_hide_view, "localStorage.getItem('console_arrivals')"), arrivals);
  EXPECT_EQ(load_ends(home), home_loads);

  // A logon result pushes the values again: a new venue name reaches the page.
  auto venue = m_context->data()->get_as<core::netbar_info>();
  venue->set_netbar_name("新名字");
  m_context->data()->store(venue);
  post(tovik::MAIN_LOGIN_RESULT, 1);
  EXPECT_TRUE(pump_until([&] {
    return page_value(tovik::k_hide_view, "JSON.parse(localStorage.getItem('netbar_info')).netbar_name") ==
           "新名字";
  }));
  EXPECT_EQ(log_count(to_gbk_text("刷新缓存")), 1);

  // The server changed: the home page reloads.
  post(tovik::MAIN_SERVER_CHANGED);
  ASSERT_TRUE(pump_until([&] { return load_ends(home) == home_loads + 1; }));

  // Shown again from hiding, at the layout box.
  m_main->Hide();
  EXPECT_FALSE(pf::is_visible(main));
  post(tovik::MAIN_SHOW);
  EXPECT_TRUE(pump_until([&] { return placed_at(main, m_box); }));

  // A new logon asked for by a page: logged out first, then the relogon window.
  auto logouts = [&] {
    int n = 0;
    for (const Json::Value& r : requests("web_api.jsonl")) n += r["path"].asString() == "/user/login/logout";
    return n;
  };
  call("user_relogin", "");
  ASSERT_TRUE(pump_until([&] { return m_relogin_dialogs == 3; }));
  EXPECT_EQ(logouts(), 1);

  // Exit: logged out, then the main loop is asked to end.
  post(tovik::MAIN_EXIT);
  ASSERT_TRUE(pump_until([&] { return pf::quit_requested(); }));
  EXPECT_EQ(logouts(), 2);
  EXPECT_EQ(m_main->tray_icon(), pf::no_tray_icon);
}

TEST_F(console_pages, ClosingTheMainWindowLogsOutAndEnds) {
  pf::post(m_main->window(), pf::msg::close);
  ASSERT_TRUE(pump_until([&] { return pf::quit_requested(); }));
  EXPECT_FALSE(pf::is_visible(m_main->window()));
  int logouts = 0;
  for (const Json::Value& r : requests("web_api.jsonl"))
    logouts += r["path"].asString() == "/user/login/logout";
  EXPECT_EQ(logouts, 1);
}

namespace {

// Runs xdotool with the arguments without waiting for it (the menu's loop must go on).
void xdotool(const std::vector<std::string>& args) {
  std::vector<gchar*> argv = {const_cast<gchar*>("xdotool")};
  for (const auto& a : args) argv.push_back(const_cast<gchar*>(a.c_str()));
  argv.push_back(nullptr);
  g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr);
}

// Clicks the menu's last item ("退出") once the menu is on the screen.
gboolean click_exit_item(gpointer) {
  const pf::window_id_t menu = tovik::install_menu_host().active();
  if (menu == pf::no_window || !pf::is_visible(menu)) return G_SOURCE_CONTINUE;
  const pf::rect_t r = pf::window_rect(menu);
  xdotool(
      {"mousemove", std::to_string(r.x + r.width / 2), std::to_string(r.y + r.height - 13), "click", "1"});
  return G_SOURCE_REMOVE;
}

}  // namespace

TEST_F(console_pages, TheTrayIconShowsTheWindowAndItsMenuLogsOutAndEnds) {
  gchar* argv[] = {
      const_cast<gchar*>("trayer"),        const_cast<gchar*>("--edge"),   const_cast<gchar*>("top"),
      const_cast<gchar*>("--align"),       const_cast<gchar*>("right"),    const_cast<gchar*>("--widthtype"),
      const_cast<gchar*>("request"),       const_cast<gchar*>("--height"), const_cast<gchar*>("32"),
      const_cast<gchar*>("--SetDockType"), const_cast<gchar*>("false"),    nullptr};
  GPid trayer = 0;
  ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr,
                            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                            nullptr, nullptr, &trayer, nullptr));
  const pf::tray_id_t icon = m_main->tray_icon();
  const bool embedded =
      pump_until([&] { return pf::tray_icon_embedded(icon) && !pf::tray_icon_rect(icon).empty(); });
  pump_for(200ms);
  const pf::rect_t r = pf::tray_icon_rect(icon);
  const std::string x = std::to_string(r.x + r.width / 2), y = std::to_string(r.y + r.height / 2);

  // A left click on the icon brings the hidden window back to the layout box.
  call("close_main_wnd", "");
  ASSERT_TRUE(pump_until([&] { return !pf::is_visible(m_main->window()); }));
  if (embedded) xdotool({"mousemove", x, y, "click", "1"});
  EXPECT_TRUE(pump_until([&] { return placed_at(m_main->window(), m_box); }));

  // A right click opens the menu; its exit logs out and ends the main loop.
  g_timeout_add(50, click_exit_item, nullptr);
  if (embedded) xdotool({"mousemove", x, y, "click", "3"});
  EXPECT_TRUE(pump_until([&] { return pf::quit_requested(); }));
  int logouts = 0;
  for (const Json::Value& request : requests("web_api.jsonl"))
    logouts += request["path"].asString() == "/user/login/logout";
  EXPECT_EQ(logouts, 1);
  EXPECT_EQ(m_main->tray_icon(), pf::no_tray_icon);
  kill(trayer, SIGTERM);
  waitpid(trayer, nullptr, 0);
  g_spawn_close_pid(trayer);
  ASSERT_TRUE(embedded) << "the tray host did not embed the icon";
}

// What pages hand to native functions is UTF-8; every log line that shows it shows it in GBK.
TEST_F(console_pages, PageTextsAreLoggedInGbk) {
  const struct {
    const char* function;
    const char* param;
    std::vector<std::string> lines;  // UTF-8 here; each is looked for in GBK
  } cases[] = {
      {"test_report",
       "报告 report",
       {"[interface=test_report][params=报告 report]",
        "Chromium-Embedded-Framework[ExcuteCpp:cpp_func_name[test_report]param_from_js[报告 report]"}},
      {"pop_wnd",
       "{不是 json",
       {"[interface=pop_wnd][params={不是 json]", "pop_wnd->parser json err:{不是 json}"}},
      {"pop_wnd", R"({"wnd_id":"窗口","width":"宽"})", {R"(]{"wnd_id":"窗口","width":"宽"}})"}},
      {"drag_wnd", R"({"wnd_id":"窗口","x":"左"})", {R"(]{"wnd_id":"窗口","x":"左"}})"}},
  };
  for (const auto& c : cases) call(c.function, c.param);
  page_value(tovik::k_main_view, "'sync'");
  for (const auto& c : cases) {
    for (const std::string& line : c.lines) {
      EXPECT_TRUE(pump_until([&] { return log_count(to_gbk_text(line)) > 0; })) << line;
    }
  }
  for (const std::string& line : log_lines()) {
    for (const char* word : {"报告", "不是", "窗口", "宽", "左"})
      EXPECT_EQ(line.find(word), std::string::npos) << line;
  }
}

TEST_F(console_pages, APageTextWithALineBreakStaysInsideItsLogLine) {
  const std::string forged = "x\r\n2026-01-01 00:00:00 error [forged]";
  call("test_report", forged);
  // The function gets the page's text as it is; only the log lines escape it.
  ASSERT_TRUE(pump_until([&] { return std::count(m_reports.begin(), m_reports.end(), forged) == 1; }));
  const std::string shown = "[interface=test_report][params=x\\r\\n2026-01-01 00:00:00 error [forged]]";
  EXPECT_EQ(log_count(shown), 1);
  for (const std::string& line : log_lines()) {
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    EXPECT_EQ(line.find('\r'), line.size() - 2) << line;
  }

  // The core server gets the same line from the console's network log sink.
  auto received = [&] {
    std::vector<std::string> contents;
    const Json::Value reply = m_server->cmd("log_lines");
    for (const Json::Value& l : reply["lines"]) contents.push_back(base64_decode(l[1].asString()));
    return contents;
  };
  EXPECT_TRUE(pump_until([&] {
    for (const std::string& content : received())
      if (content.find(shown) != std::string::npos) return true;
    return false;
  }));
  for (const std::string& content : received())
    EXPECT_EQ(content.find("\r\n2026-01-01"), std::string::npos) << content;
}

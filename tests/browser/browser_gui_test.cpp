// The browser layer in real WebKitGTK windows (needs an X display: the test run is under
// xvfb-run). Pages come from two stand-in web servers on loopback: the first is the bridge
// origin, the second another origin. Host windows are windows of the window layer.
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bridge/script_text.h"
#include "tests/browser/fixture.h"

using namespace browser_test;

namespace {

class BrowserGui : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Lighter and faster under a virtual display (the test script sets it as well).
    g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display: run the tests under xvfb-run";
    s_bridge = std::make_unique<page_server_t>();
    s_other = std::make_unique<page_server_t>("127.0.0.2");
    s_venue = std::make_unique<page_server_t>();
  }
  static void TearDownTestSuite() {
    s_bridge.reset();
    s_other.reset();
    s_venue.reset();
  }

  void SetUp() override {
    m_web =
        std::make_unique<cef::web_t>([this](const logger::utf8_text& line) { m_log.push_back(line.utf8()); },
                                     [this](const std::string& url) { m_loaded.push_back(url); }, nullptr);
    ASSERT_EQ(m_web->execute_process(), -1);
    ASSERT_TRUE(m_web->initialize());
    m_web->set_bridge_origin(s_bridge->origin());
    m_web->functions().set("report", [this](const std::string& text) {
      m_reports.push_back(text);
      return std::string();
    });
    m_web->functions().set("echo", [](const std::string& p) { return "echo:" + p; });
    m_web->functions().set("boom",
                           [](const std::string&) -> std::string { throw std::runtime_error("boom"); });
  }
  void TearDown() override {
    m_web.reset();
    pf::reset();
  }

  bool reported(const std::string& text) const {
    return std::find(m_reports.begin(), m_reports.end(), text) != m_reports.end();
  }
  bool wait_report(const std::string& text) {
    return pump_until([&] { return reported(text); });
  }
  std::string url(const std::string& page) const { return s_bridge->origin() + "/" + page; }

  // Pages that try to reach the bridge from where they must not call "pwn" with what they
  // reached; the window operations of such pages are recorded instead of carried out.
  void watch_for_intruders() {
    m_web->functions().set("pwn", [this](const std::string& path) {
      m_intrusions.push_back("ExcuteCpp " + path);
      return std::string();
    });
    m_web->client().set_window_ops([this](pf::window_id_t, const std::string&, const std::string& request) {
      m_intrusions.push_back("UIInt " + request);
      return std::string();
    });
  }

  static std::unique_ptr<page_server_t> s_bridge, s_other, s_venue;
  std::vector<std::string> m_intrusions;
  std::unique_ptr<cef::web_t> m_web;
  std::vector<std::string> m_reports, m_log, m_loaded;
};

std::unique_ptr<page_server_t> BrowserGui::s_bridge, BrowserGui::s_other, BrowserGui::s_venue;

TEST_F(BrowserGui, PageCallsReachNativeFunctionsAndAnswersReachTheCallingFrame) {
  host_t host("main_view", 640, 480);
  ASSERT_TRUE(m_web->create_browser(host.id, url("bridge.html?" + s_other->origin()), 0, 0, 640, 480));
  ASSERT_TRUE(m_web->has_browser("main_view"));

  // The answer arrives in the callback named by the page, main frame and same-origin frame
  // each in their own.
  ASSERT_TRUE(wait_report("main:echo:it's \\ \"q\"\n\xE2\x80\xA8"));
  ASSERT_TRUE(wait_report("frame:echo:from-frame"));
  // Frames of the bridge origin have both globals, another origin neither.
  std::string bridge_port = s_bridge->origin().substr(s_bridge->origin().rfind(':') + 1);
  std::string other_port = s_other->origin().substr(s_other->origin().rfind(':') + 1);
  ASSERT_TRUE(wait_report("child:" + bridge_port + ":function:function"));
  ASSERT_TRUE(wait_report("child:" + other_port + ":undefined:undefined"));
  // A function that throws answers "" and the process lives on; an unknown name (or one
  // that is not a string) is never answered.
  EXPECT_TRUE(reported("boom::string"));
  EXPECT_FALSE(std::any_of(m_reports.begin(), m_reports.end(),
                           [](const std::string& r) { return r.rfind("never:", 0) == 0; }));
  EXPECT_TRUE(reported("open:true"));  // window.open opened nothing

  // The call log names the function and never carries the password.
  bool logged_echo = false;
  for (const auto& line : m_log) {
    EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
    if (line.find("ExcuteCpp:cpp_func_name[echo]param_from_js[{\"user\":\"u\",\"password\":\"***\"}]") == 0)
      logged_echo = true;
  }
  EXPECT_TRUE(logged_echo);
  EXPECT_TRUE(std::any_of(m_log.begin(), m_log.end(), [](const std::string& l) {
    return l.find("ExcuteCpp:cpp_func_name[boom] failed") == 0;
  }));

  // Load end: the callback (status 200) and the message to the host.
  EXPECT_GE(host.load_ends, 1);
  EXPECT_NE(std::find(m_loaded.begin(), m_loaded.end(), url("bridge.html?" + s_other->origin())),
            m_loaded.end());
}

TEST_F(BrowserGui, NativeValuesReachThePageUnchanged) {
  host_t host("main_view", 400, 300);
  ASSERT_TRUE(m_web->create_browser(host.id, url("bridge.html?" + s_other->origin()), 0, 0, 400, 300));
  ASSERT_TRUE(wait_report("open:true"));
  const std::string hostile =
      "a'b\"c\\d\ne\r\xE2\x80\xA8"
      "f</script><b>g\xE2\x80\xA9h\\u0041";

  ASSERT_TRUE(m_web->set_local_storage("main_view", "k1", hostile));
  ASSERT_TRUE(m_web->call_page_function("main_view", "read_back", {"k1"}));
  ASSERT_TRUE(wait_report("stored:" + hostile));

  // A script text built with quoted literals delivers the same.
  ASSERT_TRUE(
      m_web->execute_js("main_view", tovik::bridge::build_call_script("set_localStorage", {"k2'", hostile})));
  ASSERT_TRUE(m_web->call_page_function("main_view", "read_back", {"k2'"}));
  ASSERT_TRUE(wait_report("stored:" + hostile));

  ASSERT_TRUE(m_web->call_by_cpp("main_view", "kind'1", R"({"a":"x'y\nz"})"));
  ASSERT_TRUE(wait_report(std::string("callbycpp:kind'1|") + R"({"a":"x'y\nz"})"));

  // From another thread too.
  bool sent = false;
  std::thread worker([&] { sent = m_web->call_page_function("main_view", "read_back", {"k1"}); });
  worker.join();
  EXPECT_TRUE(sent);
  m_reports.clear();
  ASSERT_TRUE(wait_report("stored:" + hostile));

  EXPECT_FALSE(m_web->set_local_storage("absent", "k", "v"));
  EXPECT_FALSE(m_web->execute_js("absent", "1"));
  EXPECT_FALSE(m_web->call_page_function("main_view", "alert('x');f", {}));
}

TEST_F(BrowserGui, RegisterBrowserCannotTakeANameHeldByAnotherBrowser) {
  host_t first("main_view", 300, 200), second("second", 300, 200);
  ASSERT_TRUE(m_web->create_browser(first.id, url("frame.html"), 0, 0, 300, 200));
  ASSERT_TRUE(m_web->create_browser(second.id, url("register.html"), 0, 0, 300, 200));
  auto main_view = m_web->client().find_browser("main_view");
  auto other = m_web->client().find_browser("second");
  ASSERT_TRUE(main_view && other);
  ASSERT_TRUE(wait_report("registered")) << "load ends: " << first.load_ends << " and " << second.load_ends
                                         << "; load errors: " << second.load_errors.size()
                                         << "; reports: " << ::testing::PrintToString(m_reports);
  EXPECT_EQ(m_web->client().find_browser("main_view"), main_view);
  EXPECT_EQ(m_web->client().find_browser("extra"), other);
  EXPECT_EQ(m_web->client().browser_window("extra"), second.id);
}

TEST_F(BrowserGui, LoadErrorsReachTheHostWindow) {
  host_t host("main_view", 300, 200);
  ASSERT_TRUE(m_web->create_browser(host.id, url("frame.html"), 0, 0, 300, 200));
  ASSERT_TRUE(pump_until([&] { return host.load_ends >= 1; }));
  std::string dead = "http://127.0.0.1:" + std::to_string(closed_port()) + "/missing.html";
  m_web->client().load_url("main_view", dead);
  ASSERT_TRUE(pump_until([&] { return !host.load_errors.empty(); }));
  EXPECT_EQ(host.load_errors[0].first, "main_view");
  EXPECT_EQ(host.load_errors[0].second, dead);
  EXPECT_TRUE(std::any_of(m_log.begin(), m_log.end(), [&](const std::string& l) {
    return l.find("load error happen!~ [err_code=") == 0 && l.find("[url=" + dead + "]") != std::string::npos;
  }));
  // A page that ends with 404 posts its load end but does not call the load-end callback.
  m_loaded.clear();
  int ends = host.load_ends;
  m_web->client().load_url("main_view", url("no-such-page.html"));
  ASSERT_TRUE(pump_until([&] { return host.load_ends > ends; }));
  EXPECT_TRUE(m_loaded.empty());
}

// The addresses whose loads failed in a web view, as the view's resources tell (the program
// hears nothing else of a frame's failed load). Connected by the signals' names: the tests do
// not include WebKit.
class failed_loads_t {
 public:
  explicit failed_loads_t(void* view) : m_view(G_OBJECT(g_object_ref(view))) {
    g_signal_connect_data(m_view, "resource-load-started", G_CALLBACK(on_started), new list_t(m_failed),
                          forget, GConnectFlags(0));
  }
  ~failed_loads_t() {
    g_signal_handlers_disconnect_by_func(m_view, reinterpret_cast<gpointer>(on_started), nullptr);
    g_object_unref(m_view);
  }
  failed_loads_t(const failed_loads_t&) = delete;
  failed_loads_t& operator=(const failed_loads_t&) = delete;
  std::size_t count(const std::string& address) const {
    return static_cast<std::size_t>(std::count(m_failed->begin(), m_failed->end(), address));
  }

 private:
  using list_t = std::shared_ptr<std::vector<std::string>>;
  static void forget(gpointer list, GClosure*) { delete static_cast<list_t*>(list); }
  static void on_started(GObject*, GObject* resource, GObject*, gpointer list) {
    g_signal_connect_data(resource, "failed", G_CALLBACK(on_failed), new list_t(*static_cast<list_t*>(list)),
                          forget, GConnectFlags(0));
  }
  static void on_failed(GObject* resource, GError*, gpointer list) {
    gchar* address = nullptr;
    g_object_get(resource, "uri", &address, nullptr);
    (*static_cast<list_t*>(list))->push_back(address ? address : "");
    g_free(address);
  }
  GObject* m_view;
  list_t m_failed = std::make_shared<std::vector<std::string>>();
};

TEST_F(BrowserGui, AFailedLoadReportsItsErrorOnlyAndEveryFinishedLoadEndsOnce) {
  host_t host("main_view", 300, 200);
  ASSERT_TRUE(m_web->create_browser(host.id, url("blank.html"), 0, 0, 300, 200));
  ASSERT_TRUE(pump_until([&] { return host.load_ends >= 1; }));
  failed_loads_t failed(m_web->client().find_browser("main_view")->native_view());
  const std::string dead = "http://127.0.0.1:" + std::to_string(closed_port()) + "/missing.html";
  struct case_t {
    const char* label;
    std::string address;                // loaded into the loaded page
    std::vector<std::string> finished;  // the loads that finish before the next page's
    std::size_t errors;                 // "load error" lines and 0x802 messages, each for `dead`
  };
  const std::vector<case_t> cases = {
      {"main frame", dead, {}, 1},
      // The frame's second load fails: the page and the frame's first load end once each (WebKit
      // tells the program nothing of a failed load in a frame).
      {"frame", url("frame_fails.html?" + dead), {url("frame_fails.html?" + dead), url("blank.html")}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    m_log.clear();
    m_loaded.clear();
    host.load_ends = 0;
    host.load_errors.clear();
    const std::size_t failures = failed.count(dead);
    m_web->client().load_url("main_view", c.address);
    ASSERT_TRUE(pump_until([&] { return failed.count(dead) > failures; })) << joined(m_log);
    // The page stays a while after the failure, then the next page's load end is the fence:
    // nothing of the failed load may come before or after it.
    pump_for(500ms);
    const std::string next = url("blank.html?next");
    ASSERT_TRUE(load_fence(*m_web, "main_view", host, m_loaded, next, static_cast<int>(c.finished.size())))
        << joined(m_log);
    auto finished = c.finished;
    finished.push_back(next);
    expect_load_ends(host, m_log, m_loaded, finished);
    EXPECT_EQ(load_error_addresses(m_log), std::vector<std::string>(c.errors, dead)) << joined(m_log);
    EXPECT_EQ(host.load_errors,
              (std::vector<std::pair<std::string, std::string>>(c.errors, {"main_view", dead})));
  }
}

TEST_F(BrowserGui, HistoryNavigationIsRefused) {
  host_t host("main_view", 300, 200);
  ASSERT_TRUE(m_web->create_browser(host.id, url("frame.html"), 0, 0, 300, 200));
  ASSERT_TRUE(pump_until([&] { return host.load_ends >= 1; }));
  m_web->client().load_url("main_view", url("page2.html"));
  ASSERT_TRUE(wait_report("back-done:/page2.html"));
  EXPECT_EQ(m_web->client().find_browser("main_view")->url(), url("page2.html"));
}

TEST_F(BrowserGui, HistoryNavigationOfAFrameIsRefused) {
  host_t host("main_view", 300, 200);
  ASSERT_TRUE(m_web->create_browser(host.id, url("history_frame.html"), 0, 0, 300, 200));
  ASSERT_TRUE(wait_report("back-done:/page2.html")) << joined(m_reports);
  pump_for(500ms);
  // frame.html was never loaded again.
  EXPECT_EQ(std::count(m_reports.begin(), m_reports.end(), "frame:echo:from-frame"), 1) << joined(m_reports);
  EXPECT_FALSE(reported("back-done:/frame.html"));
}

TEST_F(BrowserGui, TheUrlFilterRefusesEveryResourceOfAPage) {
  // Everything of the other origin and everything under /blocked of the page's own is refused.
  m_web->set_url_filter(
      cef::url_filter_t({{false, s_other->origin()}, {false, s_bridge->origin() + "/blocked"}}, true));
  host_t host("main_view", 400, 300);
  ASSERT_TRUE(m_web->create_browser(host.id, url("filter.html?" + s_other->origin()), 0, 0, 400, 300));

  const char* expected[] = {"image:ok",
                            "image-blocked:error",
                            "image-other:error",
                            "script-blocked:error",
                            "script-other:error",
                            "fetch:ok",
                            "fetch-blocked:error",
                            "fetch-other:error",
                            "fetch-redirect:error",
                            "xhr:ok",
                            "xhr-blocked:error",
                            "xhr-redirect:error",
                            "frame:echo:from-frame"};
  for (const char* report : expected) EXPECT_TRUE(wait_report(report)) << report << "\n" << joined(m_reports);
  // An image whose redirect is refused gets neither event from WebKit; it never loads.
  EXPECT_FALSE(reported("image-redirect:ok"));
  EXPECT_FALSE(reported("script:ran"));
  // The refused frames never loaded their documents.
  pump_for(500ms);
  for (const auto& line : m_log) {
    EXPECT_EQ(line.find("load end[url=" + url("blocked/")), std::string::npos) << line;
    EXPECT_EQ(line.find("load end[url=" + s_other->origin()), std::string::npos) << line;
  }

  // A filter set while the page lives reaches its web process: the page's own data is refused
  // now, and nothing else changed.
  m_reports.clear();
  m_web->set_url_filter(cef::url_filter_t({{false, url("data.txt")}}, true));
  pump_for(200ms);
  ASSERT_TRUE(m_web->execute_js("main_view",
                                "get('again', 'data.txt?again'); image('again-image', 'pixel.svg?again');"));
  EXPECT_TRUE(wait_report("again:error"));
  EXPECT_TRUE(wait_report("again-image:ok"));
}

TEST_F(BrowserGui, EveryFrameReportsItsLoadEnd) {
  host_t host("main_view", 400, 300);
  const std::string page = url("frames_load.html?" + s_other->origin());
  ASSERT_TRUE(m_web->create_browser(host.id, page, 0, 0, 400, 300));
  // The main frame, frame.html, missing.html (404), nested.html of the other origin and its
  // own frame, and the data: frame: six load ends, each posted to the host and logged.
  ASSERT_TRUE(pump_until([&] { return host.load_ends >= 6; })) << joined(m_log);
  pump_for(500ms);
  EXPECT_EQ(host.load_ends, 6) << joined(m_log);

  // The callback hears of the loads with status 200 only.
  auto loaded = [&](const std::string& u) {
    return std::find(m_loaded.begin(), m_loaded.end(), u) != m_loaded.end();
  };
  EXPECT_TRUE(loaded(page));
  EXPECT_TRUE(loaded(url("frame.html")));
  EXPECT_TRUE(loaded(s_other->origin() + "/nested.html"));
  EXPECT_TRUE(loaded(s_other->origin() + "/blank.html#inner"));
  EXPECT_FALSE(loaded(url("missing.html"))) << joined(m_loaded);

  auto logged = [&](const std::string& line) {
    return std::find(m_log.begin(), m_log.end(), line) != m_log.end();
  };
  EXPECT_TRUE(logged("load end[url=" + url("missing.html") + "]")) << joined(m_log);
  EXPECT_TRUE(logged("load end[url=" + s_other->origin() + "/blank.html#inner]"));
  // A data:text/html address is logged cut to 260 bytes.
  const std::string data = "data:text/html,<p>" + std::string(400, 'x') + "</p>";
  EXPECT_TRUE(logged("load end[url=" + data.substr(0, 260) + "]")) << joined(m_log);
}

TEST_F(BrowserGui, WindowOperationsChangeTheRealWindow) {
  host_t host("geo", 200, 150);
  ASSERT_TRUE(m_web->create_browser(host.id, url("geometry.html"), 0, 0, 200, 150));
  ASSERT_TRUE(wait_report("rect-done"));
  x_geometry_t g;
  ASSERT_TRUE(pump_until([&] {
    g = xwininfo(host.xid());
    return g.x == 40 && g.y == 50 && g.width == 420 && g.height == 300;
  })) << g.x
      << "," << g.y << " " << g.width << "x" << g.height;
  EXPECT_TRUE(g.viewable);

  ASSERT_TRUE(m_web->call_page_function("geo", "hide_me", {}));
  ASSERT_TRUE(wait_report("hidden"));
  ASSERT_TRUE(pump_until([&] { return !xwininfo(host.xid()).viewable; }));
  ASSERT_TRUE(m_web->call_page_function("geo", "show_me", {}));
  ASSERT_TRUE(wait_report("shown"));
  ASSERT_TRUE(pump_until([&] { return xwininfo(host.xid()).viewable; }));

  // The size the view was created with is no minimum.
  ASSERT_TRUE(m_web->call_page_function("geo", "shrink", {}));
  ASSERT_TRUE(wait_report("shrunk"));
  ASSERT_TRUE(pump_until([&] {
    g = xwininfo(host.xid());
    return g.width == 120 && g.height == 90;
  })) << g.width
      << "x" << g.height;

  // A non-positive size changes nothing.
  ASSERT_TRUE(m_web->call_page_function("geo", "bad_size", {}));
  ASSERT_TRUE(wait_report("bad-done"));
  pump_until([] { return false; }, 200ms);
  g = xwininfo(host.xid());
  EXPECT_EQ(g.width, 120);
  EXPECT_EQ(g.height, 90);
}

TEST_F(BrowserGui, AHiddenBrowserShownAgainCoversItsWindowAsItIsNow) {
  host_t host("main_view", 300, 200);
  ASSERT_TRUE(m_web->create_browser(host.id, url("frame.html"), 0, 0, 300, 200));
  ASSERT_TRUE(pump_until([&] { return host.load_ends >= 1; }));
  auto* view = static_cast<GtkWidget*>(m_web->client().find_browser("main_view")->native_view());
  m_web->client().show_browser("main_view", false);
  EXPECT_FALSE(gtk_widget_get_visible(view));
  pf::move_window(host.id, pf::rect_t{0, 0, 420, 310});
  m_web->client().show_browser("main_view", true);
  EXPECT_TRUE(gtk_widget_get_visible(view));
  ASSERT_TRUE(pump_until([&] {
    return gtk_widget_get_allocated_width(view) == 420 && gtk_widget_get_allocated_height(view) == 310;
  })) << gtk_widget_get_allocated_width(view)
      << "x" << gtk_widget_get_allocated_height(view);
  // Nothing holds the window at that size: it shrinks again.
  m_web->client().fit_views(host.id, 200, 120);
  pf::move_window(host.id, pf::rect_t{0, 0, 200, 120});
  x_geometry_t g;
  ASSERT_TRUE(pump_until([&] {
    g = xwininfo(host.xid());
    return g.width == 200 && g.height == 120;
  })) << g.width
      << "x" << g.height;
}

TEST_F(BrowserGui, BrowsersGoIntoWindowsOfTheWindowLayerWhereAsked) {
  host_t host("main_view", 300, 200);
  // Not a window of the window layer: refused.
  const pf::window_id_t bare =
      pf::register_window([](unsigned, pf::wparam_t, pf::lparam_t) -> pf::result_t { return 0; });
  EXPECT_FALSE(m_web->create_browser(bare, url("frame.html"), 0, 0, 300, 200));
  EXPECT_FALSE(m_web->create_browser(pf::no_window, url("frame.html"), 0, 0, 300, 200));
  pf::unregister_window(bare);
  ASSERT_TRUE(m_web->create_browser(host.id, url("frame.html"), 30, 40, 300, 200));
  auto browser = m_web->client().find_browser("main_view");
  ASSERT_TRUE(browser);
  auto* view = static_cast<GtkWidget*>(browser->native_view());
  ASSERT_TRUE(pump_until([&] {
    return gtk_widget_get_allocated_width(view) == 270 && gtk_widget_get_allocated_height(view) == 160;
  })) << gtk_widget_get_allocated_width(view)
      << "x" << gtk_widget_get_allocated_height(view);
  GtkAllocation a;
  gtk_widget_get_allocation(view, &a);
  EXPECT_EQ(a.x, 30);
  EXPECT_EQ(a.y, 40);
  EXPECT_EQ(browser->root_window(), host.id);
}

TEST_F(BrowserGui, DomVisitEndsWithAReplyAndNavigationGoesOnAfterIt) {
  host_t host("main_view", 300, 200);
  ASSERT_TRUE(m_web->create_browser(host.id, url("frame.html"), 0, 0, 300, 200));
  ASSERT_TRUE(pump_until([&] { return host.load_ends >= 1; }));
  bool answered = false;
  std::string text = "unset";
  m_web->client().visit_callbacks().set("no_visitor", [&](const std::string& t) {
    answered = true;
    text = t;
  });
  ASSERT_TRUE(m_web->visit_dom("main_view", "no_visitor"));
  ASSERT_TRUE(pump_until([&] { return answered; }));
  EXPECT_EQ(text, "");
  int ends = host.load_ends;
  m_web->client().load_url("main_view", url("geometry.html"));
  ASSERT_TRUE(pump_until([&] { return host.load_ends > ends; }));
  EXPECT_EQ(m_web->client().find_browser("main_view")->url(), url("geometry.html"));
  EXPECT_FALSE(m_web->visit_dom("absent", "no_visitor"));
}

TEST_F(BrowserGui, F5ReloadsAndOtherKeysReachTheHostWindow) {
  host_t host("main_view", 300, 200);
  ASSERT_TRUE(m_web->create_browser(host.id, url("frame.html"), 0, 0, 300, 200));
  ASSERT_TRUE(pump_until([&] { return host.load_ends >= 1; }));
  auto* view = static_cast<GtkWidget*>(m_web->client().find_browser("main_view")->native_view());
  gtk_widget_grab_focus(view);
  // A key press as the display delivers it to the host window (there is no window manager
  // under the test display to give a window the keyboard focus).
  auto* window = static_cast<GtkWidget*>(pf::native_of(host.id));
  auto press = [&](guint keyval) {
    for (auto type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
      GdkEvent* e = gdk_event_new(type);
      e->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
      e->key.send_event = TRUE;
      e->key.time = GDK_CURRENT_TIME;
      e->key.keyval = keyval;
      gdk_event_set_device(e, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
      gtk_main_do_event(e);
      gdk_event_free(e);
    }
  };
  press(GDK_KEY_a);
  ASSERT_TRUE(pump_until([&] { return !host.keys_down.empty(); }));
  EXPECT_EQ(host.keys_down, std::vector<unsigned>{GDK_KEY_a});

  int ends = host.load_ends;
  press(GDK_KEY_F5);
  ASSERT_TRUE(pump_until([&] { return host.load_ends > ends; }));
  EXPECT_EQ(host.keys_down, std::vector<unsigned>{GDK_KEY_a});  // F5 is not passed on
}

TEST_F(BrowserGui, CloseBrowserForgetsItsName) {
  host_t host("main_view", 300, 200);
  ASSERT_TRUE(m_web->create_browser(host.id, url("frame.html"), 0, 0, 300, 200));
  ASSERT_TRUE(m_web->has_browser("main_view"));
  m_web->client().close_browser("main_view");
  EXPECT_FALSE(m_web->has_browser("main_view"));
  EXPECT_FALSE(m_web->reload("main_view"));
  // Posts to the host after it is gone are dropped.
  pf::window_id_t id = host.id;
  pf::destroy_window(id);
  EXPECT_FALSE(pf::post(id, cef::load_end_message));
}

TEST_F(BrowserGui, FramesOfAnotherOriginInABridgePageCannotReachTheBridge) {
  watch_for_intruders();
  host_t host("main_view", 640, 480);
  // Another origin from the start, a data: frame, and a frame of the bridge origin sent to
  // another origin after it loaded; each tries parent, top, frames[n], contentWindow, opener.
  ASSERT_TRUE(m_web->create_browser(host.id, url("frames_host.html?" + s_other->origin()), 0, 0, 640, 480));
  for (const char* label : {"foreign", "data", "moved"})
    ASSERT_TRUE(wait_report(std::string("relay:done:") + label)) << label << "\n" << joined(m_reports);
  EXPECT_TRUE(m_intrusions.empty()) << joined(m_intrusions);
}

TEST_F(BrowserGui, DocumentsWithAnOpaqueOriginHaveNoBridgeWhateverTheirAddress) {
  watch_for_intruders();
  host_t host("main_view", 640, 480);
  // Frames of the bridge server in a bridge page, sandboxed by their attribute, by their
  // server's policy, and an inline one; each reports what it has and tries every way.
  ASSERT_TRUE(m_web->create_browser(host.id, url("sandbox_host.html"), 0, 0, 640, 480));
  for (const char* label : {"sandboxed", "policy", "srcdoc"}) {
    ASSERT_TRUE(wait_report(std::string("relay:bound:") + label + ":undefined:undefined"))
        << label << "\n"
        << joined(m_reports);
    ASSERT_TRUE(wait_report(std::string("relay:done:") + label)) << label << "\n" << joined(m_reports);
  }
  // A sandboxed frame that keeps its origin is of the bridge origin and has the bridge.
  EXPECT_TRUE(wait_report("frame:echo:from-frame")) << joined(m_reports);
  // A top page served with a sandbox policy has nothing either; then it goes to the done page.
  m_web->client().load_url("main_view", url("sandboxed/sandboxed_top.html?policy_top"));
  ASSERT_TRUE(wait_report("done:policy_top:undefined")) << joined(m_reports);
  EXPECT_TRUE(m_intrusions.empty()) << joined(m_intrusions);
}

TEST_F(BrowserGui, PagesThatAreNotOfTheBridgeOriginHaveNoBridgeNorLendItToTheirFrames) {
  watch_for_intruders();
  host_t host("main_view", 640, 480);
  ASSERT_TRUE(m_web->create_browser(host.id, url("blank.html"), 0, 0, 640, 480));
  // Each top-level page holds a frame of the bridge origin, asks it to call the bridge, tries
  // every path itself and then goes to the bridge origin's done page.
  const std::string bridge = s_bridge->origin();
  const std::string bridge_port = std::to_string(s_bridge->port());
  const std::string other = s_other->origin();
  auto escaped = [](std::string text) {
    std::string out;
    for (char c : text)
      out += c == '&' ? std::string("%26") : c == '?' ? std::string("%3F") : std::string(1, c);
    return out;
  };
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"foreign", other + "/foreign_top.html?foreign&" + bridge},
      // The bridge server under another name of the same address.
      {"alias", "http://localhost:" + bridge_port + "/foreign_top.html?alias&" + bridge},
      // An address that starts like the bridge origin but names another host.
      {"userinfo",
       "http://127.0.0.1:" + bridge_port + "@" + other.substr(7) + "/foreign_top.html?userinfo&" + bridge},
      // A page of the bridge origin that sends the browser elsewhere.
      {"redirect", bridge + "/redirect?" + escaped(other + "/foreign_top.html?redirect&" + bridge)},
  };
  for (const auto& [label, address] : cases) {
    m_web->client().load_url("main_view", address);
    ASSERT_TRUE(wait_report("done:" + label)) << label << "\n" << joined(m_reports);
  }
  EXPECT_TRUE(m_intrusions.empty()) << joined(m_intrusions);
}

TEST_F(BrowserGui, BridgePagesReadAllowListedWebServersAndNoOthers) {
  m_web->set_cors_allowlist({s_venue->origin()});
  host_t host("main_view", 300, 200);
  // The allow-listed server is on the bridge's host at another port; the other is elsewhere.
  ASSERT_TRUE(m_web->create_browser(host.id, url("cors.html?" + s_venue->origin() + "&" + s_other->origin()),
                                    0, 0, 300, 200));
  ASSERT_TRUE(wait_report("cors:venue-data|venue-data|blocked|blocked")) << joined(m_reports);
}

TEST_F(BrowserGui, TextThatIsNotUtf8OrHoldsZerosCrossesTheBridgeBothWays) {
  std::string exact_param;
  m_web->functions().set("exact", [&](const std::string& p) {
    exact_param = p;
    return std::string("r\0s\xFFt", 5);
  });
  host_t host("main_view", 400, 300);
  ASSERT_TRUE(m_web->create_browser(host.id, url("bridge.html?" + s_other->origin()), 0, 0, 400, 300));
  ASSERT_TRUE(wait_report("open:true"));

  // Page to native: the zero stays; native to page: invalid bytes become U+FFFD, zeros stay.
  ASSERT_TRUE(m_web->call_page_function("main_view", "exact_texts", {}));
  ASSERT_TRUE(wait_report("exact-json:\"r\\u0000s\xEF\xBF\xBDt\"")) << joined(m_reports);
  EXPECT_EQ(exact_param, std::string("a\0b\xC3\xBF"
                                     "c",
                                     6));

  // GBK bytes (of 打), a stray 0xFF and a zero in values given to the page: the page gets
  // U+FFFD for each byte that is no UTF-8, and the rest.
  const std::string gbk("\xB4\xF2|\xFF|z\0ero", 10);
  const std::string seen = "\"\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD|z\\u0000ero\"";
  ASSERT_TRUE(m_web->set_local_storage("main_view", "k3", gbk));
  ASSERT_TRUE(m_web->call_page_function("main_view", "read_back_json", {"k3"}));
  ASSERT_TRUE(wait_report("stored-json:" + seen)) << joined(m_reports);
  ASSERT_TRUE(
      m_web->execute_js("main_view", tovik::bridge::build_call_script("set_localStorage", {"k4", gbk})));
  ASSERT_TRUE(m_web->call_page_function("main_view", "read_back_json", {"k4"}));
  ASSERT_TRUE(wait_report("stored-json:" + seen)) << joined(m_reports);
  ASSERT_TRUE(m_web->call_by_cpp("main_view", "k\xFF", gbk));
  ASSERT_TRUE(wait_report("callbycpp-json:[\"k\xEF\xBF\xBD\"," + seen + "]")) << joined(m_reports);
}

TEST_F(BrowserGui, ANativeFunctionMayEndTheLayerWhileItRuns) {
  m_web->functions().set("quit", [this](const std::string&) {
    m_web.reset();
    return std::string("late");
  });
  host_t host("main_view", 300, 200);
  ASSERT_TRUE(m_web->create_browser(host.id, url("frame.html"), 0, 0, 300, 200));
  ASSERT_TRUE(pump_until([&] { return host.load_ends >= 1; }));
  ASSERT_TRUE(m_web->execute_js("main_view", "ExcuteCpp('quit', 'x', 'on_echo')"));
  ASSERT_TRUE(pump_until([&] { return !m_web; }));
}

TEST_F(BrowserGui, AnExceptionFromAHostCallbackIsLoggedAndContained) {
  std::vector<std::string> contained;
  pf::set_exception_log([&](const std::string& line) { contained.push_back(line); });
  m_web =
      std::make_unique<cef::web_t>([this](const logger::utf8_text& line) { m_log.push_back(line.utf8()); },
                                   [](const std::string& address) {
                                     if (address.find("blank.html") != std::string::npos)
                                       throw std::runtime_error("host callback failed");
                                   },
                                   nullptr);
  ASSERT_TRUE(m_web->initialize());
  m_web->set_bridge_origin(s_bridge->origin());
  m_web->functions().set("report", [this](const std::string& text) {
    m_reports.push_back(text);
    return std::string();
  });
  host_t host("main_view", 300, 200);
  ASSERT_TRUE(m_web->create_browser(host.id, url("blank.html"), 0, 0, 300, 200));
  ASSERT_TRUE(pump_until([&] { return !contained.empty(); }));
  EXPECT_NE(contained[0].find("host callback failed"), std::string::npos) << contained[0];
  // The layer goes on.
  m_web->client().load_url("main_view", url("done.html?after"));
  ASSERT_TRUE(wait_report("done:after"));
  pf::set_exception_log(nullptr);
}

}  // namespace

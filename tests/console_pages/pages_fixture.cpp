#include "pages_fixture.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "console.pb.h"
#include "console/core/constants.h"
#include "console/core/data.h"
#include "console/core/data_transfer.h"
#include "console/core/data_transfer_impl.h"
#include "framework/translate/md5.h"
#include "framework/util/util.h"

namespace fs = std::filesystem;
namespace pf = tovik::platform;
using namespace std::chrono_literals;

namespace console_pages_test {

// One name with quotes, a backslash, a closing script tag, an HTML entity, the two Unicode line
// separators and a tab, so a missing escape in JSON, script or HTML on its way to a page shows up.
const char* const k_venue_name = "星光\"网吧'\\ </script><b>&amp;\u2028\u2029\t";

// The result has to end in a separator, since callers append names such as "config" directly.
std::string program_dir() {
  return get_module_dir();
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Spreads the process id over the last three parts of a 127.x address, so test processes running
// side by side can use the same fixed port. The second part stays within 64 to 127 and so never
// meets 127.0.0.1. Process 70000 gives 127.65.17.112.
std::string own_loopback_address() {
  const unsigned pid = static_cast<unsigned>(::getpid());  // below 2^22
  return "127." + std::to_string(64 + ((pid >> 16) & 0x3f)) + "." + std::to_string((pid >> 8) & 0xff) + "." +
         std::to_string(pid & 0xff);
}

unsigned long x_window_id(pf::window_id_t window) {
  auto* widget = static_cast<GtkWidget*>(pf::native_of(window));
  // A widget has no GDK window until it is realized, and 0 then stands for "no X window".
  if (!widget || !gtk_widget_get_window(widget)) return 0;
  return gdk_x11_window_get_xid(gtk_widget_get_window(widget));
}

x_geometry_t xwininfo(pf::window_id_t window) {
  x_geometry_t g;
  const unsigned long xid = x_window_id(window);
  if (!xid) return g;
  // Has the X server finish the requests sent so far, because xwininfo asks over its own
  // connection and could otherwise see the old position.
  gdk_display_sync(gdk_display_get_default());
  const std::string cmd = "xwininfo -id " + std::to_string(xid) + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return g;
  char line[512];
  while (fgets(line, sizeof line, p)) {
    const std::string s = line;
    // Leaves the field as it was when the key is not in this line. The search is case-sensitive,
    // so "Width:" does not match the "Border width:" line.
    auto value = [&](const char* key, int& out) {
      const auto at = s.find(key);
      if (at != std::string::npos) out = std::stoi(s.substr(at + std::string(key).size()));
    };
    value("Absolute upper-left X:", g.x);
    value("Absolute upper-left Y:", g.y);
    value("Width:", g.width);
    value("Height:", g.height);
    if (s.find("Map State: IsViewable") != std::string::npos) g.viewable = true;
  }
  pclose(p);
  return g;
}

namespace {

// A stub program: appends its arguments (each ended by a zero byte) and a line feed to
// <name>.calls and its process id to <name>.pids, then stays until it is ended.
void write_stub(const std::string& path, const std::string& record, int status = -1) {
  std::ofstream out(path);
  out << "#!/bin/sh\n"
      << "echo $$ >> '" << record
      << ".pids'\n"
      // One call is one append of one write (stubs started together must not mix their lines).
      << "call=$(mktemp)\n"
      << "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$call\"\n"
      << "printf '\\n' >> \"$call\"\n"
      << "cat \"$call\" >> '" << record << ".calls'; rm -f \"$call\"\n";
  // A status of zero or more ends the stub at once with that status; the default of -1 makes it
  // stay. The exec keeps the process id written to the .pids file, so end_stubs reaches the sleep
  // itself.
  if (status >= 0)
    out << "exit " << status << "\n";
  else
    out << "exec sleep 120 </dev/null >/dev/null 2>&1\n";
  // Linux refuses to run a file that is still open for writing, so the script is closed before
  // anyone can start it.
  out.close();
  ::chmod(path.c_str(), 0755);
}

void end_stubs(const std::string& record) {
  std::istringstream pids(slurp(record + ".pids"));
  int pid = 0;
  // A stub that never ran has no .pids file and the loop ends at once. The test for a positive id
  // matters because kill() takes 0 and negative numbers as whole process groups.
  while (pids >> pid)
    if (pid > 0) ::kill(pid, SIGKILL);
}

Json::Value netbar() {
  Json::Value fields;
  fields["netbar_id"] = k_netbar_id;
  fields["netbar_token"] = k_netbar_token;
  fields["netbar_name"] = k_venue_name;
  fields["contacts"] = "张三";
  return fields;
}

}  // namespace

void console_pages::SetUpTestSuite() {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display: run the tests under xvfb-run";
}

// The steps build on each other: the logon needs the connection and addresses from start_services,
// and the home page can load only after the main window exists.
void console_pages::SetUp() {
  start_services();
  log_on();
  make_main_window();
  ASSERT_TRUE(wait_home_page()) << "the home page never loaded";
}

void console_pages::start_services() {
  pf::attach_ui_thread();
  const std::string dir = program_dir();
  // Removes settings an earlier test left behind. The folder is filled again before the console
  // context is created.
  fs::remove_all(dir + "config");
  fs::create_directories(dir + "config");
  // Debug lines on: the browser layer's load lines are among them.
  std::ofstream(dir + "config/config.ini") << "[log]\r\nlevel=1\r\n";
  m_dir = std::make_unique<testbed::temp_dir_t>();
  // These two stubs sit beside the test program and stay running until the teardown. The xdg-open
  // stub is found through PATH and exits with 0 straight away.
  write_stub(dir + "print", m_dir->path() + "/print");
  write_stub(dir + "dorvel", m_dir->path() + "/dorvel");
  fs::create_directories(m_dir->path() + "/bin");
  write_stub(m_dir->path() + "/bin/xdg-open", m_dir->path() + "/xdg-open", 0);
  const char* path = std::getenv("PATH");
  m_old_path = path ? path : "";
  ::setenv("PATH", (m_dir->path() + "/bin:" + m_old_path).c_str(), 1);

  m_host = own_loopback_address();
  m_server = std::make_unique<core_server_t>(m_host, 22201);
  m_venue = std::make_unique<testbed::standin_t>(
      "venue_web.py", std::vector<std::string>{"--host", m_host, "--record", m_dir->path() + "/venue.jsonl"});
  m_foreign = std::make_unique<testbed::standin_t>(
      "venue_web.py", std::vector<std::string>{"--host", "127.0.0.1", "--root", TOVIK_TEST_PAGES, "--record",
                                               m_dir->path() + "/foreign.jsonl"});
  m_web_api = std::make_unique<testbed::standin_t>(
      "web_api.py",
      std::vector<std::string>{"--record", m_dir->path() + "/web_api.jsonl", "--scenario", "check", "--token",
                               k_operator_token, "--account", std::string(k_account) + ":" + k_password,
                               "--netbar", std::to_string(k_netbar_id) + ":" + k_netbar_token});

  m_context = std::make_unique<tovik::console_context_t>();
  // The sink is added before the services are created, so their first lines are kept as well. It
  // takes m_lock because log_lines() may be reading at the same moment.
  m_context->get_logger().add_sink([this](const std::string& line) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_lines.push_back(line);
  });
  tovik::data_transfer_t::options_t options;
  options.heartbeat_seconds = 1;
  m_context->create_services(options);
  m_bridge = &tovik::create_page_bridge(*m_context);
  ASSERT_TRUE(m_bridge->init());
  m_context->start();
  m_interfaces = tovik::register_page_interfaces(*m_context);
  // The way back from page to test: a script that calls ExcuteCpp with this name adds its text to
  // m_reports, where page_value looks for it.
  m_bridge->register_interface("test_report", [this](const std::string& text) {
    m_reports.push_back(text);
    return std::string();
  });

  // Not a visible window but a target for messages. It keeps only logon results, and log_on waits
  // for the first of them.
  m_logon_window = pf::register_window([this](unsigned message, pf::wparam_t wparam, pf::lparam_t lparam) {
    if (message == tovik::WM_LOGON_NOTIFY && wparam == tovik::LOGON_RESULT) m_logon_results.push_back(lparam);
    return pf::result_t{0};
  });
  tovik::data_t* data = m_context->data();
  data->set_logon_window(m_logon_window);
  auto urls = data->get_as<console::url>();
  urls->set_login_url(m_web_api->base_url() + "/user/login/dologin?");
  data->store(urls);
  auto logout = std::make_shared<console::logout_bar_info>();
  logout->set_url(m_web_api->base_url() + "/user/login/logout?");
  data->store(logout);

  // The core server tells the venue and its web server.
  ASSERT_TRUE(m_context->transfer()->get_impl().connect(m_host));
  ASSERT_EQ(m_server->wait_frames(1, "session_type"), 1);
  // The connection number from the session frame is what send() uses to address this console, so
  // it has to be known before the first send.
  m_conn = m_server->frames("session_type")[0]["conn"].asInt();
  send("core.netbar_info", netbar());
  Json::Value port;
  port["port"] = std::to_string(m_venue->port());
  send("core.http_svr_info", port);
  // The announced port takes effect only through the running loop. Pages count on the bridge
  // knowing its origin, so setup does not go on before that.
  ASSERT_TRUE(pump_until([&] { return !m_bridge->bridge_origin().empty(); }));
}

void console_pages::log_on() {
  // The hash is taken over the GBK bytes, not the UTF-8 ones; the two differ as soon as a password
  // has characters beyond ASCII.
  const std::string password = to_gbk_text(k_password);
  m_context->transfer()->login(to_gbk_text(k_account), md5_hex_string(password), password);
  ASSERT_TRUE(pump_until([&] { return !m_logon_results.empty(); }));
  ASSERT_EQ(m_logon_results[0], 1) << "the stand-in web API refused the logon";
}

void console_pages::make_main_window() {
  const pf::rect_t area = pf::work_area_at(pf::point_t{0, 0});
  // The box holds left, top, right and bottom. A work area starting at 0,0 gives 40,30 to
  // 1040,630, and a panel at the top or left shifts it along.
  m_box = {area.x + 40, area.y + 30, area.x + 40 + 1000, area.y + 30 + 600};
  tovik::main_window_services_t services;
  // Reads m_box at each call, so a later change to it is seen. The two dialog services only count,
  // which keeps real dialogs from opening.
  services.console_rect = [this] { return m_box; };
  services.show_relogin_dialog = [this] { ++m_relogin_dialogs; };
  services.show_account_dialog = [this] { ++m_account_dialogs; };
  m_main = std::make_shared<tovik::CMainWnd>(*m_context, services);
  ASSERT_TRUE(m_main->Create(m_box, "about:blank"));
  m_interfaces->set_main_window(m_main);
  m_main->Show();
}

bool console_pages::wait_home_page() {
  const std::string home = m_context->get_url(tovik::k_url_index);
  // The right address alone is not enough; the loading window must be hidden too before the page
  // counts as there.
  return pump_until([&] {
    auto browser = m_bridge->web().client().find_browser(tovik::k_main_view);
    return browser && browser->url() == home && !pf::is_visible(m_main->loading_window().window());
  });
}

void console_pages::TearDown() {
  // No credential reached a log line, in whatever form a page or a script carried it.
  for (const std::string& line : log_lines())
    for (const char* secret : {k_netbar_token, "NB%2btok", k_operator_token, "w0rd"})
      EXPECT_EQ(line.find(secret), std::string::npos) << "a credential in the log line: " << line;
  // The windows and interfaces go before the context they were built on. The logon window is
  // unregistered after the context, so its target exists as long as the console may still report
  // to it.
  m_main.reset();
  if (m_interfaces) m_interfaces->set_main_window({});
  m_interfaces.reset();
  m_context.reset();
  if (m_logon_window != pf::no_window) pf::unregister_window(m_logon_window);
  // Lets messages still queued by the shutdown arrive, then clears any quit request so that the
  // next test's loop does not inherit it.
  pump_for(50ms);
  pf::reset_quit();
  if (m_dir) {
    for (const char* name : {"print", "dorvel", "xdg-open"}) end_stubs(m_dir->path() + "/" + name);
    ::setenv("PATH", m_old_path.c_str(), 1);
  }
  m_web_api.reset();
  m_foreign.reset();
  m_venue.reset();
  m_server.reset();
}

// Runs the GTK loop on the calling thread until the condition holds, and returns false once the
// time is up. The condition is tested first, so one that already holds returns without handling
// any event.
bool console_pages::pump_until(const std::function<bool()>& done, std::chrono::seconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Does not block for events, so the condition and the deadline are checked again at least
    // every few milliseconds while nothing happens.
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Always uses the whole span, which suits checks that something does not happen.
void console_pages::pump_for(std::chrono::milliseconds span) {
  const auto deadline = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < deadline)
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(2ms);
}

void console_pages::run_in(const std::string& browser, const std::string& script) {
  ASSERT_TRUE(m_bridge->web().execute_js(browser, script)) << "no browser " << browser;
}

void console_pages::call(const std::string& name, const std::string& param) {
  // Quoting as JSON gives valid script literals, so quotes and backslashes in the parameter reach
  // the interface unchanged: a"b is sent as "a\"b".
  run_in(tovik::k_main_view, "ExcuteCpp(" + Json::valueToQuotedString(name.c_str()) + ", " +
                                 Json::valueToQuotedString(param.c_str()) + ", '');");
}

// Evaluates an expression in a page and returns its text, or an empty string and a test failure if
// no report comes. The numbered tag ties the answer to this call. With the tag value3: the
// expression 1+1 reports "value3:2" and returns "2"; without the parentheses it would be "11".
std::string console_pages::page_value(const std::string& browser, const std::string& expression) {
  static int serial = 0;
  const std::string tag = "value" + std::to_string(++serial) + ":";
  run_in(browser, "ExcuteCpp('test_report', '" + tag + "' + (" + expression + "), '');");
  std::string found;
  const bool reported = pump_until([&] {
    // Compares only the start of each report. The colon in the tag keeps value1 from matching a
    // report of value12.
    for (const auto& r : m_reports)
      if (r.rfind(tag, 0) == 0) {
        found = r.substr(tag.size());
        return true;
      }
    return false;
  });
  EXPECT_TRUE(reported) << "no report of " << expression << " from " << browser;
  return found;
}

std::vector<std::string> console_pages::log_lines() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_lines;
}

// Counts lines, not occurrences, so a line holding the text twice counts once.
int console_pages::log_count(const std::string& text) {
  int n = 0;
  for (const auto& line : log_lines())
    if (line.find(text) != std::string::npos) ++n;
  return n;
}

int console_pages::load_ends(const std::string& url) {
  // The closing brackets belong to the search, so a longer address that merely begins with this
  // one is not counted.
  return log_count("load end[url=" + url + "]]");
}

// Reads back what write_stub's script recorded, one entry per call. The bytes "a", zero, zero,
// line feed become the two arguments "a" and "". A line without a zero byte is a call without
// arguments, and a missing file gives no calls. An argument must not contain a line feed, which
// would split its call in two.
std::vector<std::vector<std::string>> console_pages::stub_calls(const std::string& name) {
  std::vector<std::vector<std::string>> calls;
  std::istringstream in(slurp(m_dir->path() + "/" + name + ".calls"));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> args;
    std::size_t start = 0;
    for (std::size_t zero; (zero = line.find('\0', start)) != std::string::npos; start = zero + 1)
      args.push_back(line.substr(start, zero - start));
    calls.push_back(args);
  }
  return calls;
}

Json::Value console_pages::requests(const std::string& record) {
  Json::Value entries(Json::arrayValue);
  for (const std::string& line : testbed::read_lines(m_dir->path() + "/" + record)) {
    Json::Value entry;
    std::string errors;
    std::istringstream in(line);
    if (Json::parseFromStream(Json::CharReaderBuilder(), in, &entry, &errors)) entries.append(entry);
  }
  return entries;
}

void console_pages::send(const std::string& type, const Json::Value& fields) {
  Json::Value request;
  request["cmd"] = "send";
  request["type"] = type;
  request["fields"] = fields;
  request["conn"] = m_conn;
  // Exactly one frame has to go out; any other count means the connection in m_conn was not
  // reached as expected.
  EXPECT_EQ(m_server->cmd(request)["sent"].asInt(), 1) << type;
}

}  // namespace console_pages_test

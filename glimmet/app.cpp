#include "glimmet/app.h"

#include <google/protobuf/stubs/common.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "bridge/origin.h"
#include "framework/logger/masked_text.h"
#include "glimmet/params.h"
#include "platform/program_loop.h"
#include "platform/window.h"

namespace tovik::glimmet {

namespace {

// How long the exit waits for address launchers to report how they ended.
constexpr std::chrono::seconds k_launcher_wait{10};
// The starter's message; the listener's name is this, "." and the process id.
constexpr const char* k_exec_start_param = "_glimmet_exec_start_param";

}  // namespace

program_values_t program_values() {
  program_values_t values;
  values.session = glimmet_session;
  values.pages = {{1, "/html/message/index.html"}};
  values.log_file_name = "glimmet";
  values.log_client_prefix = "glimmet_";
  return values;
}

CGlimmetApp::CGlimmetApp(link_settings_t settings)
    : m_context(std::make_unique<app_context_t>(program_values(), std::move(settings))),
      m_log(m_context->log()) {
  // The browser layer's own lines are not logged.
  m_web = std::make_unique<cef::web_t>([](const logger::utf8_text&) {},
                                       [this](const std::string& url) { on_page_loaded(url); }, nullptr);
}

CGlimmetApp::~CGlimmetApp() = default;

int CGlimmetApp::run(int argc, char** argv) {
  // SIGTERM, SIGINT and SIGHUP end the loop, and the program exits in order (worker,
  // connection, log file).
  platform::catch_quit_signals([] { platform::quit(); });
  const bool started = InitInstance(argc, argv);
  if (started) platform::run_main_loop();
  ExitInstance();
  return started ? 0 : 1;
}

bool CGlimmetApp::InitInstance(int argc, char** argv) {
  // What a callback of the toolkit throws is contained there and logged here.
  platform::set_exception_log(
      [log = m_log](const std::string& line) { write_log(log, logger::error, "%s", line); });
  // The browser layer's helpers are programs of their own: no sub-process of this program ends here.
  m_web->execute_process();
  write_log(m_log, logger::info, "init instance...");
  std::optional<std::string> argument;
  if (argc >= 2 && argv[1] != nullptr) argument = argv[1];
  write_log(m_log, logger::info, "app input params[%s]",
            argument ? masked_argument(*argument) : logger::utf8_text("empty"));
  const std::string need = "the page window needs a window system";
  if (!platform::require_display("glimmet", need)) {
    write_log(m_log, logger::error, "no display: %s", need);
    return false;
  }
  if (!m_web->initialize()) {
    write_log(m_log, logger::error, "cef init error! ");
    return false;
  }
  register_page_functions();
  if (!create_main_window(argument)) return false;
  listen_exec_start_param();
  return true;
}

void CGlimmetApp::register_page_functions() {
  m_web->functions().set("close_win", [this](const std::string& param) { return close_win(param); });
  m_web->functions().set("open_in_default_browser",
                         [this](const std::string& url) { return open_in_default_browser(url); });
}

bool CGlimmetApp::create_main_window(const std::optional<std::string>& argument) {
  m_window = new CefOvlaDlg(*this, *m_web, m_log, argument);
  // Only the page's own origin gets the page functions; its pages may read the venue's web
  // server that they are given as "bar_http".
  m_web->set_bridge_origin(bridge::url_origin(m_window->url()));
  const std::string web_server = bridge::url_origin("http://" + m_window->svr_info());
  if (!web_server.empty()) m_web->set_cors_allowlist({web_server});
  if (!m_window->CreateCentered()) {
    write_log(m_log, logger::error, "create main window failed");
    return false;
  }
  m_window_id = m_window->GetHwnd();
  m_window->BringToFront();
  return true;
}

void CGlimmetApp::listen_exec_start_param() {
  const std::string name = std::string(k_exec_start_param) + "." + std::to_string(::getpid());
  std::string error;
  m_exec_start_param = platform::hand_over_listener_t::listen(
      name,
      [this](const std::string&) {
        // A window that is closing stays closed.
        if (m_window && !platform::quit_requested()) m_window->OnExecStartParam();
      },
      &error);
  if (!m_exec_start_param)
    write_log(m_log, logger::error, "listen for %s failed[%s]", k_exec_start_param, logger::utf8_text(error));
}

void CGlimmetApp::start_worker() {
  if (!m_context || !m_window) return;
  page_calls_t page;
  page.set_local_storage = [this](const std::string& key, const std::string& value) {
    set_local_storage(key, value);
  };
  page.call_by_cpp = [this](const std::string& type, const std::string& json) { call_by_cpp(type, json); };
  m_context->start_worker(m_window->GetHwnd(), std::move(page));
}

void CGlimmetApp::on_page_loaded(const std::string&) {
  if (!m_first_load.exchange(false)) return;
  push_bar_http();
  const platform::window_id_t window = m_window_id;
  if (window != platform::no_window) platform::post(window, WM_NAVIGATE_PAGE, 0, 0);
}

void CGlimmetApp::push_bar_http() {
  if (!m_window) return;
  set_local_storage("bar_http", "http://" + m_window->svr_info());
}

void CGlimmetApp::set_local_storage(const std::string& key, const std::string& value) {
  std::string text = value;
  text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
  if (m_web) m_web->set_local_storage(k_browser_name, key, text);
}

void CGlimmetApp::call_by_cpp(const std::string& type, const std::string& json) {
  if (m_web) m_web->call_by_cpp(k_browser_name, type, json);
}

std::string CGlimmetApp::close_win(const std::string& param) {
  write_log(m_log, logger::info, "close window[name=%s]", logger::utf8_text(logger::masked_text(param)));
  close_main_window();
  return "";
}

std::string CGlimmetApp::open_in_default_browser(const std::string& url) {
  write_log(m_log, logger::info, "open_in_default_browser[url=%s]", logged_address(url));
  // Only web addresses leave the program: nothing the page names can open a file or run a
  // program. Nothing opened, nothing closed.
  if (!is_web_address(url)) {
    write_log(m_log, logger::error,
              "open_in_default_browser refused[url=%s]: only http and https addresses are opened",
              logged_address(url));
    return "";
  }
  std::string error;
  if (!m_launcher.open(url, &error)) {
    write_log(m_log, logger::error, "open_in_default_browser failed[%s]", error);
    return "";
  }
  close_main_window();
  return "";
}

void CGlimmetApp::close_main_window() {
  if (!m_window) return;
  m_window->HideWindow();
  platform::quit();
  m_web->client().show_browser(k_browser_name, false);
}

void CGlimmetApp::ExitInstance() {
  if (!m_context) return;
  // The starter finds nobody listening from now on, and the socket is gone.
  m_exec_start_param.reset();
  for (const auto& result : m_launcher.wait(k_launcher_wait)) {
    if (!result.ended)
      write_log(m_log, logger::info, "open_in_default_browser still running[url=%s]",
                logged_address(result.url));
    else if (result.status != 0)
      write_log(m_log, logger::error,
                "open_in_default_browser failed[url=%s]: the address launcher ended with status %d",
                logged_address(result.url), result.status);
  }
  m_context->shutdown();
  m_web->shutdown();
  if (m_window) {
    m_window->Close();
    m_window.reset();
  }
  m_window_id = platform::no_window;
  m_context.reset();
  platform::shutdown();
  google::protobuf::ShutdownProtobufLibrary();
}

}  // namespace tovik::glimmet

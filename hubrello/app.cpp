/*
 * Runs the message centre's process: claims the single instance, brings up the browser layer and
 * the window, and takes everything down in a fixed order. The worker starts once the browser
 * exists, and its page calls go through m_page_caller, which m_page_lock guards and which is
 * emptied before the browser layer goes. Hand-overs and page loads reach the window by messages
 * posted to m_main_window. ExitInstance follows InitInstance even when the start failed.
 */
#include "hubrello/app.h"

#include <google/protobuf/stubs/common.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "framework/logger/masked_text.h"
#include "hubrello/main_window.h"
#include "platform/message_layer_guard.h"
#include "platform/program_loop.h"
#include "platform/window.h"

namespace tovik::hubrello {

program_values_t program_values() {
  program_values_t values;
  values.session = hubrello_session;
  values.pages = {{1, k_center_page}};
  values.log_file_name = "console_sarvello";
  values.log_client_prefix = "hubrello_";
  return values;
}

// Joins the arguments with single blanks, trims both ends, then takes at most one quote off each
// end. The two arguments "a and b" thus give a b; blanks just inside the quotes stay.
std::string hand_over_text(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i] ? argv[i] : "";
  }
  // The cast matters for UTF-8 bytes: isspace is undefined for the negative values a plain char
  // may hold.
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && blank(text.back())) text.pop_back();
  std::size_t first = 0;
  while (first < text.size() && blank(text[first])) ++first;
  text.erase(0, first);
  if (!text.empty() && text.front() == '"') text.erase(0, 1);
  // Tested for empty again, because a text of one single quote has just lost it.
  if (!text.empty() && text.back() == '"') text.pop_back();
  return text;
}

CConsoleSarvelloApp::CConsoleSarvelloApp(link_settings_t settings)
    : m_context(std::make_unique<app_context_t>(program_values(), std::move(settings))),
      m_log(m_context->log()) {
  // The load callback captures this, so the application has to outlive the browser layer's
  // callbacks.
  m_web = std::make_unique<cef::web_t>(
      [log = m_log](const logger::utf8_text& text) { write_log(log, logger::debug, "cef-log [%s]", text); },
      [this](const std::string& url) { on_page_loaded(url); }, nullptr);
}

CConsoleSarvelloApp::~CConsoleSarvelloApp() {
  // Without ExitInstance (tests): the worker ends before the window and the browser go.
  if (m_context) m_context->shutdown();
  set_page_caller(nullptr);
  m_window.reset();
}

int CConsoleSarvelloApp::run(int argc, char** argv) {
  // SIGTERM, SIGINT and SIGHUP end the loop, and the program exits in order.
  platform::catch_quit_signals([] { platform::quit(); });
  const bool started = InitInstance(argc, argv);
  if (started) platform::run_main_loop();
  // Also runs after a failed start, so it has to cope with a window or instance that was never
  // made.
  ExitInstance();
  // A later start that handed over to the first one ended as it should.
  return started || m_handed_over ? 0 : 1;
}

bool CConsoleSarvelloApp::InitInstance(int argc, char** argv) {
  // What a callback of the toolkit throws is contained there and logged here.
  platform::set_exception_log(
      [log = m_log](const std::string& line) { write_log(log, logger::error, "%s", line); });
  // The browser layer's helpers are programs of their own: no browser sub-process of this
  // program ends here.
  m_web->execute_process();
  write_log(m_log, logger::info, "init instance...");
  const std::string need = "the message centre needs a window system";
  if (!platform::require_display("hubrello", need)) {
    write_log(m_log, logger::error, "no display: %s", need);
    return false;
  }
  platform::attach_ui_thread();
  // Comes before the browser layer's initialize, so a start that hands over ends without bringing
  // it up.
  if (!check_single_instance(argc, argv)) return false;
  if (!m_web->initialize()) {
    write_log(m_log, logger::error, "cef init error! ");
    return false;
  }
  // Captures the bare pointer: the caller has to be emptied before m_web is reset.
  set_page_caller([web = m_web.get()](const std::string& function, const std::vector<std::string>& args) {
    web->call_page_function(k_browser_name, function, args);
  });
  m_web->functions().set("close_win", [this](const std::string& param) { return close_win(param); });
  m_web->functions().set("flash_ico", [this](const std::string& param) { return flash_ico(param); });
  if (!create_main_window()) {
    write_log(m_log, logger::error, "create main window failed");
    return false;
  }
  m_window->Show();
  return true;
}

// True lets the start go on. A start that handed over also sets m_handed_over, which turns run's
// exit code from 1 into 0; one that got no answer ends with 1.
bool CConsoleSarvelloApp::check_single_instance(int argc, char** argv) {
  platform::single_instance_t::claim_t claim = platform::single_instance_t::claim(
      k_instance_name, hand_over_text(argc, argv), [this](const std::string&) {
        // The text handed over is not used: the window comes to the front.
        on_hand_over();
      });
  switch (claim.role) {
    case platform::single_instance_t::role_t::first:
      m_instance = std::move(claim.instance);
      if (!claim.error.empty())
        write_log(m_log, logger::error, "single instance: %s", logger::utf8_text(claim.error));
      return true;
    case platform::single_instance_t::role_t::handed_over:
      write_log(m_log, logger::info, "another instance runs: handed over to it");
      m_handed_over = true;
      return false;
    case platform::single_instance_t::role_t::not_answered:
      write_log(m_log, logger::error, "single instance: %s", logger::utf8_text(claim.error));
      return false;
    case platform::single_instance_t::role_t::failed:
      // Better a second message centre than none.
      write_log(m_log, logger::error, "single instance: %s", logger::utf8_text(claim.error));
      return true;
  }
  return true;
}

// Posts a message instead of touching the window here. Until on_browser_created has stored the id,
// a hand-over has no effect.
void CConsoleSarvelloApp::on_hand_over() {
  const platform::window_id_t window = m_main_window;
  if (window != platform::no_window) platform::post(window, WM_BRING_TO_FRONT, 0, 0);
}

bool CConsoleSarvelloApp::create_main_window() {
  // Assigned before CreateCentered, so that on_browser_created finds m_window even if it is called
  // during creation.
  m_window = std::make_unique<CMainWnd>(*this, *m_web, m_log);
  return m_window->CreateCentered();
}

void CConsoleSarvelloApp::on_browser_created() {
  if (!m_window) return;
  // Stored first, because start_worker passes this id to the context.
  m_main_window = m_window->window();
  start_worker();
}

void CConsoleSarvelloApp::quit() {
  platform::quit();
}

// The page's close request only hides the window; the message loop goes on until quit.
std::string CConsoleSarvelloApp::close_win(const std::string&) {
  if (m_window) m_window->hide_to_tray();
  return "";
}

std::string CConsoleSarvelloApp::flash_ico(const std::string&) {
  if (m_window) m_window->flash();
  return "";
}

// The reset m_context marks the exit as done, so a second call returns at once. The context is
// shut down first because the worker's page calls capture this and lead to the browser.
void CConsoleSarvelloApp::ExitInstance() {
  if (!m_context) return;
  m_context->shutdown();
  set_page_caller(nullptr);
  if (m_web) m_web->shutdown();
  // Cleared while m_instance still exists: a hand-over that arrives after this finds no_window and
  // posts nothing.
  m_main_window = platform::no_window;
  m_window.reset();
  m_web.reset();
  m_instance.reset();
  m_context.reset();
  platform::shutdown();
  // Last, since protobuf must not be used after this call.
  google::protobuf::ShutdownProtobufLibrary();
}

void CConsoleSarvelloApp::start_worker() {
  if (!m_context) return;
  page_calls_t page;
  page.set_local_storage = [this](const std::string& key, const std::string& value) {
    set_local_storage(key, value);
  };
  page.call_by_cpp = [this](const std::string& type, const std::string& json) { call_by_cpp(type, json); };
  m_context->start_worker(m_main_window, std::move(page));
}

void CConsoleSarvelloApp::on_page_loaded(const std::string& url) {
  if (!m_context) return;  // after ExitInstance
  write_log(m_context->log(), logger::info, "cef-log load url[%s] done.",
            logger::utf8_text(logger::masked_text(url)));
  if (url.find(k_center_page) == std::string::npos) return;
  // exchange returns the old value, so one load of the centre page gets through. The reload posted
  // below arrives here again, reads false and stops; without this the page would reload endlessly.
  if (!m_first_load.exchange(false)) return;
  push_connection_info();
  const platform::window_id_t window = m_main_window;
  if (window != platform::no_window) platform::post(window, WM_NAVIGATE_PAGE, 0, 0);
}

void CConsoleSarvelloApp::push_connection_info() {
  center_t* center = m_context ? m_context->center() : nullptr;
  if (center == nullptr) return;
  const std::string host = center->host();
  const std::string port = center->web_port();
  set_local_storage("socket_info", host + ":" + port);
  set_local_storage("bar_http", "http://" + host + ":" + port);
}

void CConsoleSarvelloApp::set_local_storage(const std::string& key, const std::string& value) {
  std::string text = value;
  text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
  call_page("set_localStorage", {key, text});
}

void CConsoleSarvelloApp::call_by_cpp(const std::string& type, const std::string& json) {
  call_page("CallByCpp", {type, json});
}

void CConsoleSarvelloApp::set_page_caller(page_call_fn_t caller) {
  std::lock_guard<std::mutex> g(m_page_lock);
  m_page_caller = std::move(caller);
}

// Copies the caller under the lock and calls it outside, so a slow page call does not block
// set_page_caller. A copy can still be running after the caller is emptied, so the worker has to
// end before the browser layer goes.
void CConsoleSarvelloApp::call_page(const std::string& function, const std::vector<std::string>& args) {
  page_call_fn_t caller;
  {
    std::lock_guard<std::mutex> g(m_page_lock);
    caller = m_page_caller;
  }
  if (caller) caller(function, args);
}

}  // namespace tovik::hubrello

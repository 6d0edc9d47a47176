#include "hubrello/app.h"

#include <google/protobuf/stubs/common.h>

#include <algorithm>
#include <utility>

#include "hubrello/message_loop.h"

namespace tovik::hubrello {

program_values_t program_values() {
  program_values_t values;
  values.session = hubrello_session;
  values.pages = {{1, k_center_page}};
  values.log_file_name = "console_sarvello";
  values.log_client_prefix = "hubrello_";
  return values;
}

CConsoleSarvelloApp::CConsoleSarvelloApp(link_settings_t settings)
    : m_context(std::make_unique<app_context_t>(program_values(), std::move(settings))) {}

CConsoleSarvelloApp::~CConsoleSarvelloApp() = default;

int CConsoleSarvelloApp::run(int argc, char** argv) {
  catch_quit_signals();
  if (InitInstance(argc, argv)) run_message_loop();
  ExitInstance();
  return 0;
}

bool CConsoleSarvelloApp::InitInstance(int, char**) {
  // The browser layer's helpers are programs of their own: no browser sub-process of this
  // program ends here.
  write_log(m_context->log(), logger::info, "init instance...");
  // FIXME: the single-instance check with the hand-over of the command line goes here: a
  // second instance brings the first one's window to the front and ends.
  platform::attach_ui_thread();
  // FIXME: the browser layer, the page functions "close_win" and "flash_ico" and the main
  // window go here; the creation of the window's page browser then starts the worker. Until
  // the window exists the worker starts at once.
  start_worker();
  return true;
}

void CConsoleSarvelloApp::ExitInstance() {
  if (!m_context) return;
  m_context->shutdown();
  m_context.reset();
  platform::shutdown();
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
  write_log(m_context->log(), logger::info, "cef-log load url[%s] done.", url);
  if (url.find(k_center_page) == std::string::npos) return;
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

void CConsoleSarvelloApp::call_page(const std::string& function, const std::vector<std::string>& args) {
  page_call_fn_t caller;
  {
    std::lock_guard<std::mutex> g(m_page_lock);
    caller = m_page_caller;
  }
  if (caller) caller(function, args);
}

}  // namespace tovik::hubrello

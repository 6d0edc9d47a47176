#include "console/windows/app.h"

#include <google/protobuf/stubs/common.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <thread>
#include <vector>

#include "console/core/constants.h"
#include "console/core/data.h"
#include "console/core/data_transfer_impl.h"
#include "console/windows/pages_module.h"
#include "framework/text/text.h"
#include "framework/update/auto_update.h"
#include "framework/util/util.h"
#include "platform/program_loop.h"
#include "platform/single_instance.h"
#include "platform/window.h"
#include "ui/res_manager.h"
#include "ui/text_util.h"

namespace tovik {
namespace {

namespace pf = tovik::platform;

CconsoleApp* g_app = nullptr;

// The position of the logon and relogon windows and of the account dialog in the layout box.
constexpr int k_logon_left = 355;
constexpr int k_logon_top = 175;
constexpr int k_account_left = 400;
constexpr int k_account_top = 240;

std::wstring console_title() {
  return UIUtf8ToWide(k_console_title);
}

// The windows' shadow picture; none without a compositing manager, where frames have no shadow
// (the picture is then not decoded at all).
std::unique_ptr<UIImage> shadow_image() {
  if (!pf::screen_composited()) return nullptr;
  return UIResManager::Instance().LoadImage(L"consoleskin/shadow.png");
}

// The executor's action for a sibling program: ends it, never starts it again.
std::function<bool(unsigned int)> end_program_action(const char* name) {
  return [name](unsigned int) {
    kill_processes_by_name(name);
    return false;
  };
}

}  // namespace

bool is_our_console(unsigned int pid) {
  if (pid == 0 || pid > static_cast<unsigned int>(INT_MAX) || pid == static_cast<unsigned int>(::getpid()))
    return false;
  const std::string dir = get_module_dir();
  if (dir.empty()) return false;
  const std::string exe = own_process_exe(pid);
  const std::string program = dir + k_console_program;
  // An update keeps the old file as "<name>.~tmp" while it still runs.
  return exe == program || exe == program + ".~tmp";
}

CconsoleApp::CconsoleApp() : m_context(std::make_unique<console_context_t>()) {
  g_app = this;
}

CconsoleApp::~CconsoleApp() {
  if (g_app == this) g_app = nullptr;
}

CconsoleApp* CconsoleApp::instance() {
  return g_app;
}

int CconsoleApp::run(int argc, char** argv) {
  m_start = InitInstance(argc, argv);
  if (m_start == start_t::run) pf::run_main_loop();
  const int code = ExitInstance();
  // A console that could show nothing did not do its job.
  return m_start == start_t::no_display ? 1 : code;
}

bool CconsoleApp::run_update_executor(int argc, char** argv) {
  std::vector<executor_entry_t> entries;
  entries.push_back(executor_entry_t{false, get_module_dir() + k_console_program, [](unsigned int pid) {
                                       // Only a console of this folder run by our user is ended.
                                       return is_our_console(pid) && kill_process(pid);
                                     }});
  entries.push_back(executor_entry_t{false, "glimmet", end_program_action("glimmet")});
  entries.push_back(executor_entry_t{false, "hubrello", end_program_action("hubrello")});
  auto_update_t executor(m_context->log(), {});
  return executor.run_executor(argc, argv, entries);
}

CconsoleApp::start_t CconsoleApp::InitInstance(int argc, char** argv) {
  const logger::log_fn_t& log = m_context->log();
  if (run_update_executor(argc, argv)) return start_t::executor;

  // Until the core server's log port is known no log line reaches anyone: what stops the
  // start-up is also told on the standard error.
  const auto report = [&log](const std::string& text) {
    write_log(log, logger::error, "%s", logger::utf8_text(text));
    std::fprintf(stderr, "console: %s\n", text.c_str());
  };
  const std::string need = "the console needs a window system";
  if (!pf::require_display(k_console_program, need)) {
    write_log(log, logger::error, "no display: %s", need);
    return start_t::no_display;
  }
  // The fonts load on a helper thread while the services start and the logon window is made.
  m_fonts = std::make_unique<UIFontWarmUp>();
  // SIGTERM, SIGINT and SIGHUP end the console through its one orderly exit.
  pf::catch_quit_signals([] {
    if (CconsoleApp* app = CconsoleApp::instance())
      app->request_exit(false);
    else
      pf::quit(0);
  });

  // Single instance: a later console hands its command line over and leaves.
  std::string command_line;
  for (int i = 0; i < argc; ++i) command_line += (i ? " " : "") + std::string(argv[i]);
  pf::single_instance_t::claim_t claim = pf::single_instance_t::claim(
      k_instance_name, command_line, [this](const std::string& text) { on_hand_over(text); });
  switch (claim.role) {
    case pf::single_instance_t::role_t::first:
      m_instance = std::move(claim.instance);
      if (!claim.error.empty()) report("single instance: " + claim.error);
      break;
    case pf::single_instance_t::role_t::handed_over:
      // Whoever started this one learns why no window comes.
      std::fprintf(stderr, "console: another console of this user runs: this start was handed over to it\n");
      return start_t::second_instance;
    case pf::single_instance_t::role_t::not_answered:
      std::fprintf(stderr, "console: another console of this user runs but did not answer: %s\n",
                   claim.error.c_str());
      return start_t::second_instance;
    case pf::single_instance_t::role_t::failed:
      // Better a second console than none.
      report("single instance: " + claim.error);
      break;
  }

  // The services are made and started on a worker while the UI thread loads the toolkit's
  // theme, which the logon window would otherwise wait for; both are done before it is made.
  std::exception_ptr failure;
  std::thread services([this, &failure] {
    try {
      m_context->create_services();
      m_context->start();
    } catch (...) {
      failure = std::current_exception();
    }
  });
  pf::load_theme();
  services.join();
  if (failure) std::rethrow_exception(failure);

  UIResManager::Instance().LoadSkinZip("skin/consoleskin.zip");

  if (!show_logon_dialog()) return start_t::logon_ended;
  // The page windows, and the browser stack beneath them, come after the logon window, which
  // then shows sooner; the page bridge hears of the web server the connection has announced
  // meanwhile.
  std::string error;
  m_pages = load_console_pages(*m_context, error);
  if (!m_pages) {
    report("the page windows cannot be loaded: " + error);
    return start_t::failed;
  }
  if (!create_main_window(error)) {
    report(error);
    return start_t::failed;
  }
  create_relogin_dialog();
  write_log(log, logger::info, "logon done");
  return start_t::run;
}

int CconsoleApp::ExitInstance() {
  const logger::log_fn_t& log = m_context->log();
  write_log(log, logger::info, "exit instance...");
  m_fonts.reset();  // waits for the font helper, long done by now
  destroy_dialogs();
  m_pages.reset();
  // The sibling programs go with a console that ran (or was closed at its logon); the update
  // executor has ended its own, and a second console ends nothing.
  if (m_start == start_t::run || m_start == start_t::logon_ended) kill_sibling_programs();
  if (data_transfer_t* transfer = m_context->transfer()) transfer->stop();
  m_instance.reset();
  // The log lines still waiting go out as the log connector closes.
  m_context.reset();
  pf::shutdown();
  google::protobuf::ShutdownProtobufLibrary();
  return 0;
}

void CconsoleApp::request_exit(bool logout) {
  if (m_exit_requested) return;
  m_exit_requested = true;
  data_transfer_t* transfer = m_context->transfer();
  if (!logout || !transfer) {
    pf::quit(0);
    return;
  }
  // The logout waits for the web API (bounded by its time-outs) on a worker; the loop ends
  // when it is done.
  data_transfer_t::impl* link = &transfer->get_impl();
  link->run_worker([link] {
    link->logout();
    pf::quit(0);
  });
}

void CconsoleApp::kill_sibling_programs() {
  for (const char* name : k_sibling_programs) kill_processes_by_name(name);
}

void CconsoleApp::destroy_dialogs() {
  for (UIFrame* frame : {static_cast<UIFrame*>(m_relogon.get()), static_cast<UIFrame*>(m_account.get())}) {
    if (frame && frame->GetHwnd()) {
      frame->HideWindow();
      frame->Destroy();
    }
  }
  m_relogon.reset();
  m_account.reset();
}

bool CconsoleApp::create_main_window(std::string& error) {
  main_window_services_t services;
  services.console_rect = [this] { return get_console_rect(); };
  services.show_relogin_dialog = [this] { show_relogin_dialog(); };
  services.show_account_dialog = [this] { show_account_dialog(); };
  return m_pages->start(services, error);
}

platform::window_id_t CconsoleApp::main_window() const {
  return m_context->data() ? m_context->data()->main_window() : pf::no_window;
}

// Dialogs and layout box -------------------------------------------------------------------

console_rect_t CconsoleApp::get_console_rect() const {
  return tovik::get_console_rect();
}

bool CconsoleApp::show_logon_dialog() {
  const console_rect_t box = get_console_rect();
  UIRef<LogonDlg> dialog(new LogonDlg(*m_context, LogonDlg::mode_logon));
  m_logon = dialog;
  int result = 0;
  if (dialog->Create(box.left + k_logon_left, box.top + k_logon_top, LogonDlg::k_width, LogonDlg::k_height,
                     console_title().c_str(), shadow_image())) {
    dialog->RunModal();
    result = dialog->result();
    if (dialog->GetHwnd()) dialog->Destroy();
  } else {
    write_log(m_context->log(), logger::critical, "the logon window cannot be made");
  }
  m_logon.reset();
  return result == LogonDlg::k_result_success;
}

void CconsoleApp::create_relogin_dialog() {
  const console_rect_t box = get_console_rect();
  if (m_relogon && m_relogon->GetHwnd()) m_relogon->Destroy();
  m_relogon = new LogonDlg(*m_context, LogonDlg::mode_relogon);
  m_relogon->Create(box.left + k_logon_left, box.top + k_logon_top, LogonDlg::k_width, LogonDlg::k_height,
                    console_title().c_str(), shadow_image());
}

void CconsoleApp::show_relogin_dialog() {
  if (!m_relogon || !m_relogon->GetHwnd() || m_relogon->IsWindowVisible()) return;
  m_context->data()->load();
  m_relogon->InitLogon(main_window());
  m_relogon->Show();
  m_relogon->TakeFocus();
}

void CconsoleApp::show_account_dialog() {
  if (!m_account) {
    const console_rect_t box = get_console_rect();
    m_account = new CAccExcDlg(main_window());
    m_account->Create(box.left + k_account_left, box.top + k_account_top, CAccExcDlg::k_width,
                      CAccExcDlg::k_height, console_title().c_str(), shadow_image());
  }
  m_account->set_code(CAccExcDlg::k_code_account);
  m_account->InvalidateAll();
  m_account->Show();
}

void CconsoleApp::on_hand_over(const std::string& text) {
  write_log(m_context->log(), logger::info, "another console started: %s", logger::utf8_text(text));
  // The window the operator works in comes to the front: the logon window while it runs.
  for (UIFrame* frame : {static_cast<UIFrame*>(m_logon.get()), static_cast<UIFrame*>(m_relogon.get())}) {
    if (frame && frame->GetHwnd() && frame->IsWindowVisible()) {
      pf::raise_window(frame->GetHwnd());
      frame->Show();
      frame->TakeFocus();
      return;
    }
  }
  if (const pf::window_id_t main = main_window()) {
    pf::minimize_window(main, false);
    pf::show_window(main, pf::show_t::show);
    pf::raise_window(main);
    pf::focus_window(main);
  }
}

}  // namespace tovik

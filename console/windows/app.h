// CconsoleApp: the console program's application object. It owns the console context (the
// logger and the services), runs start-up and exit in their order, and holds the console's
// windows besides the main window: the relogon window and the account-rights dialog, all
// placed in the layout box.
//
// Start-up (InitInstance), in order (the crash report handler is installed by main before the
// object exists; the logger comes with the context):
//   1. update-executor mode: with the arguments "auto_update <pid>" only the executor runs
//      (it ends that console, starts the console again, ends glimmet and hubrello) and the
//      program ends;
//   2. single instance: a later console hands its command line to the first one, which comes
//      to the front, and leaves without ending anything;
//   3. the services (session data, connection object) are made and started (on a worker, while
//      the UI thread loads the toolkit's theme);
//   4. the skin archive skin/consoleskin.zip is opened;
//   5. the logon window runs modally; anything but a successful logon ends the program;
//   6. the page windows are loaded (console/pages/pages.h: the browser stack comes only now);
//      the main window (with the page bridge's interfaces) and the hidden relogon window are
//      made; the message loop runs.
// Exit (ExitInstance) is the one way out, whatever ended the loop: the dialogs go, the sibling
// programs ours by their executable are ended (after a normal run only), the connection and the
// scheduler stop and their threads are joined, the log lines still waiting go out, the
// single-instance claim is released; the exit code is 0.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "console/core/console_context.h"
#include "console/pages/pages.h"
#include "console/windows/acc_exc_dlg.h"
#include "console/windows/layout_box.h"
#include "console/windows/logon_dlg.h"
#include "platform/message_layer.h"
#include "ui/font.h"
#include "ui/reference.h"

namespace tovik {

namespace platform {
class single_instance_t;
}

// The name under which the console claims its single instance.
inline constexpr const char* k_instance_name = "ktovikconsole";
// The console's executable in the program folder.
inline constexpr const char* k_console_program = "console";
// The sibling programs the console ends at exit: the ones of the program folder run by our
// user only.
inline constexpr const char* k_sibling_programs[] = {"quillex", "hubrello", "glimmet"};

class CconsoleApp {
 public:
  // What start-up ended with.
  enum class start_t {
    run,              // the main loop runs
    executor,         // the update executor ran
    second_instance,  // another console runs and was told to come to the front
    no_display,       // no window system to show windows on
    logon_ended,      // the logon window was closed without a logon
    failed,           // the page windows, the page bridge or the main window could not be made
  };

  CconsoleApp();
  ~CconsoleApp();
  CconsoleApp(const CconsoleApp&) = delete;
  CconsoleApp& operator=(const CconsoleApp&) = delete;

  // The one application object of the process (null when there is none).
  static CconsoleApp* instance();

  // InitInstance, the message loop, ExitInstance: the process's exit code.
  int run(int argc, char** argv);
  start_t InitInstance(int argc, char** argv);
  int ExitInstance();

  // The one orderly way out of the message loop, from any window (the tray menu's exit, the
  // main window closed by the window manager, MAIN_EXIT) and from the quit signals. With
  // `logout` the operator is logged out of the web API first, on a worker with the web API's
  // time-outs; the UI thread keeps running meanwhile. Later requests are ignored. UI thread.
  void request_exit(bool logout);
  bool exit_requested() const { return m_exit_requested; }

  // The layout box and the dialogs.
  console_rect_t get_console_rect() const;
  bool show_logon_dialog();
  void create_relogin_dialog();
  void show_relogin_dialog();
  void show_account_dialog();

  // A later console asked this one to come to the front.
  void on_hand_over(const std::string& text);

  console_context_t& context() { return *m_context; }
  std::string get_url(int kind) { return m_context->get_url(kind); }
  LogonDlg* relogon_window() const { return m_relogon.get(); }
  CAccExcDlg* account_dialog() const { return m_account.get(); }
  platform::window_id_t main_window() const;

 private:
  bool run_update_executor(int argc, char** argv);
  void kill_sibling_programs();
  void destroy_dialogs();
  bool create_main_window(std::string& error);

  std::unique_ptr<console_context_t> m_context;
  std::unique_ptr<platform::single_instance_t> m_instance;
  std::unique_ptr<UIFontWarmUp> m_fonts;
  UIRef<LogonDlg> m_logon;  // the modal logon window while it runs
  UIRef<LogonDlg> m_relogon;
  UIRef<CAccExcDlg> m_account;
  // The page windows (page bridge, page interfaces, main window), loaded after the logon.
  std::unique_ptr<console_pages_t> m_pages;
  start_t m_start = start_t::run;
  bool m_exit_requested = false;
};

// Whether `pid` is a console of this program folder run by our user (not this process).
bool is_our_console(unsigned int pid);

}  // namespace tovik

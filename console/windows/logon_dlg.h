// LogonDlg: the operator logon window, 490 × 340, in which the operator types the core
// server's address, the account and the password. It connects the console to the core server
// in the background, starts the web-API logon once the server has sent the venue identity,
// and reports the outcome in a red message line. Two uses, by mode:
//
// - mode 0 (logon): run modally by the console's start-up before the main window exists. A
//   connect worker (re)connects the console's core-server connection every 3 seconds until it
//   stands. The start-up goes on only when the window ends with 1010.
// - mode 1 (relogon): made hidden after the main window and shown again whenever a logon has
//   to be repeated. The address is fixed (the IP field is read-only) and the logon runs over
//   the connection that stands; on success the window hides and tells the main window.
//
// The window keeps the remembered logon through the session data and the automatic logon as
// an autostart entry of the desktop session. The check boxes act on the remembered logon (the
// held one, or the last submitted values where the held one has none), never on an empty
// address; unticking "记住密码" removes the stored password.
//
// Threads: the window and everything it does run on the UI thread. The connect worker only
// connects and posts; the logon runs on the connection object's workers; every notice reaches
// the window as WM_LOGON_NOTIFY through the message layer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "framework/logger/write_log.h"
#include "platform/message_layer.h"
#include "ui/controls/button.h"
#include "ui/controls/edit.h"
#include "ui/controls/ip_edit.h"
#include "ui/controls/label.h"
#include "ui/controls/tip.h"
#include "ui/frame.h"

namespace tovik {

class console_context_t;

class LogonDlg : public UIFrame {
 public:
  static constexpr int32_t k_width = 490;
  static constexpr int32_t k_height = 340;
  static constexpr int32_t k_result_success = 1010;
  // The animation's timer on the window's root view.
  static constexpr uint32_t k_animation_timer = 1001;
  static constexpr uint32_t k_animation_ms = 1000;
  // Between two connect attempts of the worker.
  static constexpr int k_connect_retry_ms = 3000;
  // The autostart entry's name.
  static constexpr const char* k_autostart_name = "btovikconsole";

  enum mode_t : uint8_t { mode_logon = 0, mode_relogon = 1 };

  LogonDlg(console_context_t& context, int mode);
  ~LogonDlg() override;

  // Makes the window (hidden), builds the children, fills them from the remembered logon and,
  // in mode 0, starts the connect worker (InitLogon).
  bool Create(int32_t x, int32_t y, int32_t width, int32_t height, const wchar_t* caption,
              std::unique_ptr<UIImage> shadow_image);

  // Fills the fields from the remembered logon and prepares the mode; the main window's id in
  // mode 1 (posts after a successful relogon go there). In mode 0 it runs the automatic logon
  // when that is set. Returns 1.
  int InitLogon(platform::window_id_t main_window);
  // The logon action: the logon button, Enter and the automatic logon.
  void OnLogon();
  // Ends the window with a result: stops the worker (mode 0) and hides the window, which ends
  // the modal loop.
  void EndLogon(int result);
  // WM_LOGON_NOTIFY.
  intptr_t OnLogonNotify(uintptr_t code, intptr_t value);
  void OnRememberChanged();
  void OnAutoLogonChanged();

  void Paint(UICanvas& canvas) override;
  bool OnTimer(uint32_t timer_id) override;
  void Destroy() override;
  intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) override;

  int result() const { return m_result; }
  int mode() const { return m_mode; }
  const std::wstring& message() const { return m_message; }
  bool connected() const { return m_connected.load(); }
  UIIPAdressCtrl* ip_control() const { return m_ip.get(); }
  UIEdit* account_edit() const { return m_account_edit.get(); }
  UIEdit* password_edit() const { return m_password_edit.get(); }
  UICheck2* remember_box() const { return m_remember.get(); }
  UICheck2* auto_logon_box() const { return m_auto_logon.get(); }
  UIButton3* logon_button() const { return m_logon_button.get(); }
  UIButton3* close_button() const { return m_close.get(); }
  UITipButton* tip_button() const { return m_tip_button.get(); }

 private:
  void OnCreate();
  void OnKeyDown(uint32_t key);
  void StartConnectWorker();
  void StopConnectWorker();
  void ConnectLoop();
  void StartWebLogon();
  void OnLogonSucceeded();
  void SetMessage(std::wstring text);
  // The logon the check boxes act on: the held (remembered) one, with the last submitted
  // values where the held one has none.
  std::string RememberedServer() const;
  std::string RememberedAccount() const;

  console_context_t& m_context;
  int m_result = 0;
  UIRef<UIButton3> m_close;
  UIRef<UIButton3> m_logon_button;
  UIRef<UIEdit> m_password_edit;
  UIRef<UIEdit> m_account_edit;
  UIRef<UIStatic> m_server_label;
  UIRef<UIStatic> m_password_label;
  UIRef<UIStatic> m_account_label;
  UIRef<UICheck2> m_remember;
  UIRef<UICheck2> m_auto_logon;
  UIRef<UIIPAdressCtrl> m_ip;
  UIRef<UITipButton> m_tip_button;

  std::wstring m_server;
  std::wstring m_account;
  std::wstring m_password;
  std::string m_digest;
  std::wstring m_caption;
  std::wstring m_message;
  int m_step = 0;
  const uint8_t m_mode;
  std::atomic<bool> m_connected{false};
  std::unique_ptr<UIImage> m_background;
  std::unique_ptr<UIImage> m_bang;
  platform::window_id_t m_main_window = platform::no_window;

  // The connect worker and what it shares with the window: the address to try (a copy taken
  // under the lock) and the stop signal.
  std::thread m_worker;
  std::mutex m_worker_lock;
  std::condition_variable m_worker_wake;
  std::string m_worker_host;
  unsigned m_worker_submits = 0;  // a new submit wakes the worker from its pause
  bool m_worker_stop = false;
};

// The automatic logon: an autostart entry of the desktop session that starts this program.
bool is_auto_logon_set();
void set_auto_logon(const logger::log_fn_t& log);
void delete_auto_logon();

}  // namespace tovik

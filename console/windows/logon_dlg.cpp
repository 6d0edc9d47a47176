/*
 * Runs the operator's logon from the typed fields to a finished session. A submit stores account,
 * password and digest in members and hands the address to the connect worker, which connects off
 * the UI thread and reports back only by posted messages. Once the connection is announced, the UI
 * thread starts the web logon from the stored members; the result then either ends the window or
 * puts the failure text in the message line. The address, submit count and stop flag are shared
 * under one mutex, and the connected flag is atomic because both threads read it.
 */
#include "console/windows/logon_dlg.h"

#include <chrono>
#include <exception>
#include <utility>

#include "console/core/console_context.h"
#include "console/core/constants.h"
#include "console/core/data.h"
#include "console/core/data_transfer.h"
#include "console/core/data_transfer_impl.h"
#include "framework/text/text.h"
#include "framework/translate/md5.h"
#include "framework/util/util.h"
#include "platform/autostart.h"
#include "platform/window.h"
#include "ui/canvas.h"
#include "ui/font.h"
#include "ui/res_manager.h"

namespace tovik {
namespace {

namespace pf = tovik::platform;

// Colours are written as alpha, red, green, blue, so a leading FF is opaque.
constexpr uint32_t k_label_colour = 0xFF3A3637;
constexpr uint32_t k_field_border = 0xFFBBBBBB;

// What the IP field gives when all four octets are empty.
constexpr const wchar_t* k_no_address = L"-1.-1.-1.-1";

// The session data, the transfer calls and the worker's address use GBK bytes, while the controls
// and members hold wide text. The context's failure text is the exception: it is UTF-8 and must
// not go through this pair.
std::string narrow(const std::wstring& text) {
  return wstring_to_gbk(text);
}

std::wstring wide(const std::string& gbk) {
  return gbk_to_wstring(gbk);
}

// Steps 1 to 6 pick their own text and any other step picks the first, so no step can index
// outside the array. The texts are static, which keeps the returned reference valid.
const std::wstring& animation_text(int step) {
  static const std::wstring texts[] = {
      L"正在登录",         L"正在登录 .",         L"正在登录 . . ",       L"正在登录 . . .",
      L"正在登录 . . . .", L"正在登录 . . . . .", L"正在登录 . . . . . ."};
  return step >= 1 && step <= 6 ? texts[step] : texts[0];
}

}  // namespace

bool is_auto_logon_set() {
  return pf::autostart::is_set(LogonDlg::k_autostart_name, get_module_path());
}

// Returns nothing to the caller: a failure shows up only in the log.
void set_auto_logon(const logger::log_fn_t& log) {
  std::string error;
  switch (pf::autostart::set(LogonDlg::k_autostart_name, get_module_path(), &error)) {
    case pf::autostart::set_result_t::done:
      break;
    case pf::autostart::set_result_t::no_folder:
      write_log(log, logger::info, "%s", to_gbk_text("设置开始运行失败！"));
      break;
    case pf::autostart::set_result_t::write_failed:
      write_log(log, logger::info, "set auto run fail,err=%s", logger::utf8_text(error));
      break;
  }
}

void delete_auto_logon() {
  pf::autostart::remove(LogonDlg::k_autostart_name);
}

// Only 1 selects the relogon mode; any other number, such as 7, falls back to the logon mode.
LogonDlg::LogonDlg(console_context_t& context, int mode)
    : m_context(context),
      m_caption(utf8_to_wstring(k_console_title)),
      m_mode(mode == 1 ? mode_relogon : mode_logon) {}

LogonDlg::~LogonDlg() {
  // A window closed by the window system never went through EndLogon.
  StopConnectWorker();
}

// The children are built only after the frame itself exists. When the frame fails, OnCreate is
// skipped and the control references stay null. The initial size is also the smallest one allowed.
bool LogonDlg::Create(int32_t x, int32_t y, int32_t width, int32_t height, const wchar_t* caption,
                      std::unique_ptr<UIImage> shadow_image) {
  if (!UIFrame::Create(x, y, width, height, caption, std::move(shadow_image))) return false;
  SetMinimumSize(width, height);
  OnCreate();
  return true;
}

void LogonDlg::OnCreate() {
  UIResManager& skin = UIResManager::Instance();
  m_background = skin.LoadImage(L"consoleskin/logon/bg.png");
  m_bang = skin.LoadImage(L"consoleskin/logon/bang.png");

  m_close =
      new UIButton3(this, 1009, 0, 0,
                    skin.LoadStateImage(L"consoleskin/frame-close-n.png", L"consoleskin/frame-close-m.png",
                                        L"consoleskin/frame-close-p.png"));
  m_close->SetAnchors(-1, 10, 5, -1, 12, 12);
  m_close->set_click_handler([this] { EndLogon(0); });

  m_server_label = new UIStatic(this, 1015, 0, 0, 76, 20, L"服务端IP:");
  m_server_label->SetAnchors(90, 140, 10, -1, 76, 20);

  m_ip = new UIIPAdressCtrl(this, 1, 0, 0, 230, 26);
  m_ip->SetAnchors(150, 140, -1, -1, 230, 26);
  m_ip->set_border_colour(k_field_border);
  m_ip->set_corner_radius(0);

  m_account_label = new UIStatic(this, 1015, 0, 0, 76, 26, L"帐       号:");
  m_account_label->SetAnchors(90, 176, -1, -1, 76, 26);

  m_account_edit = new UIEdit(this, 1022, 0, 0, 230, 26);
  m_account_edit->SetAnchors(150, 176, -1, -1, 230, 26);

  m_tip_button = new UITipButton(this, 0, 0, 0, 22, 32, skin.LoadImage(L"consoleskin/logon/request.png"));
  m_tip_button->SetAnchors(-1, 176, 80, -1, 22, 32);

  m_password_label = new UIStatic(this, 1016, 0, 0, 80, 26, L"密       码:");
  m_password_label->SetAnchors(90, 212, -1, -1, 80, 26);

  m_password_edit = new UIEdit(this, 1017, 0, 0, 230, 26);
  m_password_edit->SetAnchors(150, 212, -1, -1, 230, 26);
  m_password_edit->set_password(true);

  for (UIStatic* label : {m_server_label.get(), m_account_label.get(), m_password_label.get()}) {
    label->set_text_colour(k_label_colour);
    label->set_font_size(12);
  }
  for (UIEdit* edit : {m_account_edit.get(), m_password_edit.get()}) {
    edit->set_border(true);
    edit->set_border_colour(k_field_border);
    edit->set_corner_radius(0);
    edit->set_max_length(20);
  }

  m_remember = new UICheck2(
      this, 1019, 0, 0, 76, 20,
      skin.LoadStateImage(L"consoleskin/logon/uncheck.png", L"consoleskin/logon/check.png", L""));
  m_remember->SetAnchors(150, 258, -1, -1, 76, 20);
  m_remember->set_text(L"记住密码");
  m_remember->set_change_handler([this] { OnRememberChanged(); });

  m_auto_logon = new UICheck2(
      this, 1020, 0, 0, 120, 20,
      skin.LoadStateImage(L"consoleskin/logon/uncheck.png", L"consoleskin/logon/check.png", L""));
  m_auto_logon->SetAnchors(240, 258, -1, -1, 120, 20);
  m_auto_logon->set_text(L"自动登录");
  m_auto_logon->set_change_handler([this] { OnAutoLogonChanged(); });

  for (UICheck2* box : {m_remember.get(), m_auto_logon.get()}) {
    box->set_text_colour(k_label_colour);
    box->set_font_size(12);
  }

  m_logon_button = new UIButton3(
      this, 1023, 0, 0,
      skin.LoadStateImage(L"consoleskin/logon/btn-logon-n.png", L"consoleskin/logon/btn-logon-m.png",
                          L"consoleskin/logon/btn-logon-p.png"));
  m_logon_button->SetAnchors(150, -1, -1, 20, 230, 30);
  // The button's pictures carry no caption: the window writes it.
  m_logon_button->set_text(L"登  录");
  m_logon_button->set_text_colour(0xFFFFFFFF);
  m_logon_button->set_click_handler([this] { OnLogon(); });

  if (UIAirTip* tip = m_tip_button->tip()) {
    tip->ClearItems();
    tip->AddItem(L"Vemora账号”为管理员账号，", 1);
    tip->AddItem(L"登录后台可在“系统管理”——", 2);
    tip->AddItem(L"“员工管理”新注册开通员工账号。", 3);
  }

  // Must come after all the controls are built, since it fills them and may submit at once. No
  // main window is known here; a later InitLogon call can supply its id.
  InitLogon(pf::no_window);
  // Taking the focus shows a window: the relogon window stays hidden until it is asked for.
  if (m_mode == mode_logon) TakeFocus();
}

int LogonDlg::InitLogon(platform::window_id_t main_window) {
  m_main_window = main_window;
  data_t& data = *m_context.data();
  const std::wstring server = wide(data.get_main_ser_ip());
  m_account = wide(data.get_user());
  m_password = wide(data.get_pwd());
  m_ip->SetAddress(server);
  m_account_edit->SetText(m_account);
  // The password field is filled only when the password is to be remembered, but m_password holds
  // the session's value either way, and the check box handlers fall back on it.
  if (data.get_is_check_pwd()) {
    m_password_edit->SetText(m_password);
    m_remember->set_checked(true);
  } else {
    m_remember->set_checked(false);
  }
  if (is_auto_logon_set()) {
    m_auto_logon->set_checked(true);
    m_remember->set_checked(true);
    // An automatic logon goes through the same checks as a click, so the fields have to be filled
    // before this point. It also runs before the worker starts, so the worker finds the address on
    // its first pass instead of pausing without one.
    if (m_mode == mode_logon) OnLogon();
  } else {
    m_auto_logon->set_checked(false);
  }
  if (m_mode == mode_relogon) {
    for (int32_t i = 0; i < UIIPAdressCtrl::kOctetCount; ++i) m_ip->octet(i)->set_editable(false);
    // OnLogon stores the address only in logon mode, so the fixed one is kept here for
    // RememberedServer.
    m_server = server;
  } else {
    StartConnectWorker();
  }
  return 1;
}

void LogonDlg::SetMessage(std::wstring text) {
  m_message = std::move(text);
  InvalidateAll();
}

void LogonDlg::OnLogon() {
  data_t& data = *m_context.data();
  // Set before the address is handed over, because the worker posts its connection state to this
  // window id.
  data.set_logon_window(GetHwnd());
  const std::wstring address = m_ip->GetAddress();
  if (address.empty() || address == k_no_address) {
    m_ip->SetFocus();
    SetMessage(L"请输入主服务IP地址");
    return;
  }
  const std::wstring account = m_account_edit->GetText();
  if (account.empty()) {
    m_account_edit->SetFocus();
    SetMessage(L"请输入帐号");
    return;
  }
  const std::wstring password = m_password_edit->GetText();
  if (password.empty()) {
    m_password_edit->SetFocus();
    SetMessage(L"请输入密码");
    return;
  }
  m_account = account;
  m_password = password;
  // The digest is taken over the GBK bytes of the password; another encoding would change it for
  // any non-ASCII text.
  m_digest = md5_hex_string(narrow(password));
  if (m_mode == mode_logon) {
    // Account, password and digest are already stored at this point. The web logon may start much
    // later, from the connected notice, and reads them from the members, not from the fields.
    m_server = address;
    {
      std::lock_guard<std::mutex> lock(m_worker_lock);
      m_worker_host = narrow(address);
      // Counting submits, rather than comparing addresses, lets a repeated submit of the same
      // address also cut the worker's pause short.
      ++m_worker_submits;
    }
    // The worker tries the new address now instead of at the end of its pause.
    m_worker_wake.notify_all();
    // Restarting the timer puts the next tick a full interval away. m_step is not reset, so the
    // animation goes on from where it last stopped.
    KillTimer(k_animation_timer);
    SetTimer(k_animation_timer, k_animation_ms);
    m_logon_button->SetEnabled(false);
    // With the connection already up there will be no further connect attempt to wait for, as
    // after a rejected password, so the web logon starts directly.
    if (m_connected.load()) StartWebLogon();
  } else {
    m_message.clear();
    StartWebLogon();
  }
  InvalidateAll();
}

void LogonDlg::StartWebLogon() {
  m_context.transfer()->login(narrow(m_account), m_digest, narrow(m_password));
}

void LogonDlg::EndLogon(int result) {
  // The extra reference keeps the object alive until the function returns, even if hiding the
  // window makes its owner let go of it. The result is stored before the hiding, so that it is in
  // place when the modal loop ends.
  UIRef<UIFrame> keep(this);
  m_result = result;
  if (m_mode == mode_logon) {
    KillTimer(k_animation_timer);
    try {
      StopConnectWorker();
    } catch (const std::exception&) {
      // Nothing that stopping the worker may throw keeps the window from ending.
    }
  }
  HideWindow();
}

intptr_t LogonDlg::OnLogonNotify(uintptr_t code, intptr_t value) {
  // A successful result ends the window from inside this handler, so the object is held until the
  // last line has run.
  UIRef<UIFrame> keep(this);
  switch (code) {
    case LOGON_CONNECTED:
      m_logon_button->SetEnabled(true);
      // From here on OnTimer ignores its ticks, which keeps the animation text from overwriting a
      // later message, and new submits go straight to the web logon.
      m_connected.store(true);
      m_message.clear();
      StartWebLogon();
      break;
    case LOGON_FAILED:
      KillTimer(k_animation_timer);
      m_logon_button->SetEnabled(true);
      m_message = utf8_to_wstring(m_context.get_failed_text());
      break;
    case LOGON_RESULT:
      if (value != 0) {
        OnLogonSucceeded();
      } else {
        m_logon_button->SetEnabled(true);
        m_message = utf8_to_wstring(m_context.get_failed_text());
      }
      break;
    case LOGON_SERVER_STATE:
      // Only a failed attempt is handled: it stops the animation and gives the button back while
      // the worker goes on retrying. A value of 1 changes nothing here, as the web logon waits for
      // LOGON_CONNECTED.
      if (value == 0) {
        KillTimer(k_animation_timer);
        m_logon_button->SetEnabled(true);
        m_message = L"Vemora服务端未连接，请稍后";
      }
      break;
    default:
      break;
  }
  if (GetHwnd()) InvalidateAll();
  return 0;
}

void LogonDlg::OnLogonSucceeded() {
  // The remembered logon (only when asked for) and serverip, with the address of the
  // connection that stands.
  m_context.transfer()->finish_logon(m_remember->checked(), narrow(m_account), narrow(m_password));
  EndLogon(k_result_success);
  // Posted last, after the logon data is finished and this window is hidden. In logon mode with no
  // main window yet, nothing is posted.
  if (m_main_window != pf::no_window) post_command(m_main_window, WM_MAIN_COMMAND, MAIN_SERVER_CHANGED, 0);
}

std::string LogonDlg::RememberedServer() const {
  std::string server = m_context.data()->get_main_ser_ip();
  return server.empty() ? narrow(m_server) : server;
}

std::string LogonDlg::RememberedAccount() const {
  std::string account = m_context.data()->get_user();
  return account.empty() ? narrow(m_account) : account;
}

// Works on remembered or last stored values, not on what is being typed. In logon mode with
// nothing remembered, m_server is empty until the first submit, so a tick before that saves
// nothing.
void LogonDlg::OnRememberChanged() {
  data_t& data = *m_context.data();
  const std::string server = RememberedServer();
  const std::string account = RememberedAccount();
  if (m_remember->checked()) {
    std::string password = data.get_pwd();
    if (password.empty()) password = narrow(m_password);
    if (!server.empty() && !account.empty() && !password.empty()) data.save(server, account, password);
  } else {
    // An automatic logon needs the remembered password, so clearing this box also clears the other
    // one and removes the autostart entry below.
    m_auto_logon->set_checked(false);
    // No password stays remembered.
    if (!server.empty() && !account.empty()) data.save(server, account, std::string());
    delete_auto_logon();
  }
  InvalidateAll();
}

void LogonDlg::OnAutoLogonChanged() {
  if (!m_auto_logon->checked()) {
    InvalidateAll();
    delete_auto_logon();
    return;
  }
  m_remember->set_checked(true);
  InvalidateAll();
  // Unlike the remember box, this one takes the password from the field as typed, without waiting
  // for a submit. The server and account still come from the remembered or last submitted values.
  m_password = m_password_edit->GetText();
  const std::string server = RememberedServer();
  const std::string account = RememberedAccount();
  if (!m_password.empty() && !server.empty() && !account.empty())
    m_context.data()->save(server, account, narrow(m_password));
  set_auto_logon(m_context.log());
}

intptr_t LogonDlg::WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  if (message == WM_LOGON_NOTIFY) return OnLogonNotify(wparam, lparam);
  if (message == pf::msg::key_down) {
    // Escape, or Enter through a submit, can end the window inside OnKeyDown. The reference keeps
    // the object valid for the handle check that follows.
    UIRef<UIFrame> keep(this);
    OnKeyDown(static_cast<uint32_t>(wparam));
    // The focus view (after a Tab move, the new one) gets the key as well.
    if (!GetHwnd()) return 0;
  }
  return UIFrame::WindowProc(message, wparam, lparam);
}

void LogonDlg::OnKeyDown(uint32_t key) {
  switch (key) {
    case pf::key_return:
      write_log(m_context.log(), logger::info, "LogonDlg::OnKeyDown");
      OnLogon();
      break;
    case pf::key_escape:
      EndLogon(0);
      break;
    case pf::key_tab: {
      // Tab goes round in a circle: any octet of the address leads to the account, the account to
      // the password, and everything else back to the address.
      const UIRef<UIView> focus = GetFocusView();
      bool in_ip = false;
      for (int32_t i = 0; i < UIIPAdressCtrl::kOctetCount; ++i)
        if (focus.get() == m_ip->octet(i)) in_ip = true;
      if (in_ip)
        m_account_edit->SetFocus();
      else if (focus.get() == m_account_edit.get())
        m_password_edit->SetFocus();
      else
        m_ip->SetFocus();
      break;
    }
    default:
      break;
  }
}

bool LogonDlg::OnTimer(uint32_t timer_id) {
  if (m_connected.load()) return false;
  if (timer_id == k_animation_timer) {
    // Runs through seven texts, one a tick: steps 0 to 6 are shown in turn, the increment after 6
    // leaves 7, and the next tick starts again at 0.
    if (m_step < 1 || m_step > 6) m_step = 0;
    m_message = animation_text(m_step);
    InvalidateAll();
    ++m_step;
  }
  return true;
}

void LogonDlg::Paint(UICanvas& canvas) {
  const int32_t w = width();
  const int32_t h = height();
  canvas.FillRect(0xFF353840, 0, 0, w, 22);
  canvas.FillRect(0xFFEBF2F9, 0, 22, w, h - 22);
  if (m_background) canvas.DrawImage(m_background.get(), 0, 0, m_background->Width(), m_background->Height());
  const auto font = UICreateFont(12);
  // Drawn after the background so that it stays on top. The icon is optional: without it the text
  // keeps its place at 170.
  if (!m_message.empty()) {
    if (m_bang) canvas.DrawImage(m_bang.get(), 150, 240, m_bang->Width(), m_bang->Height());
    canvas.DrawText(m_message, 0xFFFF0000, 170, 240, 400, 15, kUITextVCenter, font.get());
  }
  canvas.DrawText(m_caption, 0xFFFCFCFC, 20, 0, 300, 22, kUITextVCenter, font.get());
}

void LogonDlg::Destroy() {
  // The frame is taken down while the child references still hold; only then are they dropped.
  // After this the control accessors return null.
  UIFrame::Destroy();
  m_close.reset();
  m_logon_button.reset();
  m_password_edit.reset();
  m_account_edit.reset();
  m_server_label.reset();
  m_password_label.reset();
  m_account_label.reset();
  m_remember.reset();
  m_auto_logon.reset();
  m_ip.reset();
  m_tip_button.reset();
}

// The connect worker -----------------------------------------------------------------------

void LogonDlg::StartConnectWorker() {
  // A thread that has run to its end is still joinable, so a second call starts no new worker
  // until StopConnectWorker has joined the first.
  if (m_worker.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(m_worker_lock);
    m_worker_stop = false;
  }
  m_worker = std::thread([this] { ConnectLoop(); });
}

void LogonDlg::StopConnectWorker() {
  {
    std::lock_guard<std::mutex> lock(m_worker_lock);
    // The flag is changed under the lock so that the worker cannot miss it between testing its
    // wait condition and falling asleep.
    m_worker_stop = true;
  }
  m_worker_wake.notify_all();
  // A connect attempt under way runs to its end first (bounded by the connect time-out).
  if (m_worker.joinable()) m_worker.join();
}

void LogonDlg::ConnectLoop() {
  data_t& data = *m_context.data();
  while (!m_connected.load()) {
    std::string host;
    unsigned submits = 0;
    {
      // Address and count are copied together and the lock is released before connecting, so a
      // submit on the UI thread does not wait for a slow attempt.
      std::lock_guard<std::mutex> lock(m_worker_lock);
      if (m_worker_stop) return;
      host = m_worker_host;
      submits = m_worker_submits;
    }
    // Before the first submit there is no address to try.
    if (!host.empty()) {
      write_log(m_context.log(), logger::info, "connect console_ser[%s]...", host);
      const bool ok = m_context.transfer()->get_impl().connect(host);
      post_command(data.logon_window(), WM_LOGON_NOTIFY, LOGON_SERVER_STATE, ok ? 1 : 0);
      if (ok) return;
    }
    std::unique_lock<std::mutex> lock(m_worker_lock);
    // The count is compared with the copy taken before the attempt. If it was 1 then and a submit
    // during the attempt made it 2, the condition already holds, and the loop retries at once with
    // the new address instead of pausing for 3 seconds.
    m_worker_wake.wait_for(lock, std::chrono::milliseconds(k_connect_retry_ms),
                           [&] { return m_worker_stop || m_worker_submits != submits; });
    if (m_worker_stop) return;
  }
}

}  // namespace tovik

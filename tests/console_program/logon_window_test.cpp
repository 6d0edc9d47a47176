// The logon window, the relogon window and the account-rights dialog as real windows on a
// private X server, typed into with xdotool, against the stand-in core server (on port 22201 of
// this process's own loopback address) and the stand-in web API.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "console.pb.h"
#include "console/core/constants.h"
#include "console/windows/acc_exc_dlg.h"
#include "console/windows/logon_dlg.h"
#include "console_e2e.h"
#include "console_test.h"
#include "framework/text/text.h"
#include "framework/translate/md5.h"
#include "framework/util/util.h"
#include "platform/autostart.h"
#include "platform/protect.h"
#include "platform/window.h"
#include "x_driver.h"

namespace pf = tovik::platform;
using console_program_test::click_at;
using console_program_test::pump_for;
using console_program_test::pump_until;
using console_program_test::type_text;
using console_program_test::xdotool;
using namespace std::chrono_literals;

namespace console_test {
namespace {

// The account of the stand-in web API, typed as it stands (ASCII, with a blank and a quote in
// the password).
constexpr const char* k_typed_account = "cashier01";

// The frame's controls, in window coordinates.
constexpr int k_ip_x = 150 + 12, k_ip_y = 140 + 13;
constexpr int k_account_x = 150 + 40, k_account_y = 176 + 13;
constexpr int k_password_x = 150 + 40, k_password_y = 212 + 13;
constexpr int k_remember_x = 150 + 8, k_remember_y = 258 + 10;
constexpr int k_auto_x = 240 + 8, k_auto_y = 258 + 10;

class logon_window : public console_e2e {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pf::display_available());
    pf::reset_quit();
    console_e2e::SetUp();
    std::filesystem::remove_all(program_dir() + "xdg-config/autostart");
    xdotool("mousemove 1270 1010");
  }
  void TearDown() override {
    for (UIFrame* frame : {static_cast<UIFrame*>(m_dialog.get()), static_cast<UIFrame*>(m_account.get())})
      if (frame && frame->GetHwnd()) frame->Destroy();
    m_dialog.reset();
    m_account.reset();
    pump_for(50ms);
    console_e2e::TearDown();
  }

  // The stand-in core server answers the announcement with the venue and the web port.
  void script_venue(unsigned id = k_netbar_id) {
    Json::Value request;
    request["cmd"] = "set_script";
    Json::Value venue;
    venue["type"] = "core.netbar_info";
    venue["fields"] = netbar(id);
    Json::Value web;
    web["type"] = "core.http_svr_info";
    web["fields"]["port"] = "18999";
    request["messages"].append(venue);
    request["messages"].append(web);
    m_server->cmd(request);
  }
  void script_failed(const std::string& text) {
    Json::Value request;
    request["cmd"] = "set_script";
    Json::Value failed;
    failed["type"] = "failed";
    failed["fields"]["msg"] = base64(text);  // a bytes field
    request["messages"].append(failed);
    m_server->cmd(request);
  }
  void start(int mode = 0) {
    start_context();
    start_typed_web_api();
    open(mode);
  }
  // The stand-in web API with the account in ASCII, so that xdotool can type it.
  void start_typed_web_api() {
    start_web_api();
    m_web_api.reset();
    m_web_api = std::make_unique<testbed::standin_t>(
        "web_api.py",
        std::vector<std::string>{"--record", m_web_dir->path() + "/requests.jsonl", "--scenario-file",
                                 m_web_dir->path() + "/scenario", "--token", k_operator_token, "--account",
                                 std::string(k_typed_account) + ":" + k_password, "--netbar",
                                 std::to_string(k_netbar_id) + ":" + k_netbar_token});
    auto urls = m_data->get_as<console::url>();
    urls->set_login_url(m_web_api->base_url() + "/user/login/dologin?");
    m_data->put(console::url::descriptor()->full_name(), urls);
  }
  void open(int mode) {
    m_dialog = new tovik::LogonDlg(*m_context, mode);
    ASSERT_TRUE(m_dialog->Create(300, 200, tovik::LogonDlg::k_width, tovik::LogonDlg::k_height,
                                 L"Vemora-控制台", nullptr));
    m_dialog->Show();
    ASSERT_TRUE(pump_until([&] { return m_dialog->IsWindowVisible(); }));
    pump_for(150ms);
  }
  // A click at a point of the logon window.
  void click(int x, int y) {
    const UIRect r = m_dialog->GetWindowRect();
    click_at(r.x + x, r.y + y);
    pump_for(100ms);
  }
  void type_into(int x, int y, const std::string& text) {
    click(x, y);
    type_text(text);
    pump_for(100ms);
  }
  void type_logon(const std::string& address) {
    type_into(k_ip_x, k_ip_y, address);
    type_into(k_account_x, k_account_y, k_typed_account);
    type_into(k_password_x, k_password_y, k_password);
  }
  void press(const char* key) {
    xdotool(std::string("key ") + key);
    pump_for(100ms);
  }
  bool ended() {
    return pump_until([&] { return !m_dialog->IsWindowVisible(); }, 20s);
  }
  std::wstring wide(const std::string& utf8) { return utf8_to_wstring(utf8); }
  // What config/user.dat holds, read by session data of its own.
  std::unique_ptr<tovik::data_t> remembered() {
    auto data = std::make_unique<tovik::data_t>(m_log.fn());
    data->init();
    return data;
  }
  std::string user_file() { return program_dir() + "config/user.dat"; }

  UIRef<tovik::LogonDlg> m_dialog;
  UIRef<tovik::CAccExcDlg> m_account;
};

TEST_F(logon_window, TypedLogonConnectsLogsOnAndRemembersNothingUnticked) {
  script_venue();
  start();
  type_logon(m_host);
  press("Return");
  ASSERT_TRUE(ended()) << wstring_to_gbk(m_dialog->message());
  EXPECT_EQ(m_dialog->result(), tovik::LogonDlg::k_result_success);

  // The announcement, then the web-API logon with the venue, the account and the password's MD5.
  const Json::Value announced = m_server->frames("session_type");
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced[0]["fields"]["type"].asString(), "console_session");
  const auto requests = web_api_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].first, "/user/login/dologin");
  EXPECT_NE(requests[0].second.find("username=cashier01"), std::string::npos) << requests[0].second;
  EXPECT_NE(requests[0].second.find("password=" + md5_hex_string(k_password)), std::string::npos);
  EXPECT_NE(requests[0].second.find("netbar_id=7"), std::string::npos);
  // serverip is the connected address; nothing is remembered without the tick.
  EXPECT_EQ(read_ini_value("config/config.ini", "config", "serverip", ""), m_host);
  EXPECT_FALSE(std::filesystem::exists(user_file()));
}

TEST_F(logon_window, TickedRememberKeepsTheLogonWithTheProtectedPassword) {
  script_venue();
  start();
  type_logon(m_host);
  click(k_remember_x, k_remember_y);
  EXPECT_TRUE(m_dialog->remember_box()->checked());
  click(150 + 115, 290 + 15);  // the logon button
  ASSERT_TRUE(ended()) << wstring_to_gbk(m_dialog->message());
  EXPECT_EQ(m_dialog->result(), tovik::LogonDlg::k_result_success);
  const std::string bytes = slurp(user_file());
  EXPECT_EQ(bytes.find(k_password), std::string::npos) << "the password is stored in the clear";
  auto data = remembered();
  EXPECT_EQ(data->get_main_ser_ip(), m_host);
  EXPECT_EQ(data->get_user(), k_typed_account);
  EXPECT_EQ(data->get_pwd(), k_password);
  EXPECT_TRUE(data->get_is_check_pwd());
}

// What the window shows when the logon cannot go on: the text in the message line and the logon
// button enabled again.
TEST_F(logon_window, RefusalShowsTheWebApiTextAndEnablesTheButtonAgain) {
  script_venue();
  start();
  web_api_scenario("refuse");
  type_logon(m_host);
  press("Return");
  ASSERT_TRUE(pump_until([&] { return m_dialog->message() == wide("用户名或密码错误"); }))
      << wstring_to_gbk(m_dialog->message());
  EXPECT_TRUE(m_dialog->logon_button()->enabled());
  EXPECT_TRUE(m_dialog->IsWindowVisible());
  // A second submit logs on at once over the standing connection.
  web_api_scenario("check");
  press("Return");
  ASSERT_TRUE(ended());
  EXPECT_EQ(m_dialog->result(), tovik::LogonDlg::k_result_success);
  EXPECT_EQ(m_server->frames("session_type").size(), 1u);
}

TEST_F(logon_window, FailedFromTheCoreServerShowsItsText) {
  script_failed("网吧未授权");
  start();
  type_logon(m_host);
  press("Return");
  ASSERT_TRUE(pump_until([&] { return m_dialog->message() == wide("网吧未授权"); }))
      << wstring_to_gbk(m_dialog->message());
  EXPECT_TRUE(m_dialog->logon_button()->enabled());
  EXPECT_TRUE(web_api_requests().empty());
}

TEST_F(logon_window, NoServerShowsTheNoticeAndKeepsTrying) {
  start();
  // Nothing listens on this address.
  std::string nobody = m_host.substr(0, m_host.rfind('.') + 1) + (m_host.back() == '9' ? "8" : "9");
  type_logon(nobody);
  press("Return");
  ASSERT_TRUE(pump_until([&] { return m_dialog->message() == wide("Vemora服务端未连接，请稍后"); }))
      << wstring_to_gbk(m_dialog->message());
  EXPECT_TRUE(m_dialog->logon_button()->enabled());
  EXPECT_TRUE(m_dialog->IsWindowVisible());
  // Escape ends the window with 0 and stops the worker.
  press("Escape");
  ASSERT_TRUE(ended());
  EXPECT_EQ(m_dialog->result(), 0);
}

TEST_F(logon_window, EmptyFieldsAreNamedAndFocused) {
  start();
  struct {
    const char* address;
    const char* account;
    const char* password;
    const char* message;
    int focus;  // 0 the IP field's first octet, 1 the account, 2 the password
  } cases[] = {
      {"", "a", "b", "请输入主服务IP地址", 0},
      {"1.2.3.4", "", "b", "请输入帐号", 1},
      {"1.2.3.4", "a", "", "请输入密码", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    for (int i = 0; i < 4; ++i) m_dialog->ip_control()->octet(i)->SetOctetText(L"");
    m_dialog->ip_control()->SetAddress(wide(c.address));
    m_dialog->account_edit()->SetText(wide(c.account));
    m_dialog->password_edit()->SetText(wide(c.password));
    m_dialog->OnLogon();
    EXPECT_EQ(m_dialog->message(), wide(c.message));
    UIView* focused[] = {m_dialog->ip_control()->octet(0), m_dialog->account_edit(),
                         m_dialog->password_edit()};
    EXPECT_EQ(m_dialog->GetFocusView().get(), focused[c.focus]);
    EXPECT_TRUE(m_dialog->logon_button()->enabled());
  }
}

TEST_F(logon_window, TabWalksFromTheAddressToTheAccountToThePassword) {
  start();
  click(k_ip_x, k_ip_y);
  EXPECT_EQ(m_dialog->GetFocusView().get(), m_dialog->ip_control()->octet(0));
  press("Tab");
  EXPECT_EQ(m_dialog->GetFocusView().get(), m_dialog->account_edit());
  press("Tab");
  EXPECT_EQ(m_dialog->GetFocusView().get(), m_dialog->password_edit());
  press("Tab");
  EXPECT_EQ(m_dialog->GetFocusView().get(), m_dialog->ip_control()->octet(0));
}

TEST_F(logon_window, AnimationCyclesThroughSevenTexts) {
  start();
  const char* texts[] = {"正在登录",         "正在登录 .",         "正在登录 . . ",        "正在登录 . . .",
                         "正在登录 . . . .", "正在登录 . . . . .", "正在登录 . . . . . .", "正在登录"};
  for (const char* text : texts) {
    EXPECT_TRUE(m_dialog->OnTimer(tovik::LogonDlg::k_animation_timer));
    EXPECT_EQ(m_dialog->message(), wide(text));
  }
}

// The check boxes act on the remembered logon before anything was submitted: unticking the
// remember box removes the stored password and keeps the address; ticking the automatic logon
// stores the password now typed under the remembered address, never under an empty one.
TEST_F(logon_window, CheckBoxesActOnTheRememberedLogon) {
  start_context();
  ASSERT_TRUE(m_data->save(m_host, k_typed_account, k_password));
  m_data->load();
  open(0);
  EXPECT_TRUE(m_dialog->remember_box()->checked());
  EXPECT_EQ(m_dialog->password_edit()->GetText(), wide(k_password));

  click(k_remember_x, k_remember_y);
  EXPECT_FALSE(m_dialog->remember_box()->checked());
  {
    auto data = remembered();
    EXPECT_EQ(data->get_main_ser_ip(), m_host);
    EXPECT_EQ(data->get_user(), k_typed_account);
    EXPECT_EQ(data->get_pwd(), "");
    EXPECT_FALSE(data->get_is_check_pwd());
  }

  m_dialog->password_edit()->SetText(wide(std::string(k_password) + "x"));
  click(k_auto_x, k_auto_y);
  EXPECT_TRUE(m_dialog->auto_logon_box()->checked());
  EXPECT_TRUE(m_dialog->remember_box()->checked());
  {
    auto data = remembered();
    EXPECT_EQ(data->get_main_ser_ip(), m_host);
    EXPECT_EQ(data->get_pwd(), std::string(k_password) + "x");
  }
  EXPECT_TRUE(pf::autostart::is_set(tovik::LogonDlg::k_autostart_name, get_module_path()));

  // Unticking the remember box unticks the automatic logon and removes its entry.
  click(k_remember_x, k_remember_y);
  EXPECT_FALSE(m_dialog->auto_logon_box()->checked());
  EXPECT_FALSE(std::filesystem::exists(pf::autostart::entry_path(tovik::LogonDlg::k_autostart_name)));
  EXPECT_EQ(remembered()->get_pwd(), "");
}

TEST_F(logon_window, AutomaticLogonRunsWithTheRememberedLogon) {
  script_venue();
  start_context();
  ASSERT_TRUE(m_data->save(m_host, k_typed_account, k_password));
  m_data->load();
  ASSERT_EQ(pf::autostart::set(tovik::LogonDlg::k_autostart_name, get_module_path()),
            pf::autostart::set_result_t::done);
  start_typed_web_api();
  open(0);
  EXPECT_TRUE(m_dialog->auto_logon_box()->checked());
  ASSERT_TRUE(ended()) << wstring_to_gbk(m_dialog->message());
  EXPECT_EQ(m_dialog->result(), tovik::LogonDlg::k_result_success);
  EXPECT_EQ(web_api_requests().size(), 1u);
}

TEST_F(logon_window, RelogonLogsOnOverTheStandingConnectionAndTellsTheMainWindowOnce) {
  script_venue();
  start();
  type_logon(m_host);
  press("Return");
  ASSERT_TRUE(ended());
  m_dialog->Destroy();

  // The relogon window: the address fixed, every submit a web logon at once.
  open(1);
  m_dialog->InitLogon(m_windows.main());
  EXPECT_FALSE(m_dialog->ip_control()->octet(0)->editable());
  type_into(k_password_x, k_password_y, k_password);
  const size_t posts_before = m_windows.posts().size();
  press("Return");
  ASSERT_TRUE(ended()) << wstring_to_gbk(m_dialog->message());
  EXPECT_EQ(m_dialog->result(), tovik::LogonDlg::k_result_success);
  pump_for(300ms);
  int changed = 0;
  for (size_t i = posts_before; i < m_windows.posts().size(); ++i)
    if (m_windows.posts()[i].message == tovik::WM_MAIN_COMMAND &&
        m_windows.posts()[i].code == tovik::MAIN_SERVER_CHANGED)
      ++changed;
  EXPECT_EQ(changed, 1) << posts();
  EXPECT_EQ(m_server->frames("session_type").size(), 1u);
  EXPECT_EQ(web_api_requests().size(), 2u);
}

// The account-rights dialog: Enter and the OK button ask the main window for the relogon
// window; the close button and a dialog shown for another reason ask nothing.
TEST_F(logon_window, AccountDialogConfirmationAsksForTheRelogonWindow) {
  start_context();
  m_account = new tovik::CAccExcDlg(m_windows.main());
  ASSERT_TRUE(m_account->Create(300, 300, tovik::CAccExcDlg::k_width, tovik::CAccExcDlg::k_height,
                                L"Vemora-控制台", nullptr));
  auto relogon_asks = [&] {
    int n = 0;
    for (const post_t& post : m_windows.posts())
      if (post.window == "main" && post.message == tovik::WM_MAIN_COMMAND &&
          post.code == tovik::MAIN_SHOW_RELOGIN)
        ++n;
    return n;
  };
  auto show = [&](int code) {
    m_account->set_code(code);
    m_account->Show();
    ASSERT_TRUE(pump_until([&] { return m_account->IsWindowVisible(); }));
    pump_for(150ms);
  };
  const UIRect r{300, 300, tovik::CAccExcDlg::k_width, tovik::CAccExcDlg::k_height};

  show(tovik::CAccExcDlg::k_code_account);
  click_at(r.x + 200, r.y + 100);  // the dialog takes the keyboard
  press("Return");
  ASSERT_TRUE(pump_until([&] { return relogon_asks() == 1; })) << posts();
  EXPECT_FALSE(m_account->IsWindowVisible());
  EXPECT_EQ(m_account->result(), tovik::CAccExcDlg::k_result_confirmed);

  show(tovik::CAccExcDlg::k_code_account);
  click_at(r.x + r.width - 5 - 6, r.y + 10 + 6);  // the close button
  ASSERT_TRUE(pump_until([&] { return !m_account->IsWindowVisible(); }));
  EXPECT_EQ(m_account->result(), 0);

  show(tovik::CAccExcDlg::k_code_account);
  click_at(r.x + r.width - 5 - 50, r.y + r.height - 5 - 15);  // the OK button
  ASSERT_TRUE(pump_until([&] { return relogon_asks() == 2; })) << posts();

  show(0);
  click_at(r.x + r.width - 5 - 50, r.y + r.height - 5 - 15);
  ASSERT_TRUE(pump_until([&] { return !m_account->IsWindowVisible(); }));
  pump_for(200ms);
  EXPECT_EQ(relogon_asks(), 2) << posts();
}

}  // namespace
}  // namespace console_test

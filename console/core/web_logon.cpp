// The web-API half of data_transfer_t::impl: addresses by URL kind, the logon and the logout.
#include <exception>
#include <vector>

#include "common.pb.h"
#include "console.pb.h"
#include "console/core/constants.h"
#include "console/core/data.h"
#include "console/core/data_transfer_impl.h"
#include "core.pb.h"
#include "framework/http/client.h"
#include "framework/logger/masked_text.h"
#include "framework/text/text.h"
#include "framework/util/util.h"

namespace tovik {
namespace {

// Every web-API call waits at most this long in each phase (resolve, connect, send, receive).
constexpr int k_web_api_timeout_ms = 3000;

// Built once on first use; the language makes that initialisation thread-safe, which matters as
// logons run on several threads.
const data_transfer_t::impl::header_map_t& web_api_headers() {
  static const data_transfer_t::impl::header_map_t headers{
      {L"Content-type", L"application/x-www-form-urlencoded"}};
  return headers;
}

// Log texts are GBK, like every narrow text of the programs.
const std::string& logon_done_text() {
  static const std::string text = to_gbk_text("登录成功：%s");
  return text;
}
const std::string& logon_summary_text() {
  static const std::string text = to_gbk_text("登录成功{员工帐号：%s|网吧信息：%s|操作员姓名:%s}");
  return text;
}
const std::string& logout_request_text() {
  static const std::string text = to_gbk_text("发送退出请求：%s");
  return text;
}
const std::string& logout_summary_text() {
  static const std::string text = to_gbk_text("退出登录{员工帐号：%s|网吧信息：%s|操作员姓名:%s}");
  return text;
}

// Each generated type has one descriptor, so comparing pointers is enough. login relies on this
// test before it casts the answer.
bool is_failed(const google::protobuf::Message* answer) {
  return answer == nullptr || answer->GetDescriptor() == failed::descriptor();
}

}  // namespace

std::string data_transfer_t::impl::get_url(int kind) {
  const auto urls = m_data->get_as<console::url>();
  const std::string host = m_data->get_main_ser_ip();
  const std::string port = m_data->get_as<core::http_svr_info>()->port();
  std::string url;
  switch (kind) {
    case console::url::kLoginUrlFieldNumber:
      url = urls->login_url();
      break;
    case console::url::kCommonBrowserUrlFieldNumber:
      url = urls->common_browser_url();
      break;
    case console::url::kPrintUrlPathFieldNumber:
      // The receipt program listens on its own fixed port, not on the one the server announced.
      url = "http://" + host + ":" + k_print_port + urls->print_url_path();
      break;
    case console::url::kBlankUrlFieldNumber:
      url = "http://" + host + ":" + port + urls->blank_url();
      break;
    case console::url::kIndexUrlPathFieldNumber:
      url = "http://" + host + ":" + port + urls->index_url_path();
      break;
    default:
      // An unknown kind gives the bare web server address, without a trailing slash.
      url = "http://" + host + ":" + port;
      break;
  }
  write_log(m_log, logger::debug, "url[%s]", logger::masked_text(url));
  return url;
}

// Exceptions end here, so callers on worker threads see a failure only as an empty string and
// leave the verdict to parse_reply and is_failed.
std::string data_transfer_t::impl::http_get(const std::string& url, const header_map_t& headers,
                                            const std::string& body) {
  try {
    http::client_t client(gbk_to_wstring(url), 0);
    // The limit counts per phase, so one call can take about 12 seconds in all, and a relogon with
    // its two calls about twice that. This is why such calls stay off the session thread.
    client.session_handle().set_timeouts(k_web_api_timeout_ms, k_web_api_timeout_ms, k_web_api_timeout_ms,
                                         k_web_api_timeout_ms);
    const std::vector<char> reply = client.request(headers, body);
    return std::string(reply.begin(), reply.end());
  } catch (const std::exception& e) {
    write_log(m_log, logger::error, "%s", e.what());
    return std::string();
  }
}

bool data_transfer_t::impl::login(const std::string& user, const std::string& password,
                                  const std::string& pwd) {
  // This is a copy that already carries the venue id and token; the account and the MD5 added to
  // it never reach the held message.
  auto request = m_data->get_as<console::login_bar_info>();
  request->set_username(user);
  request->set_password(password);
  // The query is appended after get_url has logged the address, so that log line carries no
  // account data.
  const std::string url = get_url(k_url_login) + m_query.to_query(*request);
  const std::string reply = http_get(url, web_api_headers(), std::string());
  const message_ptr answer = m_json.parse_reply(reply, console::console_login_ack::descriptor()->full_name());
  if (is_failed(answer.get())) {
    // A refusal is kept for get_failed_text; a null answer has nothing to store.
    if (answer) m_data->store(answer);
    return false;
  }
  const auto& ack = static_cast<const console::console_login_ack&>(*answer);
  // Token and account are held only once the logon is accepted, so a refused attempt leaves the
  // earlier ones in place. They are set before the post, so the main window finds them when it
  // reacts. The token joins the message that logout sends.
  m_data->set_operator_token(ack.operator_token());
  m_data->set_user(user);
  m_data->set_pwd(pwd);
  write_log(m_log, logger::info, logon_done_text(), logger::masked_short_text(ack));
  post_command(m_data->main_window(), WM_MAIN_COMMAND, MAIN_LOGIN_RESULT, 1);
  const auto venue = m_data->get_as<core::netbar_info>();
  // Protobuf strings are UTF-8, so the venue texts are converted to fit the GBK format text.
  write_log(m_log, logger::info, logon_summary_text(), m_data->get_user(), to_gbk_text(venue->netbar_name()),
            to_gbk_text(venue->contacts()));
  return true;
}

// Sends the venue id, its token and the operator token to the held logout address. Nothing held is
// cleared, and relogon depends on that: it reads the account only after this call.
bool data_transfer_t::impl::logout() {
  const auto held = m_data->get_as<console::login_http_bar_info>();
  const auto address = m_data->get_as<console::logout_bar_info>();
  write_log(m_log, logger::info, logout_request_text(), logger::masked_short_text(*held));
  const std::string url = address->url() + m_query.to_query(*held);
  const std::string reply = http_get(url, web_api_headers(), std::string());
  const message_ptr answer = m_json.parse_reply(reply, console::operator_logout::descriptor()->full_name());
  // Unlike in login, a refusal is not stored; the return value alone reports it.
  if (is_failed(answer.get())) return false;
  const auto venue = m_data->get_as<core::netbar_info>();
  write_log(m_log, logger::info, logout_summary_text(), m_data->get_user(), to_gbk_text(venue->netbar_name()),
            to_gbk_text(venue->contacts()));
  return true;
}

}  // namespace tovik

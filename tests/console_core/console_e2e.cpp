#include "console_e2e.h"

#include <rapidjson/document.h>

#include <filesystem>

#include "console.pb.h"
#include "console/core/constants.h"
#include "console/core/data_transfer_impl.h"
#include "framework/logger/write_log.h"
#include "framework/translate/md5.h"
#include "framework/util/util.h"

namespace fs = std::filesystem;

namespace console_test {

tovik::data_transfer_t::options_t quick_options() {
  tovik::data_transfer_t::options_t options;
  options.heartbeat_seconds = 1;
  return options;
}

void reset_config_folder() {
  const std::string config = program_dir() + "config";
  fs::remove_all(config);
  fs::create_directories(config);
}

void console_e2e::SetUp() {
  reset_config_folder();
  m_host = own_loopback_address();
  m_server = std::make_unique<core_server_t>(m_host, 22201);
}

// The transfer object takes a raw pointer to the session data, so the data is built first and has
// to outlive it.
void console_e2e::start_services() {
  m_own_data = std::make_unique<tovik::data_t>(m_log.fn());
  m_own_transfer = std::make_unique<tovik::data_transfer_t>(m_log.fn(), m_own_data.get(), quick_options());
  m_data = m_own_data.get();
  m_transfer = m_own_transfer.get();
  m_data->set_logon_window(m_windows.logon());
  m_data->set_main_window(m_windows.main());
  m_transfer->start(
      [this](const std::string& host, const std::string& port) {
        // m_web_calls is appended to under m_web_lock; a test that reads it while the services run
        // needs the same lock.
        std::lock_guard<std::mutex> lock(m_web_lock);
        m_web_calls.emplace_back(host, port);
      },
      [] { ADD_FAILURE() << "the second callback is never called"; });
}

void console_e2e::start_context() {
  m_context = std::make_unique<tovik::console_context_t>();
  // The sink goes in before the services are created, so their first lines are captured too. Each
  // line is passed on as info, whatever level it was logged with.
  m_context->get_logger().add_sink([log = m_log.fn()](const std::string& line) { log(logger::info, line); });
  m_context->create_services(quick_options());
  m_data = m_context->data();
  m_transfer = m_context->transfer();
  m_data->set_logon_window(m_windows.logon());
  m_data->set_main_window(m_windows.main());
  m_context->start();
}

// The transfer goes before the data it points to, and the web API after its clients. The log scan
// comes last so that lines written during shutdown are checked as well.
void console_e2e::TearDown() {
  m_context.reset();
  m_own_transfer.reset();
  m_own_data.reset();
  m_web_api.reset();
  expect_no_secret_in_log_lines();
}

void console_e2e::start_web_api() {
  m_web_dir = std::make_unique<testbed::temp_dir_t>();
  // The scenario file is written before the process that is given its path starts.
  web_api_scenario("check");
  m_web_api = std::make_unique<testbed::standin_t>(
      "web_api.py",
      std::vector<std::string>{"--record", m_web_dir->path() + "/requests.jsonl", "--scenario-file",
                               m_web_dir->path() + "/scenario", "--delay", "6", "--token", k_operator_token,
                               "--account", std::string(k_account) + ":" + k_password, "--netbar",
                               std::to_string(k_netbar_id) + ":" + k_netbar_token});
  auto urls = std::make_shared<console::url>();
  urls->set_login_url(m_web_api->base_url() + "/user/login/dologin?");
  m_data->store(urls);
  auto logout = std::make_shared<console::logout_bar_info>();
  logout->set_url(m_web_api->base_url() + "/user/login/logout?");
  m_data->store(logout);
}

void console_e2e::web_api_scenario(const std::string& name) {
  spit(m_web_dir->path() + "/scenario", name);
}

Json::Value console_e2e::web_api_entries() {
  Json::Value entries(Json::arrayValue);
  for (const std::string& line : testbed::read_lines(m_web_dir->path() + "/requests.jsonl")) {
    Json::Value entry;
    std::string errors;
    std::istringstream in(line);
    // A line that does not parse fails the test but still adds an entry, so entries and recorded
    // lines stay equal in number.
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &entry, &errors)) << line;
    entries.append(entry);
  }
  return entries;
}

std::vector<std::pair<std::string, std::string>> console_e2e::web_api_requests() {
  std::vector<std::pair<std::string, std::string>> requests;
  for (const Json::Value& entry : web_api_entries())
    requests.emplace_back(entry["path"].asString(), entry["query"].asString());
  return requests;
}

int console_e2e::connect() {
  // Counting the earlier announcements first makes a reconnect wait for a new one: with one
  // already there, the wait is for the second, and the last frame gives the id. Without any frame
  // m_conn becomes 0.
  const int before = static_cast<int>(m_server->frames("session_type").size());
  EXPECT_TRUE(m_transfer->get_impl().connect(m_host));
  EXPECT_EQ(m_server->wait_frames(before + 1, "session_type"), before + 1);
  const Json::Value frames = m_server->frames("session_type");
  m_conn = frames.empty() ? 0 : frames[frames.size() - 1]["conn"].asInt();
  return m_conn;
}

void console_e2e::send(const std::string& type, const Json::Value& fields) {
  Json::Value request;
  request["cmd"] = "send";
  request["type"] = type;
  request["fields"] = fields;
  request["conn"] = m_conn;
  EXPECT_EQ(m_server->cmd(request)["sent"].asInt(), 1) << type;
}

Json::Value console_e2e::netbar(unsigned id) {
  Json::Value fields;
  fields["netbar_id"] = id;
  // Only the known venue gets the token the web API was started with; another id gets one that
  // differs from it.
  fields["netbar_token"] = id == k_netbar_id ? k_netbar_token : "other-venue-token";
  fields["netbar_name"] = "星光网吧";
  fields["contacts"] = "张三";
  return fields;
}

void console_e2e::log_on(const std::string& password) {
  // Only posts from this index on count, so the result of an earlier logon cannot end the wait.
  // The value of LOGON_RESULT is not looked at: a refused logon ends it too.
  const std::size_t before = m_windows.posts().size();
  const std::string gbk_password = to_gbk_text(password);
  // The digest is taken over the GBK bytes, not over the UTF-8 text of the constant.
  m_transfer->login(to_gbk_text(k_account), md5_hex_string(gbk_password), gbk_password);
  ASSERT_TRUE(m_windows.pump_until([&] {
    for (std::size_t i = before; i < m_windows.posts().size(); ++i)
      if (m_windows.posts()[i].code == tovik::LOGON_RESULT) return true;
    return false;
  })) << posts();
}

void console_e2e::expect_no_secret_in_log_lines() {
  const std::string gbk_password = to_gbk_text(k_password);
  // The last entry is the start of the password as it looks inside JSON text, with a backslash
  // before the quote. A search for the plain password would miss that form.
  const std::string secrets[] = {gbk_password, md5_hex_string(gbk_password), k_netbar_token, k_operator_token,
                                 "pa\\\"ss"};
  for (const std::string& line : m_log.lines()) {
    for (const std::string& secret : secrets)
      EXPECT_EQ(line.find(secret), std::string::npos) << "a credential in the log line: " << line;
  }
}

}  // namespace console_test

#include "console/core/data_transfer.h"

#include <filesystem>
#include <set>

#include "common.pb.h"
#include "console/core/constants.h"
#include "console/core/data.h"
#include "console/core/data_transfer_impl.h"
#include "framework/update/auto_update.h"
#include "framework/util/util.h"

namespace tovik {
namespace {

// The update check runs again this long after each run (10 minutes in 100-ns ticks).
constexpr std::int64_t k_update_interval = 10 * 600000000LL;

// Makes the config folder under the program directory; errors are left to the writes.
void make_config_folder(const std::string& program_dir) {
  std::error_code ignored;
  std::filesystem::create_directories(program_dir + "config/", ignored);
}

}  // namespace

data_transfer_t::data_transfer_t(logger::log_fn_t log, data_t* data)
    : data_transfer_t(std::move(log), data, options_t()) {}

data_transfer_t::data_transfer_t(logger::log_fn_t log, data_t* data, options_t options)
    : m_log(std::move(log)),
      m_scheduler(m_log),
      m_data(data),
      m_impl(std::make_unique<impl>(m_log, data, options)),
      m_updater(std::make_unique<auto_update_t>(m_log, std::set<std::string>{"console"})) {}

data_transfer_t::~data_transfer_t() {
  // Stops the scheduler (the update task uses the updater and the session data) and joins the
  // logons; the link then goes before the updater and the scheduler.
  stop();
  m_impl.reset();
}

bool data_transfer_t::start(web_server_callback_t on_web_server, std::function<void()> second) {
  write_log(m_log, logger::info, "start timing task...");
  m_scheduler.start();
  write_log(m_log, logger::info, "start data_transfer...");
  m_impl->set_callbacks(
      [this, callback = std::move(on_web_server)](const std::string& host, const std::string& port) {
        {
          std::lock_guard<std::mutex> lock(m_lock);
          m_server = host;
          m_web_port = port;
        }
        if (callback) callback(host, port);
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_update_task && !m_stopped)
          m_update_task = m_scheduler.schedule(task::system_ticks_now(), [this] { return update_task(); });
      },
      std::move(second));
  m_data->init();
  return true;
}

void data_transfer_t::stop() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_stopped) return;
    m_stopped = true;
  }
  write_log(m_log, logger::info, "stop data_tranfer...");
  m_impl->stop_connection();
  // Logons in flight end within their HTTP time-outs.
  m_impl->join_workers();
  write_log(m_log, logger::info, "stop timing task...");
  m_scheduler.stop();
}

void data_transfer_t::login(const std::string& user, const std::string& password, const std::string& pwd) {
  // The job holds the link and the session data, both of which outlive it: the link joins its
  // workers before it goes.
  impl* link = m_impl.get();
  data_t* data = m_data;
  link->run_worker([link, data, user, password, pwd] {
    const bool ok = link->login(user, password, pwd);
    post_command(data->logon_window(), WM_LOGON_NOTIFY, LOGON_RESULT, ok ? 1 : 0);
    if (ok) post_command(data->main_window(), WM_MAIN_COMMAND, MAIN_LOAD_CACHE_PAGE, 0);
  });
}

std::string data_transfer_t::get_url(int kind) {
  return m_impl->get_url(kind);
}

std::pair<std::string, std::string> data_transfer_t::get_print_server() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return {m_server, k_print_port};
}

std::string data_transfer_t::get_failed_text() const {
  return m_data->get_as<failed>()->msg();
}

bool data_transfer_t::finish_logon(bool remember, const std::string& user, const std::string& pwd) {
  // The address of the connection that stands, not whatever was typed or remembered last.
  std::string host = m_data->connected_host();
  if (host.empty()) host = m_data->get_main_ser_ip();
  make_config_folder(m_data->program_dir());
  bool ok = true;
  if (remember) ok = m_data->save(host, user, pwd);
  if (!write_ini_value("config/config.ini", "config", "serverip", host)) {
    write_log(m_log, logger::error, "write config/config.ini error[serverip]");
    ok = false;
  }
  return ok;
}

std::int64_t data_transfer_t::update_task() {
  std::string server;
  std::string port;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    server = m_server;
    port = m_web_port;
  }
  const std::string base = "http://" + server + ":" + port + "/";
  if (m_updater->update(base, "console/console.xml")) {
    make_config_folder(m_data->program_dir());
    write_ini_value("config/config.ini", "config", "update", "1");
    // The restarted console finds the logon remembered, the password only when the operator
    // had asked for it.
    m_data->save(server, m_data->get_user(), m_data->get_is_check_pwd() ? m_data->get_pwd() : std::string());
  }
  return k_update_interval;
}

}  // namespace tovik

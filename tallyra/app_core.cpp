/*
 * Keeps the run-long services and a connection thread that retries the core server until one
 * attempt succeeds, then sleeps until stop. Venue news goes through notify_window, which posts to
 * the attached window or leaves a pending mark for attach_window; the window then asks
 * current_page for the address. m_lock guards the state the threads share, and callbacks take it
 * too, so handler calls, sends and joins run with it released.
 */
#include "tallyra/app_core.h"

#include "framework/network/core_server.h"
#include "framework/network/log_connector.h"
#include "framework/util/util.h"
#include "logsink/per_day_file.h"
#include "tallyra/msg_handler.h"

namespace tovik::tallyra {

app_core_t::app_core_t(launch_t launch, app_options_t options)
    : m_launch(std::move(launch)),
      m_options(std::move(options)),
      m_logger(),
      m_log(logger::make_log_function(m_logger)),
      m_scheduler(m_log),
      m_update(m_log, m_options.update_list, m_options.restart_names) {
  if (!m_options.log_name.empty()) {
    m_log_file = std::make_unique<logger::sink::per_day_file_t>(&m_logger, &m_scheduler);
    m_log_file->start(m_options.log_name);
  }
  // Lines reach the core server once the log connector exists; before that the file only.
  m_forward_sink = m_logger.add_sink([this](const std::string& line) { forward_line(line); });
}

app_core_t::~app_core_t() {
  stop();
  // The sink's lambda holds this, so it goes before the members do, yet after stop() so that
  // shutdown lines still pass through.
  m_logger.remove_sink(m_forward_sink);
}

void app_core_t::forward_line(const std::string& line) {
  std::shared_ptr<log_connector_t> connector;
  {
    // The copy keeps the connector alive if stop() takes the member meanwhile, and sending after
    // the lock is released keeps a slow send from blocking other threads.
    std::lock_guard<std::mutex> guard(m_lock);
    connector = m_log_connector;
  }
  if (connector) connector->send(line);
}

void app_core_t::start() {
  std::lock_guard<std::mutex> guard(m_lock);
  // A second start would assign over a joinable thread, which terminates the program; m_stopping
  // is never cleared, so a start after stop does nothing.
  if (m_connection.joinable() || m_stopping) return;
  m_connection = std::thread(&app_core_t::connection_loop, this);
}

void app_core_t::stop() {
  std::thread connection;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_stopping = true;
    // Moving the thread out lets a second stop() find nothing to join; the join waits for the
    // unlock because the loop needs m_lock to see m_stopping.
    connection = std::move(m_connection);
  }
  m_stop_signal.notify_all();
  if (connection.joinable()) connection.join();
  m_scheduler.stop();
  m_update.stop();
  std::shared_ptr<log_connector_t> connector;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Taken after the join, since the connection thread may store a connector until it ends.
    connector = std::move(m_log_connector);
  }
}

void app_core_t::connection_loop() {
  m_scheduler.start();
  msg_handler_t::update_plan_t plan;
  plan.enabled = m_launch.updates_files();
  plan.interval = m_options.update_interval;
  plan.run = [this](const std::string& base) { m_update.request(base); };
  for (;;) {
    const std::string server = read_ini_value(m_options.config_file, "config", "serverip", "127.0.0.1");
    m_handler.reset();  // the previous attempt's, stopped already
    m_handler = std::make_unique<msg_handler_t>(m_log, &m_scheduler, &m_venue, plan);
    if (m_handler->connect(server, [this](bool) { notify_window(); })) {
      bool first = false;
      {
        std::lock_guard<std::mutex> guard(m_lock);
        first = !m_log_connector && !m_stopping;
      }
      if (first) {
        std::shared_ptr<log_connector_t> connector =
            log_connector_t::create("tallyra", server, network::k_core_server_port);
        {
          std::lock_guard<std::mutex> guard(m_lock);
          m_log_connector = std::move(connector);
        }
        write_log(m_log, logger::info, "%s", version_info_text());
      }
      // The connector reconnects by itself after a loss; this attempt lasts until exit.
      std::unique_lock<std::mutex> guard(m_lock);
      m_stop_signal.wait(guard, [this] { return m_stopping; });
      break;
    }
    std::unique_lock<std::mutex> guard(m_lock);
    if (m_stop_signal.wait_for(guard, m_options.retry_interval, [this] { return m_stopping; })) break;
    // The handler's notify locks m_lock, so a stop that waited for it with the lock held would
    // deadlock.
    guard.unlock();
    m_handler->stop();
  }
  m_handler->stop();
  m_scheduler.stop();
  m_handler.reset();
}

void app_core_t::notify_window() {
  // Check and post share one lock, so attach_window cannot swap the window in between and lose the
  // notification.
  std::lock_guard<std::mutex> guard(m_lock);
  // A refused post (window gone, queue full) keeps the notification for the next attach.
  if (m_window == platform::no_window || !platform::post(m_window, netbar_info_ready_message, 1, 0)) {
    m_notify_pending = true;
  }
}

void app_core_t::attach_window(platform::window_id_t window) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_window = window;
  if (m_window != platform::no_window && m_notify_pending) {
    if (platform::post(m_window, netbar_info_ready_message, 1, 0)) m_notify_pending = false;
  }
}

platform::window_id_t app_core_t::window() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_window;
}

std::optional<page_t> app_core_t::current_page() const {
  const venue_state_t::snapshot_t now = m_venue.snapshot();
  if (!now.page_known()) return std::nullopt;
  std::optional<std::uint32_t> dorvel;
  // The setting counts only without arguments; a text that does not parse leaves dorvel empty, and
  // page_kind then answers as for 0.
  if (m_launch.no_argument()) {
    const std::string text = read_ini_value(m_options.config_file, "config", "dorvel", "0");
    dorvel = parse_dorvel(text);
    if (!dorvel)
      write_log(m_log, logger::warning, "dorvel[%s] is no number: ranking board", logger::utf8_text(text));
  }
  page_t page;
  page.kind = page_kind(m_launch, dorvel);
  page.url = page_url(page.kind, now.host, now.port, now.venue, big_screen(m_launch));
  return page;
}

void app_core_t::write_dorvel(bool seat_map) const {
  if (!write_ini_value(m_options.config_file, "config", "dorvel", seat_map ? "1" : "0")) {
    write_log(m_log, logger::error, "write dorvel[%s] failed", seat_map ? "1" : "0");
  }
}

}  // namespace tovik::tallyra

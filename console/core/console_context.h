// The console's services for the whole life of the process: the log function every console
// component is given, the logger and the network log sink behind it, the session data and the
// connection object. The console program creates one and its windows take their services
// from it.
//
// The console writes no log file: the logger's one sink hands each line to the log connector,
// which comes into being when the core server first announces its web port; lines written
// before that are lost.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "console/core/data.h"
#include "console/core/data_transfer.h"
#include "framework/logger/logger.h"
#include "framework/logger/write_log.h"

class log_connector_t;

namespace tovik {

class web_bridge_t;

class console_context_t {
 public:
  // Sets up the log function and the logger (debug switch from config/config.ini) with its
  // sink. The services stay empty until create_services.
  console_context_t();
  // Stops the connection object, then lets the services go.
  ~console_context_t();
  console_context_t(const console_context_t&) = delete;
  console_context_t& operator=(const console_context_t&) = delete;

  // Lines at "trace" and "debug" reach the logger only with its debug switch on.
  const logger::log_fn_t& log() const { return m_log; }
  logger::logger& get_logger() { return *m_logger; }

  // Creates the session data and the connection object.
  void create_services(data_transfer_t::options_t options = data_transfer_t::options_t());
  // Starts the connection object with on_web_server_known and an empty second callback.
  bool start();

  // Called with the core server's address and web port each time the server announces the
  // port: the first call creates the log connector ("console", the address, port 22201);
  // every call logs the version text at "info".
  void on_web_server_known(const std::string& host, const std::string& port);

  // The page bridge (create_page_bridge makes it); owned here, null until then. It goes after
  // the connection object and before the session data.
  void set_bridge(std::shared_ptr<web_bridge_t> bridge) { m_bridge = std::move(bridge); }
  web_bridge_t* bridge() const { return m_bridge.get(); }
  // Called after the log connector's part of each web-port announcement (the page bridge
  // listens). A listener set after an announcement hears the last one at once, on the caller's
  // thread.
  void set_web_server_listener(data_transfer_t::web_server_callback_t listener);

  data_t* data() { return m_data.get(); }
  data_transfer_t* transfer() { return m_transfer.get(); }
  // Null until the first web-port announcement.
  log_connector_t* log_connector() const { return m_published.load(std::memory_order_acquire); }

  // Accessors the console's windows use.
  std::string get_url(int kind) { return m_transfer->get_url(kind); }
  std::string get_main_ser_ip() const { return m_data->get_main_ser_ip(); }
  std::string get_user() const { return m_data->get_user(); }
  std::string get_pwd() const { return m_data->get_pwd(); }
  std::string get_failed_text() const { return m_transfer->get_failed_text(); }

 private:
  logger::log_fn_t m_log;
  std::unique_ptr<logger::logger> m_logger;
  int m_sink_id = 0;
  std::mutex m_log_connector_lock;  // serialises the creation
  std::unique_ptr<log_connector_t> m_log_connector;
  std::atomic<log_connector_t*> m_published{nullptr};
  std::unique_ptr<data_t> m_data;
  std::unique_ptr<data_transfer_t> m_transfer;
  std::shared_ptr<web_bridge_t> m_bridge;
  std::mutex m_listener_lock;
  data_transfer_t::web_server_callback_t m_web_server_listener;
  std::string m_web_host, m_web_port;  // the last announcement, empty before the first
};

}  // namespace tovik

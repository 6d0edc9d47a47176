/*
 * Connects the console's session data with the browser layer. The constructor gives the web_t
 * callbacks into this object and routes page values from data_t to set_local_storage; init then
 * starts the browser. A load of the blank page writes the session values and posts
 * MAIN_BLANK_LOADED to the main window, while an announced web server sets the bridge origin and
 * queues the allow-list for the UI thread. create_page_bridge wires this up and leaves ownership
 * with the context.
 */
#include "console/pages/web_bridge.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "bridge/origin.h"
#include "console.pb.h"
#include "console/core/console_context.h"
#include "console/core/constants.h"
#include "console/core/data.h"
#include "console/core/data_transfer_impl.h"
#include "framework/logger/masked_text.h"
#include "framework/util/util.h"

namespace tovik {
namespace {

constexpr const char* session_keys[] = {"bar_http", "machine_name", "ip",
                                        "app_ver",  "netbar_info",  "login_http_bar_info"};

// The addresses among the console's page addresses that name a web server of their own.
std::vector<std::string> absolute_page_addresses(const console::url& urls) {
  std::vector<std::string> addresses;
  const auto* descriptor = urls.GetDescriptor();
  const auto* reflection = urls.GetReflection();
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const auto* field = descriptor->field(i);
    // GetString is valid for singular string fields alone, so repeated ones are skipped. Walking
    // the descriptor picks up a string field added to the message later without a change here.
    if (field->type() != google::protobuf::FieldDescriptor::TYPE_STRING || field->is_repeated()) continue;
    addresses.push_back(reflection->GetString(urls, field));
  }
  return addresses;
}

}  // namespace

web_bridge_t::web_bridge_t(logger::log_fn_t log, data_t* data) : m_log(std::move(log)), m_data(data) {
  m_web = std::make_unique<cef::web_t>([this](const logger::utf8_text& text) { on_browser_log(text); },
                                       [this](const std::string& url) { on_load_end(url); }, nullptr);
  m_data->set_page_value_sink(
      [this](const std::string& key, const std::string& value) { set_local_storage(key, value); });
}

web_bridge_t::~web_bridge_t() {
  // The sink captures this object and set_local_storage dereferences m_web, which is null after
  // the reset, so the sink is removed first.
  m_data->set_page_value_sink(nullptr);
  m_web.reset();
}

bool web_bridge_t::init() {
  m_web->execute_process();
  write_log(m_log, logger::info, "init instance...");
  if (!m_web->initialize()) {
    write_log(m_log, logger::error, "cef init error! ");
    return false;
  }
  return true;
}

void web_bridge_t::register_interface(const std::string& name, cef::page_function_t function) {
  // The wrapper holds copies of the log function and the name, so a call does not touch the bridge
  // object.
  m_web->functions().set(name, [log = m_log, name, function = std::move(function)](const std::string& param) {
    write_log(log, logger::info, "[interface=%s][params=%s]", name,
              logger::utf8_text(logger::masked_text(param)));
    return function(param);
  });
}

void web_bridge_t::set_local_storage(const std::string& key, const std::string& value) {
  std::string text = value;
  text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
  // The values travel as arguments of the page function, never as script text.
  m_web->set_local_storage(k_hide_view, key, text);
}

void web_bridge_t::push_session_values() {
  for (const char* key : session_keys) {
    const auto [name, value] = m_data->page_value(key);
    set_local_storage(name, value);
  }
}

void web_bridge_t::on_load_end(const std::string& url) {
  // The path is matched anywhere in the address, so a query after it still counts, and each such
  // load writes the values again.
  if (url.find("html/console/dist/blank.html") != std::string::npos) {
    push_session_values();
    post_command(m_data->main_window(), WM_MAIN_COMMAND, MAIN_BLANK_LOADED, 0);
  }
  write_log(m_log, logger::info, "cef load end[url=%s]", logger::utf8_text(logger::masked_text(url)));
}

void web_bridge_t::on_browser_log(const logger::utf8_text& text) {
  write_log(m_log, logger::debug, "Chromium-Embedded-Framework[%s]", text);
}

void web_bridge_t::on_web_server_known(const std::string& host, const std::string& port) {
  const std::string server = "http://" + host + ":" + port;
  // Only frames of the web server get the bridge; an address that names no origin binds none.
  m_web->set_bridge_origin(bridge::url_origin(server));
  std::vector<std::string> servers = {server, "http://" + host + ":" + k_print_port};
  for (const std::string& address : absolute_page_addresses(*m_data->get_as<console::url>()))
    servers.push_back(address);
  // The allow-list is the UI thread's; the bridge may be gone by the time the task runs.
  cef::web_t* web = m_web.get();
  // The task carries its own copy of the list and a weak token. Once the bridge is destroyed
  // m_alive is gone, lock() yields null and the raw web pointer is not used.
  cef::post_task_t::post([web, alive = std::weak_ptr<int>(m_alive), servers] {
    if (alive.lock()) web->set_cors_allowlist(servers);
  });
}

web_bridge_t& create_page_bridge(console_context_t& context) {
  auto bridge = std::make_shared<web_bridge_t>(context.log(), context.data());
  web_bridge_t& result = *bridge;
  context.set_bridge(bridge);
  // The listener keeps a plain pointer, so the context must own the bridge for as long as the
  // listener can be called.
  web_bridge_t* raw = bridge.get();
  context.set_web_server_listener(
      [raw](const std::string& host, const std::string& port) { raw->on_web_server_known(host, port); });
  return result;
}

}  // namespace tovik

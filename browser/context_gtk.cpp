// The process's one web context and the layer's start-up: every web process started later
// loads the extension and learns the bridge origin and URL filter; running ones are sent them.
#include <mutex>
#include <string>

#include "browser/download.h"
#include "browser/web_gtk_internal.h"
#include "browser/wire_variant.h"
#include "framework/util/util.h"

namespace tovik::cef {

// ---------------------------------------------------------------------------------------
// app_t

app_t::app_t() = default;
app_t::~app_t() {
  if (m_context) g_object_unref(m_context);
}

namespace {
struct context_data_t {
  app_t* app;
  std::string extension_dir;
};

// Each new web process learns the extension folder, the current bridge origin and URL filter.
void on_initialize_web_extensions(WebKitWebContext* context, gpointer data) {
  platform::guarded_call("web process start", [&] {
    auto* d = static_cast<context_data_t*>(data);
    webkit_web_context_set_web_extensions_directory(context, d->extension_dir.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(
        context, wire::encode_start({d->app->bridge_origin(), d->app->url_filter()}));
  });
}
}  // namespace

bool app_t::create_context(const std::string& extension_dir) {
  if (m_context) return true;
  if (!platform::display_available()) return false;
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new_ephemeral();
  webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY,
                                                         nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  g_signal_connect_data(
      context, "initialize-web-extensions", G_CALLBACK(on_initialize_web_extensions),
      new context_data_t{this, extension_dir},
      [](gpointer data, GClosure*) { delete static_cast<context_data_t*>(data); }, GConnectFlags(0));
  m_context = context;
  return true;
}

void app_t::set_bridge_origin(const std::string& origin) {
  {
    std::lock_guard<std::mutex> lock(m_origin_mutex);
    m_bridge_origin = origin;
  }
  // Web processes started later read the origin when they start; running ones are told.
  if (!m_context) return;
  auto context = hold(WEBKIT_WEB_CONTEXT(m_context));
  post_task_t::post([context, origin] {
    webkit_web_context_send_message_to_all_extensions(
        context.get(), webkit_user_message_new(wire::bridge_origin_name, wire::encode_text(origin)));
  });
}

std::string app_t::bridge_origin() const {
  std::lock_guard<std::mutex> lock(m_origin_mutex);
  return m_bridge_origin;
}

void app_t::set_url_filter(const url_filter_t& filter) {
  {
    std::lock_guard<std::mutex> lock(m_origin_mutex);
    m_url_filter = filter;
  }
  if (!m_context) return;
  auto context = hold(WEBKIT_WEB_CONTEXT(m_context));
  post_task_t::post([context, filter] {
    webkit_web_context_send_message_to_all_extensions(
        context.get(), webkit_user_message_new(wire::url_filter_name, wire::encode_url_filter(filter)));
  });
}

url_filter_t app_t::url_filter() const {
  std::lock_guard<std::mutex> lock(m_origin_mutex);
  return m_url_filter;
}

// ---------------------------------------------------------------------------------------
// web_t: the layer's start-up

bool web_t::initialize() {
  platform::attach_ui_thread();
  // The extension folder must be absolute: WebKit silently loads nothing from a relative one.
  std::string dir = get_module_dir();
  if (dir.empty()) return false;
  if (!m_app.create_context(dir + wire::extension_folder)) return false;
  watch_downloads(m_app.context(), m_client);
  if (single_process_setting(read_ini_value("config/config.ini", "app", "single", "false")))
    m_client.log(single_process_log_line);
  return true;
}

}  // namespace tovik::cef

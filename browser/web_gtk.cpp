// The browser layer over WebKitGTK: the web context, web views in host windows, their
// signals (loads, policies, keys, page messages, downloads) and the window operations.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <utility>

#include "browser/script.h"
#include "browser/web.h"
#include "browser/window_ops.h"
#include "framework/util/util.h"

namespace tovik::cef {

// Script and parameter texts in log lines are cut to this many bytes.
constexpr std::size_t log_text_limit = 1024;

struct browser_t::impl {
  WebKitWebView* view = nullptr;  // one reference held until the browser is closed
  platform::window_id_t root = platform::no_window;
  std::uint64_t id = 0;
  int visits_pending = 0;  // navigation is refused while a DOM visit runs
};

browser_t::browser_t(std::unique_ptr<impl> state) : m_impl(std::move(state)) {}
browser_t::~browser_t() {
  if (m_impl->view) g_object_unref(m_impl->view);
}
std::uint64_t browser_t::id() const {
  return m_impl->id;
}
platform::window_id_t browser_t::root_window() const {
  return m_impl->root;
}
void* browser_t::native_view() const {
  return m_impl->view;
}
std::string browser_t::url() const {
  const char* uri = m_impl->view ? webkit_web_view_get_uri(m_impl->view) : nullptr;
  return uri ? uri : "";
}
void browser_t::reload() {
  if (m_impl->view) webkit_web_view_reload(m_impl->view);
}
void browser_t::load_url(const std::string& url) {
  if (m_impl->view) webkit_web_view_load_uri(m_impl->view, url.empty() ? "about:blank" : url.c_str());
}

bool post_task_t::post(std::function<void()> function) {
  return platform::post_task([task = post_task_t{std::move(function)}] { task.execute(); });
}

namespace {

// A reference to a GObject that follows the lambdas it is captured in.
template <typename T>
std::shared_ptr<T> hold(T* object) {
  g_object_ref(object);
  return std::shared_ptr<T>(object, [](T* p) { g_object_unref(p); });
}

bool is_js_name(const std::string& name) {
  if (name.empty()) return false;
  bool start = true;
  for (char c : name) {
    bool letter = std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$';
    if (c == '.') {
      if (start) return false;
      start = true;
      continue;
    }
    if (!(letter || (!start && std::isdigit(static_cast<unsigned char>(c))))) return false;
    start = false;
  }
  return !start;
}

void reply(WebKitUserMessage* message, bool answered, const std::string& text) {
  webkit_user_message_send_reply(
      message, webkit_user_message_new(js_call_cpp_msg, g_variant_new("(bs)", answered, text.c_str())));
}

std::string documents_folder() {
  const char* docs = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  std::string folder = docs ? docs : std::string(g_get_home_dir()) + "/Documents";
  g_mkdir_with_parents(folder.c_str(), 0700);
  return folder;
}

// Downloads go to the user's Documents folder under the suggested file name (its last
// component only: a suggested name never leads out of the folder); existing files stay.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  gchar* base = g_path_get_basename(suggested && *suggested ? suggested : "download");
  std::string file = base;
  g_free(base);
  if (file == "." || file == ".." || file == "/") file = "download";
  std::string path = documents_folder() + "/" + file;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri) webkit_download_set_destination(download, uri);
  g_free(uri);
  webkit_download_set_allow_overwrite(download, FALSE);
  return TRUE;
}

void on_download_finished(WebKitDownload* download, gpointer data) {
  if (g_object_get_data(G_OBJECT(download), "tovik-failed")) return;
  const char* uri = webkit_download_get_destination(download);
  gchar* path = uri ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr;
  static_cast<event_handler_t*>(data)->log("File \"" + std::string(path ? path : "") +
                                           "\" downloaded successfully.");
  g_free(path);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload* d, GError*, gpointer) {
                     g_object_set_data(G_OBJECT(d), "tovik-failed", GINT_TO_POINTER(1));
                   }),
                   nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), data);
}

}  // namespace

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
}  // namespace

bool app_t::create_context(const std::string& extension_dir) {
  if (m_context) return true;
  if (!gtk_init_check(nullptr, nullptr)) return false;
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new_ephemeral();
  webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY,
                                                         nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Each new web process learns the extension folder and the current bridge origin.
  g_signal_connect_data(
      context, "initialize-web-extensions", G_CALLBACK(+[](WebKitWebContext* ctx, gpointer data) {
        auto* d = static_cast<context_data_t*>(data);
        webkit_web_context_set_web_extensions_directory(ctx, d->extension_dir.c_str());
        webkit_web_context_set_web_extensions_initialization_user_data(
            ctx, g_variant_new_string(d->app->bridge_origin().c_str()));
      }),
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
  post_task_t::post([this, origin] {
    if (!m_context) return;
    webkit_web_context_send_message_to_all_extensions(
        WEBKIT_WEB_CONTEXT(m_context),
        webkit_user_message_new(bridge_origin_msg, g_variant_new_string(origin.c_str())));
  });
}

std::string app_t::bridge_origin() const {
  std::lock_guard<std::mutex> lock(m_origin_mutex);
  return m_bridge_origin;
}

// ---------------------------------------------------------------------------------------
// event_handler_t and the web view signals

struct event_handler_t::glue {
  static std::shared_ptr<browser_t> live(event_handler_t* client, WebKitWebView* view) {
    for (auto& b : client->m_live)
      if (b->state().view == view) return b;
    return nullptr;
  }

  struct binding_t {
    event_handler_t* client;
    std::weak_ptr<browser_t> browser;
  };

  static void attach(event_handler_t* client, const std::shared_ptr<browser_t>& browser) {
    client->m_live.push_back(browser);
    auto* view = browser->state().view;
    auto* data = new binding_t{client, browser};
    g_object_set_data_full(G_OBJECT(view), "tovik-binding", data,
                           [](gpointer p) { delete static_cast<binding_t*>(p); });
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), data);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), data);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), data);
    g_signal_connect(view, "create", G_CALLBACK(on_create), data);
    g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), data);
    g_signal_connect(view, "key-press-event", G_CALLBACK(on_key), data);
    g_signal_connect(view, "key-release-event", G_CALLBACK(on_key), data);
    g_signal_connect(view, "destroy", G_CALLBACK(on_destroy), data);
  }

  // The browser is gone: it leaves every table; queued work that holds it finds no view.
  static void detach(event_handler_t* client, const std::shared_ptr<browser_t>& browser) {
    client->m_browsers.remove_browser(browser);
    auto& live = client->m_live;
    live.erase(std::remove(live.begin(), live.end(), browser), live.end());
    auto* view = browser->state().view;
    if (!view) return;
    g_signal_handlers_disconnect_by_data(view, g_object_get_data(G_OBJECT(view), "tovik-binding"));
    browser->state().view = nullptr;
    g_object_unref(view);
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* b = static_cast<binding_t*>(data);
    if (auto browser = b->browser.lock()) detach(b->client, browser);
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    auto* b = static_cast<binding_t*>(data);
    auto browser = b->browser.lock();
    if (!browser) return;
    event_handler_t* client = b->client;
    const char* uri = webkit_web_view_get_uri(view);
    std::string url = uri ? uri : "";
    guint status = 0;
    if (WebKitWebResource* resource = webkit_web_view_get_main_resource(view))
      if (WebKitURIResponse* response = webkit_web_resource_get_response(resource))
        status = webkit_uri_response_get_status_code(response);
    if (status == 200 && client->m_load_end) {
      auto callback = client->m_load_end;  // the callback may replace itself
      callback(url);
    }
    client->log("load end[url=" + log_url(url) + "]");
    platform::post(browser->root_window(), load_end_message);
  }

  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error,
                                 gpointer data) {
    auto* b = static_cast<binding_t*>(data);
    auto browser = b->browser.lock();
    if (!browser) return FALSE;
    std::string url = failing_uri ? failing_uri : "";
    b->client->log("load error happen!~ [err_code=" + std::to_string(error ? error->code : 0) +
                   "] [url=" + log_url(url) + "]");
    // Loads we stopped ourselves (cancelled, refused by policy) and time-outs are only logged.
    bool quiet =
        error && ((error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) ||
                  (error->domain == WEBKIT_POLICY_ERROR &&
                   error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
                  (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_TIMED_OUT));
    if (!quiet) {
      std::string name = b->client->m_browsers.find_name(browser);
      platform::send(browser->root_window(), load_error_message, reinterpret_cast<platform::wparam_t>(&name),
                     reinterpret_cast<platform::lparam_t>(&url));
    }
    return FALSE;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    auto* b = static_cast<binding_t*>(data);
    auto browser = b->browser.lock();
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);  // no pop-up windows
      return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || !browser) return FALSE;
    auto* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    bool refuse =
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD ||
        browser->state().visits_pending > 0 ||
        (b->client->m_url_filter && !b->client->m_url_filter(uri ? uri : ""));
    if (!refuse) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* b = static_cast<binding_t*>(data);
    auto browser = b->browser.lock();
    if (!browser) return FALSE;
    bool down = event->type == GDK_KEY_PRESS;
    if (event->keyval == GDK_KEY_F5) {
      if (down) browser->reload();
      return TRUE;
    }
    if (event->keyval == GDK_KEY_F12) {
      if (down && b->client->m_debug == "on" && browser->state().view)
        webkit_web_inspector_show(webkit_web_view_get_inspector(browser->state().view));
      return TRUE;
    }
    platform::post(browser->root_window(), down ? key_down_message : key_up_message, event->keyval,
                   event->state);
    return FALSE;
  }

  static gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    auto* b = static_cast<binding_t*>(data);
    auto browser = b->browser.lock();
    if (!browser) return FALSE;
    if (std::string(webkit_user_message_get_name(message)) != js_call_cpp_msg) return FALSE;
    GVariant* params = webkit_user_message_get_parameters(message);
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ttsss)"))) {
      reply(message, false, "");
      return TRUE;
    }
    guint64 page_id = 0, frame_id = 0;
    const char *kind = nullptr, *param = nullptr, *callback = nullptr;
    g_variant_get(params, "(tt&s&s&s)", &page_id, &frame_id, &kind, &param, &callback);
    event_handler_t* client = b->client;
    std::string function = kind;
    if (function == register_browser_name) {
      // A name that another live browser holds stays with it.
      if (!client->m_browsers.try_add(param, browser))
        client->log("RegisterBrowser[" + std::string(param) + "] refused: the name is taken");
      reply(message, false, "");
      return TRUE;
    }
    if (function == ui_int_name) {
      if (client->m_window_ops)
        client->m_window_ops(browser->root_window(), client->m_browsers.find_name(browser), param);
      reply(message, false, "");
      return TRUE;
    }
    // The call runs after this handler returned, in arrival order, on the UI thread.
    auto held = hold(message);
    std::weak_ptr<browser_t> weak = browser;
    bool queued =
        post_task_t::post([client, held, weak, function, p = std::string(param), cb = std::string(callback)] {
          if (!weak.lock()) return;
          run_page_call(client, held.get(), function, p, cb);
        });
    if (!queued) reply(message, false, "");
    return TRUE;
  }

  static void run_page_call(event_handler_t* client, WebKitUserMessage* message, const std::string& function,
                            const std::string& param, const std::string& callback) {
    page_function_t fn;
    if (!client->m_functions || !client->m_functions->find(function, fn)) {
      reply(message, false, "");
      return;
    }
    std::string result;
    try {
      result = fn(param);
    } catch (const std::exception& e) {
      client->log("ExcuteCpp:cpp_func_name[" + function + "] failed: " + e.what());
      result.clear();
    } catch (...) {
      client->log("ExcuteCpp:cpp_func_name[" + function + "] failed");
      result.clear();
    }
    // The extension calls the callback in the frame that called, if that frame still exists.
    reply(message, !callback.empty(), result);
    if (function != "app_log")
      client->log("ExcuteCpp:cpp_func_name[" + function + "]param_from_js[" +
                  shorten(mask_credentials(param), log_text_limit) + "]js_call_back_func[" + callback +
                  "]call_back_param[" + shorten(mask_credentials(result), log_text_limit) + "]");
  }
};

event_handler_t::event_handler_t(log_fn_t log, cpp_function_table_t* functions, std::string debug_setting)
    : m_log(std::move(log)), m_functions(functions), m_debug(std::move(debug_setting)) {}

event_handler_t::~event_handler_t() {
  auto live = m_live;
  for (auto& browser : live) glue::detach(this, browser);
}

void event_handler_t::log(const std::string& text) const {
  if (m_log) m_log(text);
}

void event_handler_t::set_load_end_callback(url_callback_t callback) {
  m_load_end = std::move(callback);
}
void event_handler_t::set_url_filter(url_filter_t filter) {
  m_url_filter = std::move(filter);
}
void event_handler_t::set_window_ops(window_ops_fn_t ops) {
  m_window_ops = std::move(ops);
}

void event_handler_t::load_main_view(const std::string& url, url_callback_t load_end) {
  if (auto browser = m_browsers.find("main_view"))
    browser->load_url(url);
  else
    log("load url[=" + log_url(url) + "] failed. browser not existed");
  m_load_end = std::move(load_end);
}

void event_handler_t::load_url(const std::string& name, const std::string& url) {
  if (auto browser = m_browsers.find(name)) {
    browser->load_url(url);
    log("browser[=" + name + "] naviget to [" + log_url(url) + "]");
  } else {
    log("load url[=" + log_url(url) + "] failed. browser not existed");
  }
}

void event_handler_t::close_browser(const std::string& name) {
  auto browser = m_browsers.find(name);
  if (!browser) return;
  m_browsers.remove(name);
  if (auto* view = static_cast<GtkWidget*>(browser->native_view())) gtk_widget_destroy(view);
}

void event_handler_t::notify_resized(const std::string& name) {
  auto browser = m_browsers.find(name);
  if (!browser || !browser->native_view()) return;
  gtk_widget_queue_resize(GTK_WIDGET(browser->native_view()));
}

void event_handler_t::show_browser(const std::string& name, bool show) {
  auto browser = m_browsers.find(name);
  if (!browser || !browser->native_view()) return;
  auto* view = GTK_WIDGET(browser->native_view());
  if (!show) {
    gtk_widget_hide(view);
    return;
  }
  // Shown again: the view covers its host window.
  GtkWidget* top = gtk_widget_get_toplevel(view);
  if (GTK_IS_WINDOW(top)) {
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(top), &w, &h);
    if (w > 0 && h > 0) gtk_widget_set_size_request(view, w, h);
  }
  gtk_widget_show(view);
}

void event_handler_t::set_focus(const std::string& name) {
  if (auto browser = m_browsers.find(name))
    if (browser->native_view()) gtk_widget_grab_focus(GTK_WIDGET(browser->native_view()));
}

std::shared_ptr<browser_t> event_handler_t::find_browser(const std::string& name) const {
  return m_browsers.find(name);
}

void event_handler_t::close_all() {
  auto live = m_live;
  for (auto& browser : live) {
    m_browsers.remove_browser(browser);
    if (auto* view = static_cast<GtkWidget*>(browser->native_view())) gtk_widget_destroy(view);
    glue::detach(this, browser);  // when the view had no parent to leave
  }
}

platform::window_id_t event_handler_t::browser_window(const std::string& name) const {
  auto browser = m_browsers.find(name);
  return browser ? browser->root_window() : platform::no_window;
}

// ---------------------------------------------------------------------------------------
// web_t

class web_t::window_ops_glue : public window_ops_host_t {
 public:
  explicit window_ops_glue(web_t& web) : m_web(web) {}

  static GtkWindow* window_of(platform::window_id_t id) {
    auto* widget = static_cast<GtkWidget*>(platform::native_of(id));
    if (!widget) return nullptr;
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
  }
  void show_window(platform::window_id_t root) override {
    if (auto* w = window_of(root)) {
      gtk_widget_show(GTK_WIDGET(w));
      gtk_window_deiconify(w);
    }
  }
  void hide_window(platform::window_id_t root) override {
    if (auto* w = window_of(root)) gtk_widget_hide(GTK_WIDGET(w));
  }
  bool move_window(platform::window_id_t root, int x, int y, int w, int h) override {
    auto* window = window_of(root);
    if (!window) return false;
    gtk_window_move(window, x, y);
    gtk_window_resize(window, w, h);
    return true;
  }
  void notify_resized(const std::string& name) override { m_web.client().notify_resized(name); }
  bool set_drag_zone(platform::window_id_t root, int l, int t, int r, int b) override {
    return m_web.m_osr && m_web.m_osr->set_drag_zone(root, l, t, r, b);
  }
  bool browser_name_taken(const std::string& name) override { return m_web.has_browser(name); }
  platform::window_id_t create_osr_window(int l, int t, int r, int b, const std::string& name,
                                          const std::string& url) override {
    return m_web.m_osr ? m_web.m_osr->create_window(l, t, r, b, name, url) : platform::no_window;
  }
  bool is_osr_window(platform::window_id_t root) override {
    return m_web.m_osr && m_web.m_osr->is_osr_window(root);
  }
  void close_browser(const std::string& name) override { m_web.client().close_browser(name); }
  void destroy_window(platform::window_id_t root) override {
    if (m_web.m_osr) m_web.m_osr->destroy_window(root);
  }

 private:
  web_t& m_web;
};

namespace {
std::string debug_setting() {
  return read_ini_value("config/config.ini", "web", "debug", "off");
}
}  // namespace

web_t::web_t(log_fn_t log, url_callback_t load_end, url_filter_t url_filter)
    : m_log(log),
      m_client(log, &m_app.functions(), debug_setting()),
      m_ops(std::make_unique<window_ops_glue>(*this)) {
  m_client.set_load_end_callback(std::move(load_end));
  m_client.set_url_filter(std::move(url_filter));
  m_client.set_window_ops(
      [this](platform::window_id_t root, const std::string& name, const std::string& request) {
        return window_ops(*m_ops, root, name, request);
      });
}

web_t::~web_t() {
  shutdown();
}

int web_t::execute_process() {
  return -1;
}

bool web_t::initialize() {
  platform::attach_ui_thread();
  // The extension folder must be absolute: WebKit silently loads nothing from a relative one.
  std::string dir = get_module_dir();
  if (dir.empty()) return false;
  if (!m_app.create_context(dir + web_extension_folder)) return false;
  g_signal_connect(m_app.context(), "download-started", G_CALLBACK(on_download_started), &m_client);
  return true;
}

bool web_t::create_browser(platform::window_id_t parent, const std::string& url, int left, int top, int right,
                           int bottom) {
  if (!m_app.context()) return false;
  auto* widget = static_cast<GtkWidget*>(platform::native_of(parent));
  if (!widget) return false;
  GtkWidget* fixed = nullptr;
  if (GTK_IS_FIXED(widget)) {
    fixed = widget;
  } else if (GTK_IS_WINDOW(widget)) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
    if (!child) {
      fixed = gtk_fixed_new();
      gtk_container_add(GTK_CONTAINER(widget), fixed);
      gtk_widget_show(fixed);
    } else if (GTK_IS_FIXED(child)) {
      fixed = child;
    }
  }
  if (!fixed) return false;
  platform::window_id_t root = platform::find_window(gtk_widget_get_toplevel(widget));
  if (root == platform::no_window) root = parent;

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_disable_web_security(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(
      settings, read_ini_value("config/config.ini", "web", "debug", "off") == "on");
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_app.context(), "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_ref_sink(view);
  gtk_widget_set_size_request(GTK_WIDGET(view), std::max(right - left, 1), std::max(bottom - top, 1));
  gtk_fixed_put(GTK_FIXED(fixed), GTK_WIDGET(view), left, top);
  gtk_widget_show(GTK_WIDGET(view));

  auto state = std::make_unique<browser_t::impl>();
  state->view = view;
  state->root = root;
  state->id = webkit_web_view_get_page_id(view);
  auto browser = std::make_shared<browser_t>(std::move(state));
  event_handler_t::glue::attach(&m_client, browser);

  // The host names its browser before anything of the page can run.
  std::string name;
  platform::send(root, browser_created_message, reinterpret_cast<platform::wparam_t>(&name),
                 static_cast<platform::lparam_t>(browser->id()));
  m_client.browsers().add(name, browser);
  browser->load_url(url);
  return true;
}

bool web_t::has_browser(const std::string& name) const {
  return m_client.find_browser(name) != nullptr;
}

bool web_t::reload(const std::string& name) {
  auto browser = m_client.find_browser(name);
  if (!browser) return false;
  browser->reload();
  return true;
}

bool web_t::execute_js(const std::string& name, const std::string& script) {
  std::weak_ptr<browser_t> weak = m_client.find_browser(name);
  if (!weak.lock()) return false;
  post_task_t::post([weak, script] {
    auto browser = weak.lock();
    if (!browser || !browser->native_view()) return;
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(browser->native_view()), script.c_str(), -1, nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  });
  m_client.log("excute_js:" + shorten(mask_credentials(script), log_text_limit));
  return true;
}

bool web_t::call_page_function(const std::string& name, const std::string& function,
                               const std::vector<std::string>& args) {
  if (!is_js_name(function)) return false;
  std::weak_ptr<browser_t> weak = m_client.find_browser(name);
  if (!weak.lock()) return false;
  // The values travel as arguments, never as script text.
  std::string body = "return " + function + "(";
  for (std::size_t i = 0; i < args.size(); ++i) body += (i ? ",a" : "a") + std::to_string(i);
  body += ");";
  post_task_t::post([weak, body, args, this, function] {
    auto browser = weak.lock();
    if (!browser || !browser->native_view()) return;
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    for (std::size_t i = 0; i < args.size(); ++i)
      g_variant_builder_add(&builder, "{sv}", ("a" + std::to_string(i)).c_str(),
                            g_variant_new_string(args[i].c_str()));
    struct done_t {
      event_handler_t* client;
      std::string function;
    };
    webkit_web_view_call_async_javascript_function(
        WEBKIT_WEB_VIEW(browser->native_view()), body.c_str(), -1, g_variant_builder_end(&builder), nullptr,
        nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<done_t> done(static_cast<done_t*>(data));
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (value) g_object_unref(value);
          if (error) {
            if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
              done->client->log("call " + done->function + " failed: " + error->message);
            g_error_free(error);
          }
        },
        new done_t{&m_client, function});
  });
  m_client.log("excute_js:" + shorten(mask_credentials(build_call_script(function, args)), log_text_limit));
  return true;
}

bool web_t::visit_dom(const std::string& name, const std::string& visit_name) {
  auto browser = m_client.find_browser(name);
  if (!browser || !browser->native_view()) return false;
  ++browser->state().visits_pending;
  struct visit_t {
    std::weak_ptr<browser_t> browser;
    event_handler_t* client;
    std::string name;
  };
  webkit_web_view_send_message_to_page(
      WEBKIT_WEB_VIEW(browser->native_view()),
      webkit_user_message_new(visit_dom_msg, g_variant_new("(s)", visit_name.c_str())), nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<visit_t> visit(static_cast<visit_t*>(data));
        std::string text;
        WebKitUserMessage* answer =
            webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (answer) {
          GVariant* params = webkit_user_message_get_parameters(answer);
          if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(s)"))) {
            const char* t = nullptr;
            g_variant_get(params, "(&s)", &t);
            text = t;
          }
          g_object_unref(answer);
        }
        if (auto b = visit->browser.lock())
          if (b->state().visits_pending > 0) --b->state().visits_pending;
        event_handler_t* client = visit->client;
        post_task_t::post([client, name = visit->name, text] { client->visit_callbacks().call(name, text); });
      },
      new visit_t{browser, &m_client, visit_name});
  return true;
}

void web_t::set_osr_host(std::shared_ptr<osr_host_t> host) {
  m_osr = std::move(host);
}

void web_t::shutdown() {
  m_client.close_all();
}

}  // namespace tovik::cef

// The browser layer's WebKit side: the web context, web views in host windows, and their
// signals. Each signal handler only moves data between WebKit and the toolkit-free policy
// (policy.h) and runs inside guarded_call: nothing a host callback throws unwinds into WebKit.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "bridge/script_text.h"
#include "browser/download.h"
#include "browser/web.h"
#include "browser/wire_variant.h"
#include "framework/util/util.h"

namespace tovik::cef {

namespace wire = bridge::wire;

static_assert(key_f5 == GDK_KEY_F5 && key_f12 == GDK_KEY_F12, "key values as the toolkit reports them");

namespace {
// Opens the browser's web inspector in its DevTools window (below).
void open_dev_tools(browser_t& browser);
}  // namespace

struct browser_t::impl {
  WebKitWebView* view = nullptr;  // one reference held until the browser is closed
  platform::window_id_t root = platform::no_window;
  std::uint64_t id = 0;
  int left = 0, top = 0;  // where the view sits in its host window
  visit_count_t visits;
  key_policy_t keys;
  handed_back_t<wheel_event_t> wheels;
  response_log_t responses;  // for the load ends the frames inside the page report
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
platform::point_t browser_t::position() const {
  return platform::point_t{m_impl->left, m_impl->top};
}
std::string browser_t::url() const {
  const char* uri = m_impl->view ? webkit_web_view_get_uri(m_impl->view) : nullptr;
  return uri ? uri : "";
}
void browser_t::reload() {
  if (m_impl->view) webkit_web_view_reload(m_impl->view);
}
void browser_t::load_url(const std::string& url) {
  if (m_impl->view)
    webkit_web_view_load_uri(m_impl->view, url.empty() ? "about:blank" : bridge::valid_utf8(url).c_str());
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

void reply(WebKitUserMessage* message, bool answered, const std::string& result) {
  webkit_user_message_send_reply(
      message, webkit_user_message_new(wire::page_call_name,
                                       wire::encode_page_call_reply({answered, bridge::valid_utf8(result)})));
}

load_error_kind_t load_error_kind(const GError* error) {
  if (!error) return load_error_kind_t::other;
  if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED)
    return load_error_kind_t::cancelled;
  if (error->domain == WEBKIT_POLICY_ERROR &&
      error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)
    return load_error_kind_t::refused_by_policy;
  if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_TIMED_OUT) return load_error_kind_t::timed_out;
  return load_error_kind_t::other;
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
// event_handler_t and the web view signals

struct event_handler_t::glue {
  // What each signal handler of a view gets. The client may end inside a host callback (a
  // load-end callback, a window operation): handlers check `alive` before touching it again.
  struct binding_t {
    event_handler_t* client;
    std::weak_ptr<browser_t> browser;
    std::weak_ptr<int> alive;
  };

  static void attach(event_handler_t* client, const std::shared_ptr<browser_t>& browser) {
    client->m_live.push_back(browser);
    auto* view = browser->state().view;
    auto* data = new binding_t{client, browser, client->alive()};
    g_object_set_data_full(G_OBJECT(view), "tovik-binding", data,
                           [](gpointer p) { delete static_cast<binding_t*>(p); });
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), data);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), data);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), data);
    g_signal_connect(view, "create", G_CALLBACK(on_create), data);
    g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), data);
    g_signal_connect(view, "resource-load-started", G_CALLBACK(on_resource), data);
    g_signal_connect(view, "key-press-event", G_CALLBACK(on_key), data);
    g_signal_connect(view, "key-release-event", G_CALLBACK(on_key), data);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_button), data);
    g_signal_connect(view, "button-release-event", G_CALLBACK(on_button), data);
    g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_motion), data);
    g_signal_connect(view, "scroll-event", G_CALLBACK(on_scroll), data);
    g_signal_connect(view, "show-option-menu", G_CALLBACK(on_option_menu), data);
    // Pointer events the page left alone go no further either: the host window hears of the
    // page's pointer only through the copies.
    for (const char* signal :
         {"button-press-event", "button-release-event", "motion-notify-event", "scroll-event"})
      g_signal_connect_after(view, signal, G_CALLBACK(stop_event), data);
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

  // The oldest live web view of the client: later views are made related to it, so that every
  // view of the program shares its one web process. Null when no view is left.
  static WebKitWebView* process_peer(const event_handler_t& client) {
    for (const auto& browser : client.m_live)
      if (browser->state().view) return browser->state().view;
    return nullptr;
  }

  // The binding's browser while the client lives; null otherwise.
  static std::shared_ptr<browser_t> live_browser(const binding_t* b) {
    return b->alive.expired() ? nullptr : b->browser.lock();
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    platform::guarded_call("web view destroyed", [&] {
      auto* b = static_cast<binding_t*>(data);
      if (auto browser = live_browser(b)) detach(b->client, browser);
    });
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    platform::guarded_call("load end", [&] {
      auto* b = static_cast<binding_t*>(data);
      auto browser = live_browser(b);
      if (!browser) return;
      const char* uri = webkit_web_view_get_uri(view);
      const std::string url = uri ? uri : "";
      guint status = 0;
      if (WebKitWebResource* resource = webkit_web_view_get_main_resource(view))
        if (WebKitURIResponse* response = webkit_web_resource_get_response(resource))
          status = webkit_uri_response_get_status_code(response);
      b->client->report_load_end(browser, url, status);
    });
  }

  // Every response of the page's loads: its status, for the load ends of frames inside it.
  static void on_resource(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*, gpointer data) {
    platform::guarded_call("resource", [&] {
      auto browser = live_browser(static_cast<binding_t*>(data));
      if (!browser) return;
      g_signal_connect_data(
          resource, "notify::response", G_CALLBACK(on_response), new std::weak_ptr<browser_t>(browser),
          [](gpointer p, GClosure*) { delete static_cast<std::weak_ptr<browser_t>*>(p); }, GConnectFlags(0));
    });
  }

  static void on_response(WebKitWebResource* resource, GParamSpec*, gpointer data) {
    platform::guarded_call("response", [&] {
      auto browser = static_cast<std::weak_ptr<browser_t>*>(data)->lock();
      WebKitURIResponse* response = webkit_web_resource_get_response(resource);
      const char* uri = response ? webkit_uri_response_get_uri(response) : nullptr;
      if (browser && uri) browser->state().responses.add(uri, webkit_uri_response_get_status_code(response));
    });
  }

  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error,
                                 gpointer data) {
    return platform::guarded_call("load error", FALSE, [&]() -> gboolean {
      auto* b = static_cast<binding_t*>(data);
      auto browser = live_browser(b);
      if (!browser) return FALSE;
      std::string url = failing_uri ? failing_uri : "";
      b->client->log(load_error_log_line(error ? error->code : 0, url));
      if (load_error_reaches_host(load_error_kind(error))) {
        std::string name = b->client->m_browsers.find_name(browser);
        platform::send(browser->root_window(), load_error_message,
                       reinterpret_cast<platform::wparam_t>(&name),
                       reinterpret_cast<platform::lparam_t>(&url));
      }
      return FALSE;
    });
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    return platform::guarded_call("navigation policy", FALSE, [&]() -> gboolean {
      auto* b = static_cast<binding_t*>(data);
      auto browser = live_browser(b);
      navigation_kind_t kind = navigation_kind_t::new_window;
      std::string url;
      if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        if (!browser) return FALSE;
        auto* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        url = uri ? uri : "";
        kind = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD
                   ? navigation_kind_t::back_forward
                   : navigation_kind_t::other;
      } else if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
      }
      const bool visit_running = browser && browser->state().visits.running();
      if (!refuse_navigation(kind, url, visit_running, browser ? b->client->m_url_filter : url_filter_t()))
        return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    });
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
    return platform::guarded_call("key", FALSE, [&]() -> gboolean {
      auto* b = static_cast<binding_t*>(data);
      auto browser = live_browser(b);
      if (!browser) return FALSE;
      const key_event_t key{event->type == GDK_KEY_PRESS, event->keyval, event->time, event->hardware_keycode,
                            event->state};
      switch (browser->state().keys.decide(key, b->client->m_debug)) {
        case key_action_t::reload:
          browser->reload();
          return TRUE;
        case key_action_t::open_inspector:
          open_dev_tools(*browser);
          return TRUE;
        case key_action_t::swallow:
          return TRUE;
        case key_action_t::forward:
          platform::post(browser->root_window(), key.down ? key_down_message : key_up_message, key.keyval,
                         key.state);
          return FALSE;
        case key_action_t::pass:
          return FALSE;
      }
      return FALSE;
    });
  }

  // The pointer's screen point of an event.
  static platform::point_t screen_point(double x_root, double y_root) {
    return platform::point_t{static_cast<int>(std::floor(x_root)), static_cast<int>(std::floor(y_root))};
  }

  static void post_copy(const browser_t& browser, unsigned message, platform::point_t at) {
    if (message) platform::post(browser.root_window(), message, 0, mouse_copy_lparam(at.x, at.y));
  }

  static gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer data) {
    return platform::guarded_call("mouse button", FALSE, [&]() -> gboolean {
      auto* b = static_cast<binding_t*>(data);
      auto browser = live_browser(b);
      if (!browser) return FALSE;
      const platform::point_t at = screen_point(event->x_root, event->y_root);
      const platform::window_id_t root = browser->root_window();
      if (event->type == GDK_BUTTON_PRESS && event->button == 1) {
        // The root window may take the press as its caption's (an off-screen window's drag zone).
        const auto hit = platform::send(root, hit_test_message, 0, platform::pack_point(at.x, at.y));
        if (b->alive.expired()) return TRUE;
        if (hit && *hit == hit_caption) {
          platform::begin_move_drag(root, 1, at);
          return TRUE;
        }
      }
      press_kind_t kind = press_kind_t::release;
      if (event->type == GDK_BUTTON_PRESS)
        kind = press_kind_t::press;
      else if (event->type == GDK_2BUTTON_PRESS)
        kind = press_kind_t::double_press;
      else if (event->type != GDK_BUTTON_RELEASE)
        return FALSE;
      post_copy(*browser, button_copy_message(kind, event->button), at);
      return FALSE;
    });
  }

  static gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
    return platform::guarded_call("mouse move", FALSE, [&]() -> gboolean {
      if (auto browser = live_browser(static_cast<binding_t*>(data)))
        post_copy(*browser, mouse_copy::move, screen_point(event->x_root, event->y_root));
      return FALSE;
    });
  }

  static gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
    return platform::guarded_call("mouse wheel", FALSE, [&]() -> gboolean {
      auto browser = live_browser(static_cast<binding_t*>(data));
      if (!browser) return FALSE;
      const platform::point_t at = screen_point(event->x_root, event->y_root);
      // A wheel event the page did not use comes back as the same event: one copy of it.
      if (browser->state().wheels.returning(
              {event->time, at.x, at.y, static_cast<unsigned>(event->direction)}))
        return FALSE;
      unsigned message = 0;
      switch (event->direction) {
        case GDK_SCROLL_UP:
        case GDK_SCROLL_DOWN:
          message = mouse_copy::wheel;
          break;
        case GDK_SCROLL_LEFT:
        case GDK_SCROLL_RIGHT:
          message = mouse_copy::horizontal_wheel;
          break;
        case GDK_SCROLL_SMOOTH:
          message = event->delta_y != 0   ? mouse_copy::wheel
                    : event->delta_x != 0 ? mouse_copy::horizontal_wheel
                                          : 0;
          break;
      }
      post_copy(*browser, message, at);
      return FALSE;
    });
  }

  static gboolean stop_event(GtkWidget*, GdkEvent*, gpointer) { return TRUE; }

  // The page opens a select box's list: its root window hears where (the list itself is the
  // toolkit's own menu).
  static gboolean on_option_menu(WebKitWebView* view, WebKitOptionMenu*, GdkEvent*, GdkRectangle* rect,
                                 gpointer data) {
    return platform::guarded_call("option menu", FALSE, [&]() -> gboolean {
      auto browser = live_browser(static_cast<binding_t*>(data));
      if (!browser || !rect) return FALSE;
      popup_report_t report{platform::rect_t{rect->x, rect->y, rect->width, rect->height},
                            static_cast<float>(gtk_widget_get_scale_factor(GTK_WIDGET(view)))};
      platform::send(browser->root_window(), popup_size_message,
                     reinterpret_cast<platform::wparam_t>(&report));
      return FALSE;
    });
  }

  static gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    const std::string name = webkit_user_message_get_name(message);
    if (name == wire::frame_load_end_name) {
      platform::guarded_call("frame load end", [&] {
        auto* b = static_cast<binding_t*>(data);
        auto browser = live_browser(b);
        const auto url =
            wire::decode_text(webkit_user_message_get_parameters(message), wire::frame_load_end_type);
        if (browser && url)
          b->client->report_load_end(browser, *url, browser->state().responses.status_of(*url));
      });
      return TRUE;
    }
    if (name != wire::page_call_name) return FALSE;
    platform::guarded_call("page call", [&] { take_page_call(static_cast<binding_t*>(data), message); });
    return TRUE;
  }

  static void take_page_call(binding_t* b, WebKitUserMessage* message) {
    auto browser = live_browser(b);
    const auto call = wire::decode_page_call(webkit_user_message_get_parameters(message));
    if (!browser || !call) {
      reply(message, false, "");
      return;
    }
    event_handler_t* client = b->client;
    switch (route_page_call(call->kind)) {
      case page_call_route_t::register_browser: {
        const std::string refused = register_browser(client->m_browsers, call->param, browser);
        if (!refused.empty()) client->log(refused);
        reply(message, false, "");
        return;
      }
      case page_call_route_t::window_operation: {
        reply(message, false, "");
        // Carried out after this handler returned, in order with the page's other calls: an
        // operation may close this very view or open another.
        std::weak_ptr<browser_t> weak = browser;
        post_task_t::post([client, alive = b->alive, weak, request = call->param] {
          auto caller = weak.lock();
          if (alive.expired() || !caller || !client->m_window_ops) return;
          auto ops = client->m_window_ops;  // the operation may replace it
          ops(caller->root_window(), client->m_browsers.find_name(caller), request);
        });
        return;
      }
      case page_call_route_t::native_function:
        break;
    }
    // The call runs after this handler returned, in arrival order, on the UI thread.
    auto held = hold(message);
    std::weak_ptr<browser_t> weak = browser;
    const bool queued = post_task_t::post([client, alive = b->alive, held, weak, call = *call] {
      if (alive.expired() || !weak.lock()) return;
      run_page_call(client, alive, held.get(), call);
    });
    if (!queued) reply(message, false, "");
  }

  static void run_page_call(event_handler_t* client, const std::weak_ptr<int>& alive,
                            WebKitUserMessage* message, const wire::page_call_t& call) {
    if (!client->m_functions) {
      reply(message, false, "");
      return;
    }
    // The function may end the layer: after it, only what this call holds is used until
    // `alive` says the client is still there.
    const native_call_outcome_t outcome =
        run_native_call(*client->m_functions, call.kind, call.param, call.callback);
    if (alive.expired()) return;
    // The extension calls the callback in the frame that called, if that frame still exists.
    reply(message, outcome.answered, outcome.result);
    for (const auto& line : outcome.log_lines) client->log(line);
  }
};

event_handler_t::~event_handler_t() {
  auto live = m_live;
  for (auto& browser : live) glue::detach(this, browser);
}

void event_handler_t::close_browser(const std::string& name) {
  platform::require_ui_thread("close_browser");
  auto browser = m_browsers.find(name);
  if (!browser) return;
  m_browsers.remove(name);
  if (auto* view = static_cast<GtkWidget*>(browser->native_view())) gtk_widget_destroy(view);
}

void event_handler_t::close_browser(const std::shared_ptr<browser_t>& browser) {
  platform::require_ui_thread("close_browser");
  if (!browser) return;
  m_browsers.remove_browser(browser);
  if (auto* view = static_cast<GtkWidget*>(browser->native_view())) gtk_widget_destroy(view);
  glue::detach(this, browser);  // when the view had no parent to leave
}

void event_handler_t::notify_resized(const std::string& name) {
  platform::require_ui_thread("notify_resized");
  auto browser = m_browsers.find(name);
  if (!browser || !browser->native_view()) return;
  gtk_widget_queue_resize(GTK_WIDGET(browser->native_view()));
}

void event_handler_t::show_browser(const std::string& name, bool show) {
  platform::require_ui_thread("show_browser");
  auto browser = m_browsers.find(name);
  if (!browser || !browser->native_view()) return;
  auto* view = GTK_WIDGET(browser->native_view());
  if (!show) {
    gtk_widget_hide(view);
    return;
  }
  // Shown again: the view covers the rest of its host window.
  const platform::rect_t window = platform::window_rect(browser->root_window());
  const auto& state = browser->state();
  const view_size_t size = view_size_in_window(window.width, window.height, state.left, state.top);
  platform::place_native_child(browser->root_window(), view,
                               platform::rect_t{state.left, state.top, size.width, size.height});
}

bool event_handler_t::browser_shown(const std::string& name) const {
  platform::require_ui_thread("browser_shown");
  auto browser = find_browser(name);
  return browser && browser->native_view() && gtk_widget_get_visible(GTK_WIDGET(browser->native_view()));
}

void event_handler_t::set_focus(const std::string& name) {
  platform::require_ui_thread("set_focus");
  if (auto browser = m_browsers.find(name))
    if (browser->native_view()) gtk_widget_grab_focus(GTK_WIDGET(browser->native_view()));
}

namespace {

// The web inspector of a browser opens in a window of the window layer of its own, titled
// "DevTools" and owned by the browser's root window, never docked into the page's view.
constexpr const char* inspector_root_key = "tovik-inspector-root";
constexpr const char* inspector_window_key = "tovik-inspector-window";
constexpr int inspector_width = 1024;
constexpr int inspector_height = 640;

platform::window_id_t inspector_window(WebKitWebInspector* inspector) {
  return static_cast<platform::window_id_t>(
      reinterpret_cast<std::uintptr_t>(g_object_get_data(G_OBJECT(inspector), inspector_window_key)));
}

void set_inspector_window(WebKitWebInspector* inspector, platform::window_id_t id) {
  g_object_set_data(G_OBJECT(inspector), inspector_window_key,
                    reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(id)));
}

// "attach" and "open-window": the inspector's view goes into the DevTools window.
gboolean open_inspector_window(WebKitWebInspector* inspector, gpointer) {
  return platform::guarded_call("web inspector", TRUE, [&]() -> gboolean {
    GtkWidget* view = GTK_WIDGET(webkit_web_inspector_get_web_view(inspector));
    if (!view) return FALSE;
    if (inspector_window(inspector) != platform::no_window) return TRUE;
    const auto root = static_cast<platform::window_id_t>(
        reinterpret_cast<std::uintptr_t>(g_object_get_data(G_OBJECT(inspector), inspector_root_key)));
    const platform::rect_t owner = platform::window_rect(root);
    platform::window_options_t options;
    options.kind = platform::window_kind_t::top_level;
    options.decorated = true;
    options.title = "DevTools";
    options.owner = root;
    options.rect = platform::rect_t{std::max(owner.x, 0) + 40, std::max(owner.y, 0) + 40, inspector_width,
                                    inspector_height};
    auto held = hold(inspector);
    auto id = std::make_shared<platform::window_id_t>(platform::no_window);
    *id = platform::create_window(
        options,
        [held, id](unsigned message, platform::wparam_t, platform::lparam_t lparam) -> platform::result_t {
          if (message == platform::msg::close) {
            webkit_web_inspector_close(held.get());
          } else if (message == platform::msg::resized && *id != platform::no_window) {
            const platform::point_t size = platform::point_of(lparam);
            if (GtkWidget* v = GTK_WIDGET(webkit_web_inspector_get_web_view(held.get())))
              platform::place_native_child(*id, v, platform::rect_t{0, 0, size.x, size.y});
          }
          return 0;
        });
    if (*id == platform::no_window) return FALSE;
    if (GtkWidget* parent = gtk_widget_get_parent(view)) gtk_container_remove(GTK_CONTAINER(parent), view);
    platform::place_native_child(*id, view, platform::rect_t{0, 0, inspector_width, inspector_height});
    set_inspector_window(inspector, *id);
    platform::show_window(*id, platform::show_t::show);
    return TRUE;
  });
}

// "detach": nothing to do, the inspector is in its window already.
gboolean keep_inspector_window(WebKitWebInspector*, gpointer) {
  return TRUE;
}

// "closed": the window goes; the view stays the inspector's.
void close_inspector_window(WebKitWebInspector* inspector, gpointer) {
  platform::guarded_call("web inspector", [&] {
    const platform::window_id_t id = inspector_window(inspector);
    if (id == platform::no_window) return;
    set_inspector_window(inspector, platform::no_window);
    if (GtkWidget* view = GTK_WIDGET(webkit_web_inspector_get_web_view(inspector)))
      if (GtkWidget* parent = gtk_widget_get_parent(view)) gtk_container_remove(GTK_CONTAINER(parent), view);
    platform::destroy_window(id);
  });
}

void open_dev_tools(browser_t& browser) {
  if (!browser.native_view()) return;
  auto* view = WEBKIT_WEB_VIEW(browser.native_view());
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), TRUE);
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
  g_object_set_data(G_OBJECT(inspector), inspector_root_key,
                    reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(browser.root_window())));
  if (g_signal_handler_find(inspector, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                            reinterpret_cast<gpointer>(open_inspector_window), nullptr) == 0) {
    g_signal_connect(inspector, "attach", G_CALLBACK(open_inspector_window), nullptr);
    g_signal_connect(inspector, "open-window", G_CALLBACK(open_inspector_window), nullptr);
    g_signal_connect(inspector, "detach", G_CALLBACK(keep_inspector_window), nullptr);
    g_signal_connect(inspector, "closed", G_CALLBACK(close_inspector_window), nullptr);
  }
  webkit_web_inspector_show(inspector);
}

}  // namespace

bool event_handler_t::show_dev_tools(const std::string& name) {
  platform::require_ui_thread("show_dev_tools");
  auto browser = m_browsers.find(name);
  if (!browser || !browser->native_view()) return false;
  open_dev_tools(*browser);
  return true;
}

void event_handler_t::close_all() {
  platform::require_ui_thread("close_all");
  auto live = m_live;
  for (auto& browser : live) {
    m_browsers.remove_browser(browser);
    if (auto* view = static_cast<GtkWidget*>(browser->native_view())) gtk_widget_destroy(view);
    glue::detach(this, browser);  // when the view had no parent to leave
  }
}

namespace {
void apply_allowlist(void* view, const std::vector<std::string>& patterns) {
  std::vector<const gchar*> list;
  for (const auto& pattern : patterns) list.push_back(pattern.c_str());
  list.push_back(nullptr);
  webkit_web_view_set_cors_allowlist(WEBKIT_WEB_VIEW(view), patterns.empty() ? nullptr : list.data());
}
}  // namespace

void event_handler_t::apply_cors_patterns(const std::vector<std::string>& patterns) {
  platform::require_ui_thread("set_cors_allowlist");
  for (auto& browser : m_live)
    if (browser->native_view()) apply_allowlist(browser->native_view(), patterns);
}

// ---------------------------------------------------------------------------------------
// web_t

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

bool web_t::create_browser(platform::window_id_t parent, const std::string& url, int left, int top, int right,
                           int bottom) {
  platform::require_ui_thread("create_browser");
  const platform::rect_t rect{left, top, std::max(right - left, 1), std::max(bottom - top, 1)};
  return new_browser(parent, url, rect, false) != nullptr;
}

std::shared_ptr<browser_t> web_t::create_osr_browser(platform::window_id_t host, const std::string& url) {
  platform::require_ui_thread("create_osr_browser");
  const platform::rect_t window = platform::window_rect(host);
  auto browser = new_browser(host, url, platform::rect_t{0, 0, window.width, window.height}, true);
  // The window's only content takes its keys (Escape closes it, F5 reloads).
  if (browser && browser->native_view()) gtk_widget_grab_focus(GTK_WIDGET(browser->native_view()));
  return browser;
}

std::shared_ptr<browser_t> web_t::new_browser(platform::window_id_t parent, const std::string& url,
                                              platform::rect_t rect, bool transparent) {
  // The parent must be a window of the window layer: the view goes into its container.
  if (!m_app.context() || !platform::native_container(parent)) return nullptr;

  // The same-origin policy stays on; the allow-list opens the venue's web servers to reads.
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(
      settings, read_ini_value("config/config.ini", "web", "debug", "off") == "on");
  // A related view shares its peer's web process (and with it the web context).
  WebKitWebView* peer = event_handler_t::glue::process_peer(m_client);
  auto* view = WEBKIT_WEB_VIEW(
      peer ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", peer, "settings", settings, nullptr)
           : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_app.context(), "settings", settings,
                          nullptr));
  g_object_unref(settings);
  g_object_ref_sink(view);
  if (transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  if (!platform::place_native_child(parent, view, rect)) {
    gtk_widget_destroy(GTK_WIDGET(view));
    g_object_unref(view);
    return nullptr;
  }

  auto state = std::make_unique<browser_t::impl>();
  state->view = view;
  state->root = parent;  // windows of the layer have no parent window: each is its own root
  state->id = webkit_web_view_get_page_id(view);
  state->left = rect.x;
  state->top = rect.y;
  auto browser = std::make_shared<browser_t>(std::move(state));
  event_handler_t::glue::attach(&m_client, browser);
  apply_allowlist(view, m_cors_patterns);

  // The host names its browser before anything of the page can run.
  std::string name;
  platform::send(parent, browser_created_message, reinterpret_cast<platform::wparam_t>(&name),
                 static_cast<platform::lparam_t>(browser->id()));
  // The host may have closed the browser when it heard of it.
  if (!browser->native_view()) return nullptr;
  m_client.browsers().add(name, browser);
  browser->load_url(url);
  return browser;
}

bool web_t::execute_js(const std::string& name, const std::string& script) {
  std::weak_ptr<browser_t> weak = m_client.find_browser(name);
  if (!weak.lock()) return false;
  // WebKit takes UTF-8 only: bytes that are not are replaced, never the whole script dropped.
  post_task_t::post([weak, script = bridge::valid_utf8(script)] {
    auto browser = weak.lock();
    if (!browser || !browser->native_view()) return;
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(browser->native_view()), script.data(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  });
  m_client.log(script_log_line(script));
  return true;
}

namespace {

struct page_function_call_t {
  std::weak_ptr<int> alive;
  event_handler_t* client;
  std::string function;
};

void on_page_function_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<page_function_call_t> call(static_cast<page_function_call_t*>(data));
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value) g_object_unref(value);
  if (!error) return;
  platform::guarded_call("page function", [&] {
    if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) && !call->alive.expired())
      call->client->log("call " + call->function + " failed: " + error->message);
  });
  g_error_free(error);
}

}  // namespace

bool web_t::call_page_function(const std::string& name, const std::string& function,
                               const std::vector<std::string>& args) {
  if (!bridge::is_js_path(function)) return false;
  std::weak_ptr<browser_t> weak = m_client.find_browser(name);
  if (!weak.lock()) return false;
  // The values travel as arguments (JSON texts, so that every character arrives, zero
  // included), never as script text.
  std::vector<std::string> values;
  for (const auto& arg : args) values.push_back(bridge::json_quote(arg));
  post_task_t::post([weak, body = bridge::page_function_body(function, args.size()), values, function,
                     client = &m_client, alive = m_client.alive()] {
    if (alive.expired()) return;
    auto browser = weak.lock();
    if (!browser || !browser->native_view()) return;
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    for (std::size_t i = 0; i < values.size(); ++i)
      g_variant_builder_add(&builder, "{sv}", bridge::page_argument_name(i).c_str(),
                            g_variant_new_string(values[i].c_str()));
    webkit_web_view_call_async_javascript_function(
        WEBKIT_WEB_VIEW(browser->native_view()), body.c_str(), -1, g_variant_builder_end(&builder), nullptr,
        nullptr, nullptr, on_page_function_done, new page_function_call_t{alive, client, function});
  });
  m_client.log(page_function_log_line(function, args));
  return true;
}

namespace {

struct visit_t {
  std::weak_ptr<browser_t> browser;
  std::weak_ptr<int> alive;
  event_handler_t* client;
  std::string name;
};

void on_visit_answered(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<visit_t> visit(static_cast<visit_t*>(data));
  WebKitUserMessage* answer =
      webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
  platform::guarded_call("DOM visit", [&] {
    std::string text;
    if (answer)
      text = wire::decode_text(webkit_user_message_get_parameters(answer), wire::visit_dom_reply_type)
                 .value_or("");
    if (auto b = visit->browser.lock()) b->state().visits.end();
    event_handler_t* client = visit->client;
    post_task_t::post([client, alive = visit->alive, name = visit->name, text] {
      if (!alive.expired()) client->visit_callbacks().call(name, text);
    });
  });
  if (answer) g_object_unref(answer);
}

}  // namespace

bool web_t::visit_dom(const std::string& name, const std::string& visit_name) {
  platform::require_ui_thread("visit_dom");
  auto browser = m_client.find_browser(name);
  if (!browser || !browser->native_view()) return false;
  browser->state().visits.begin();
  webkit_web_view_send_message_to_page(
      WEBKIT_WEB_VIEW(browser->native_view()),
      webkit_user_message_new(wire::visit_dom_name, wire::encode_text(visit_name)), nullptr,
      on_visit_answered, new visit_t{browser, m_client.alive(), &m_client, visit_name});
  return true;
}

}  // namespace tovik::cef

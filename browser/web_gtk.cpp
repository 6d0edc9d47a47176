// The browser layer's WebKit side: the browser object, the creation of web views in host
// windows, and the client's operations on them (the web inspector among them). The web context
// is context_gtk.cpp, the views' signals view_signals_gtk.cpp, the page bridge page_call_gtk.cpp;
// what they share is web_gtk_internal.h.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "bridge/script_text.h"
#include "browser/web_gtk_internal.h"
#include "framework/util/util.h"

namespace tovik::cef {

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

}  // namespace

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

}  // namespace tovik::cef

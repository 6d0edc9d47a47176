// A web view's signals: binding the view to its client and unbinding it, the load events
// (load ends, responses for the frames' load ends, load errors), the navigation policy, and the
// page's input: keys go through the key policy (F5, F12, the rest to the root window), every
// pointer event is copied to the root window, whose caption may take a left press, and the
// page's pop-up lists are reported to it.
#include <algorithm>
#include <cmath>
#include <string>

#include "browser/web_gtk_internal.h"

namespace tovik::cef {

static_assert(key_f5 == GDK_KEY_F5 && key_f12 == GDK_KEY_F12, "key values as the toolkit reports them");

namespace {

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

// The pointer's screen point of an event.
platform::point_t screen_point(double x_root, double y_root) {
  return platform::point_t{static_cast<int>(std::floor(x_root)), static_cast<int>(std::floor(y_root))};
}

void post_copy(const browser_t& browser, unsigned message, platform::point_t at) {
  if (message) platform::post(browser.root_window(), message, 0, mouse_copy_lparam(at.x, at.y));
}

}  // namespace

void event_handler_t::glue::attach(event_handler_t* client, const std::shared_ptr<browser_t>& browser) {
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
void event_handler_t::glue::detach(event_handler_t* client, const std::shared_ptr<browser_t>& browser) {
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
WebKitWebView* event_handler_t::glue::process_peer(const event_handler_t& client) {
  for (const auto& browser : client.m_live)
    if (browser->state().view) return browser->state().view;
  return nullptr;
}

// The binding's browser while the client lives; null otherwise.
std::shared_ptr<browser_t> event_handler_t::glue::live_browser(const binding_t* b) {
  return b->alive.expired() ? nullptr : b->browser.lock();
}

void event_handler_t::glue::on_destroy(GtkWidget*, gpointer data) {
  platform::guarded_call("web view destroyed", [&] {
    auto* b = static_cast<binding_t*>(data);
    if (auto browser = live_browser(b)) detach(b->client, browser);
  });
}

void event_handler_t::glue::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
  platform::guarded_call("load end", [&] {
    auto* b = static_cast<binding_t*>(data);
    auto browser = live_browser(b);
    if (!browser) return;
    if (event == WEBKIT_LOAD_STARTED) {
      browser->state().main_load.started();
      return;
    }
    // WebKit finishes a failed load as well.
    if (!browser->state().main_load.finished()) return;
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
void event_handler_t::glue::on_resource(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*,
                                        gpointer data) {
  platform::guarded_call("resource", [&] {
    auto browser = live_browser(static_cast<binding_t*>(data));
    if (!browser) return;
    g_signal_connect_data(
        resource, "notify::response", G_CALLBACK(on_response), new std::weak_ptr<browser_t>(browser),
        [](gpointer p, GClosure*) { delete static_cast<std::weak_ptr<browser_t>*>(p); }, GConnectFlags(0));
  });
}

void event_handler_t::glue::on_response(WebKitWebResource* resource, GParamSpec*, gpointer data) {
  platform::guarded_call("response", [&] {
    auto browser = static_cast<std::weak_ptr<browser_t>*>(data)->lock();
    WebKitURIResponse* response = webkit_web_resource_get_response(resource);
    const char* uri = response ? webkit_uri_response_get_uri(response) : nullptr;
    if (browser && uri) browser->state().responses.add(uri, webkit_uri_response_get_status_code(response));
  });
}

gboolean event_handler_t::glue::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri,
                                               GError* error, gpointer data) {
  return platform::guarded_call("load error", FALSE, [&]() -> gboolean {
    auto* b = static_cast<binding_t*>(data);
    auto browser = live_browser(b);
    if (!browser) return FALSE;
    browser->state().main_load.failed();
    std::string url = failing_uri ? failing_uri : "";
    b->client->log(load_error_log_line(error ? error->code : 0, url));
    if (load_error_reaches_host(load_error_kind(error))) {
      std::string name = b->client->m_browsers.find_name(browser);
      platform::send(browser->root_window(), load_error_message, reinterpret_cast<platform::wparam_t>(&name),
                     reinterpret_cast<platform::lparam_t>(&url));
    }
    // Handled: WebKit loads no error page of its own, whose load would end as a page's.
    return TRUE;
  });
}

gboolean event_handler_t::glue::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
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

GtkWidget* event_handler_t::glue::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

gboolean event_handler_t::glue::on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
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

gboolean event_handler_t::glue::on_button(GtkWidget*, GdkEventButton* event, gpointer data) {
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

gboolean event_handler_t::glue::on_motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  return platform::guarded_call("mouse move", FALSE, [&]() -> gboolean {
    if (auto browser = live_browser(static_cast<binding_t*>(data)))
      post_copy(*browser, mouse_copy::move, screen_point(event->x_root, event->y_root));
    return FALSE;
  });
}

gboolean event_handler_t::glue::on_scroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
  return platform::guarded_call("mouse wheel", FALSE, [&]() -> gboolean {
    auto browser = live_browser(static_cast<binding_t*>(data));
    if (!browser) return FALSE;
    const platform::point_t at = screen_point(event->x_root, event->y_root);
    // A wheel event the page did not use comes back as the same event: one copy of it.
    if (browser->state().wheels.returning({event->time, at.x, at.y, static_cast<unsigned>(event->direction)}))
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

gboolean event_handler_t::glue::stop_event(GtkWidget*, GdkEvent*, gpointer) {
  return TRUE;
}

// The page opens a select box's list: its root window hears where (the list itself is the
// toolkit's own menu).
gboolean event_handler_t::glue::on_option_menu(WebKitWebView* view, WebKitOptionMenu*, GdkEvent*,
                                               GdkRectangle* rect, gpointer data) {
  return platform::guarded_call("option menu", FALSE, [&]() -> gboolean {
    auto browser = live_browser(static_cast<binding_t*>(data));
    if (!browser || !rect) return FALSE;
    popup_report_t report{platform::rect_t{rect->x, rect->y, rect->width, rect->height},
                          static_cast<float>(gtk_widget_get_scale_factor(GTK_WIDGET(view)))};
    platform::send(browser->root_window(), popup_size_message, reinterpret_cast<platform::wparam_t>(&report));
    return FALSE;
  });
}

}  // namespace tovik::cef

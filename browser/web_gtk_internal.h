// What the WebKit side of the browser layer (its *_gtk.cpp files) shares between its files:
// a browser's state, the web views' signal glue and a GObject reference helper. Private to
// browser/: nothing else includes it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <string>

#include "bridge/wire.h"
#include "browser/web.h"

namespace tovik::cef {

namespace wire = bridge::wire;

struct browser_t::impl {
  WebKitWebView* view = nullptr;  // one reference held until the browser is closed
  platform::window_id_t root = platform::no_window;
  std::uint64_t id = 0;
  int left = 0, top = 0;  // where the view sits in its host window
  visit_count_t visits;
  key_policy_t keys;
  handed_back_t<wheel_event_t> wheels;
  response_log_t responses;  // for the load ends the frames inside the page report
  main_frame_load_t main_load;
};

// A reference to a GObject that follows the lambdas it is captured in.
template <typename T>
std::shared_ptr<T> hold(T* object) {
  g_object_ref(object);
  return std::shared_ptr<T>(object, [](T* p) { g_object_unref(p); });
}

// Opens the browser's web inspector in its DevTools window (web_gtk.cpp).
void open_dev_tools(browser_t& browser);

// The signal handlers of a web view, friends of the client. Each only moves data between WebKit
// and the toolkit-free policy (policy.h) and runs inside guarded_call: nothing a host callback
// throws unwinds into WebKit.
struct event_handler_t::glue {
  // What each signal handler of a view gets. The client may end inside a host callback (a
  // load-end callback, a window operation): handlers check `alive` before touching it again.
  struct binding_t {
    event_handler_t* client;
    std::weak_ptr<browser_t> browser;
    std::weak_ptr<int> alive;
  };

  // In view_signals_gtk.cpp: binding a view and unbinding it, its load events and navigation policy.
  static void attach(event_handler_t* client, const std::shared_ptr<browser_t>& browser);
  static void detach(event_handler_t* client, const std::shared_ptr<browser_t>& browser);
  static WebKitWebView* process_peer(const event_handler_t& client);
  static std::shared_ptr<browser_t> live_browser(const binding_t* b);
  static void on_destroy(GtkWidget*, gpointer data);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
  static void on_resource(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*, gpointer data);
  static void on_response(WebKitWebResource* resource, GParamSpec*, gpointer data);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error,
                                 gpointer data);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);

  // Also there: the keys and the pointer of the page, and its pop-up lists.
  static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data);
  static gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer data);
  static gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer data);
  static gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer data);
  static gboolean stop_event(GtkWidget*, GdkEvent*, gpointer);
  static gboolean on_option_menu(WebKitWebView* view, WebKitOptionMenu*, GdkEvent*, GdkRectangle* rect,
                                 gpointer data);

  // In page_call_gtk.cpp: the web-process extension's messages (frame load ends, page calls).
  static gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data);
  static void take_page_call(binding_t* b, WebKitUserMessage* message);
  static void run_page_call(event_handler_t* client, const std::weak_ptr<int>& alive,
                            WebKitUserMessage* message, const wire::page_call_t& call);
};

}  // namespace tovik::cef

// The browser layer as the programs use it, standing on WebKitGTK: one web context for the
// process, browsers hosted in the program's windows and named by them, and the page bridge.
//
//   page script ──ExcuteCpp/UIInt──▶ web-process extension ──"js_call_cpp_msg"──▶ event_handler_t
//        ▲                                    │ (bound only in frames of the bridge origin)   │
//        └──── callback(result) in the ◀──────┘◀──────────── reply (answered, result) ◀──────┘
//              frame that called                          function from cpp_function_table_t
//
// Everything here runs on the UI thread (the GTK main thread) unless a comment says otherwise,
// and the operations check it. Host windows are windows of the window layer
// (platform/window.h), reached only by window id: a browser's web view is placed in its host
// window's container through that layer, and the host hears of the browser through messages.
// Pages keep the same-origin policy: frames of different origins cannot script each other, and
// pages read other web servers (fetch, XHR) only where the allow-list says so.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/policy.h"
#include "browser/tables.h"
#include "browser/window_ops.h"
#include "platform/message_layer.h"
#include "platform/window.h"

namespace tovik::cef {

// Messages to a browser's root window (the host window the browser was created in). Mouse
// and key messages of the page are copies: the web view handles its input itself, and the
// window layer's own input messages of the host window come only from the parts of it that no
// web view covers.
// browser_created_message is sent: wparam points to an empty std::string into which the host
// writes the browser's name during the call; lparam is the browser id.
constexpr unsigned browser_created_message = 0x800;
// Posted after the load end of every frame (the main frame and the frames inside it); wparam
// and lparam 0.
constexpr unsigned load_end_message = 0x801;
// Sent: wparam points to the browser's registered name, lparam to the failed address (both
// std::string, valid only during the call).
constexpr unsigned load_error_message = 0x802;
// Keys typed into a page (other than F5 and F12), posted: wparam the key value, lparam the
// modifier state.
constexpr unsigned key_down_message = 0x100;
constexpr unsigned key_up_message = 0x101;
// Every pointer event of a page (moves, presses, releases, double clicks, wheels) is posted as
// the message of mouse_copy (policy.h), 0x200 to 0x20E, with wparam 0 and the pointer's screen
// point in lparam as two signed 16-bit halves (mouse_copy_point reads it). A left press that
// the root window answers hit_test_message with hit_caption for moves the window instead and
// is not copied.
//
// Sent before a left press reaches a page: lparam is the press's screen point
// (platform::pack_point). An answer of hit_caption makes the press move the root window (the
// page does not get it); anything else leaves the press to the page.
constexpr unsigned hit_test_message = 0x084;
constexpr platform::result_t hit_client = 1;
constexpr platform::result_t hit_caption = 2;
// Sent when a page opens a pop-up widget (a select box's list): wparam points to a
// popup_report_t, valid only during the call.
constexpr unsigned popup_size_message = 0x803;
struct popup_report_t {
  platform::rect_t rect;  // where the widget opens, view coordinates
  float scale = 1;        // device pixels per view pixel
};

// One browser: a web view in a host window.
class browser_t {
 public:
  struct impl;
  explicit browser_t(std::unique_ptr<impl> state);
  ~browser_t();
  browser_t(const browser_t&) = delete;
  browser_t& operator=(const browser_t&) = delete;

  std::uint64_t id() const;
  platform::window_id_t root_window() const;
  void* native_view() const;           // the toolkit's web view widget; null once closed
  platform::point_t position() const;  // where the view sits in its root window's client area
  std::string url() const;
  void reload();
  void load_url(const std::string& url);
  impl& state() { return *m_impl; }

 private:
  std::unique_ptr<impl> m_impl;
};

using browser_table_t = basic_browser_table_t<browser_t>;

// A task for the UI thread.
struct post_task_t {
  std::function<void()> function;
  void execute() const {
    if (function) function();
  }
  // Queues the task for the UI thread (any thread); false when the message layer refused it.
  static bool post(std::function<void()> function);
};

// The off-screen windows, which the window operations set_drage_zone, browser_create and
// browser_close reach. The layer has its own (browser/osr_window.h); without one those
// operations answer as failed.
class osr_host_t {
 public:
  virtual ~osr_host_t() = default;
  // False when the window is none of this host's.
  virtual bool set_drag_zone(platform::window_id_t window, int left, int top, int right, int bottom) = 0;
  // A window over (left, top)-(right, bottom) of the screen with a browser of the name for the
  // address; no_window when either cannot be made, and then nothing of them is left.
  virtual platform::window_id_t create_window(int left, int top, int right, int bottom,
                                              const std::string& name, const std::string& url) = 0;
  virtual bool is_osr_window(platform::window_id_t window) = 0;
  // Destroys the window and closes its browser.
  virtual void destroy_window(platform::window_id_t window) = 0;
  // Every window of the host goes (the layer shuts down).
  virtual void destroy_all() {}
};

// The process's web context and the native function table pages call into.
class app_t {
 public:
  app_t();
  ~app_t();
  cpp_function_table_t& functions() { return m_functions; }
  // Creates the one web context: ephemeral website data, no proxy, the web-process extension
  // loaded from `extension_dir` (absolute). False when the toolkit cannot start.
  bool create_context(const std::string& extension_dir);
  void* context() const { return m_context; }  // WebKitWebContext*
  // The origin whose frames get ExcuteCpp and UIInt when their top frame is of it too; empty
  // binds nothing. Any thread.
  void set_bridge_origin(const std::string& origin);
  std::string bridge_origin() const;
  // The URL filter every web process applies to the requests of its pages: processes started
  // later get it when they start, running ones are sent it. Any thread.
  void set_url_filter(const url_filter_t& filter);
  url_filter_t url_filter() const;

 private:
  cpp_function_table_t m_functions;
  void* m_context = nullptr;
  mutable std::mutex m_origin_mutex;  // guards the origin and the filter
  std::string m_bridge_origin;
  url_filter_t m_url_filter;
};

class event_handler_t {
 public:
  event_handler_t(log_fn_t log, cpp_function_table_t* functions, std::string debug_setting);
  ~event_handler_t();

  void load_main_view(const std::string& url, url_callback_t load_end);
  void load_url(const std::string& name, const std::string& url);
  void close_browser(const std::string& name);
  // Closes this browser, whatever names it holds.
  void close_browser(const std::shared_ptr<browser_t>& browser);
  void notify_resized(const std::string& name);
  void show_browser(const std::string& name, bool show);
  // Whether the named browser's view is shown (it then covers its part of the host window,
  // whose pointer messages there are the page's copies); false when no browser has the name.
  bool browser_shown(const std::string& name) const;
  void set_focus(const std::string& name);
  // Opens the web inspector of the named browser in a window of its own, turning the view's
  // developer tools on for it; false when no browser has the name.
  bool show_dev_tools(const std::string& name);
  std::shared_ptr<browser_t> find_browser(const std::string& name) const;
  platform::window_id_t browser_window(const std::string& name) const;
  // Closes every browser of the process.
  void close_all();

  browser_table_t& browsers() { return m_browsers; }
  visit_callback_table_t& visit_callbacks() { return m_visit_callbacks; }
  void set_load_end_callback(url_callback_t callback);
  using window_ops_fn_t =
      std::function<std::string(platform::window_id_t, const std::string&, const std::string&)>;
  void set_window_ops(window_ops_fn_t ops);

  // Used by the web view glue.
  struct glue;
  friend struct glue;
  friend class web_t;
  void log(const std::string& text) const;
  std::weak_ptr<int> alive() const { return m_alive; }
  // Sizes every web view placed in the host window `root` to fill it at width x height, so
  // that the size a view was created with never holds the window at that size.
  void fit_views(platform::window_id_t root, int width, int height);
  // A frame of the browser finished loading with the HTTP status (0: none known): the
  // load-end callback (status 200), the log line, load_end_message to the root window.
  void report_load_end(const std::shared_ptr<browser_t>& browser, const std::string& url, unsigned status);
  // The root window of the browser whose web view this is; no_window when none.
  platform::window_id_t root_of_view(const void* view) const;
  // Gives every live web view the allow-list of web servers pages may read.
  void apply_cors_patterns(const std::vector<std::string>& patterns);

 private:
  // Navigations only: web_t::set_url_filter sets it with the web processes' copy.
  void set_url_filter(url_filter_t filter);

  log_fn_t m_log;
  url_callback_t m_load_end;
  url_filter_t m_url_filter;
  window_ops_fn_t m_window_ops;
  cpp_function_table_t* m_functions;
  browser_table_t m_browsers;
  visit_callback_table_t m_visit_callbacks;
  std::string m_debug;
  // Every live browser, named or not.
  std::vector<std::shared_ptr<browser_t>> m_live;
  // Work queued for later (page calls, script results, visit replies) checks that the
  // client still exists through this token.
  std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

class web_t {
 public:
  web_t(log_fn_t log, url_callback_t load_end, url_filter_t url_filter);
  ~web_t();
  web_t(const web_t&) = delete;
  web_t& operator=(const web_t&) = delete;

  // WebKit runs its own helper processes: nothing to claim; always returns -1.
  int execute_process();
  // Starts the toolkit if needed and creates the web context. Once per process.
  bool initialize();
  // A browser over (left, top)-(right, bottom) of the client area of `parent`, a window of the
  // window layer, which becomes the browser's root window: it is sent browser_created_message
  // and names the browser before the address loads. False when the layer is not initialised or
  // `parent` is no such window.
  bool create_browser(platform::window_id_t parent, const std::string& url, int left, int top, int right,
                      int bottom);
  // A browser with a transparent background covering the whole of `host` (a window of the
  // window layer with per-pixel alpha) and holding its keyboard focus, named like the others;
  // what the page leaves transparent shows what lies below the window. Null when it cannot be
  // made.
  std::shared_ptr<browser_t> create_osr_browser(platform::window_id_t host, const std::string& url);
  bool has_browser(const std::string& name) const;
  bool reload(const std::string& name);
  // Runs a script in the main frame of the named browser (any thread; false when no browser
  // has the name). Logged as "excute_js:" with credentials masked.
  bool execute_js(const std::string& name, const std::string& script);
  // Calls the page's global function with the texts as its arguments (any thread).
  bool call_page_function(const std::string& name, const std::string& function,
                          const std::vector<std::string>& args);
  bool set_local_storage(const std::string& name, const std::string& key, const std::string& value) {
    return call_page_function(name, "set_localStorage", {key, value});
  }
  bool call_by_cpp(const std::string& name, const std::string& kind, const std::string& json) {
    return call_page_function(name, "CallByCpp", {kind, json});
  }
  // Asks the named browser's page for the DOM visit `visit_name`; the text reaches the
  // callback registered under that name in client().visit_callbacks(). While the visit runs
  // the browser does not navigate.
  bool visit_dom(const std::string& name, const std::string& visit_name);
  void set_bridge_origin(const std::string& origin) { m_app.set_bridge_origin(origin); }
  // Which addresses pages may load: every request of every frame (documents, images, scripts,
  // style sheets, fetch and XHR, redirects) is refused in the web process when the filter
  // refuses its address, and so is every navigation. Replaces the earlier filter; requests
  // already sent are not called back. Empty: no filter.
  void set_url_filter(const url_filter_t& filter);
  // The web servers (http or https origins) whose answers pages of other origins may read with
  // fetch or XHR; every other cross-origin read is refused by the same-origin policy. WebKit
  // tells hosts apart, not ports: every port of an allow-listed host is allowed. Replaces the
  // earlier list, for live browsers and later ones.
  void set_cors_allowlist(const std::vector<std::string>& origins);
  // Replaces the layer's own off-screen windows (null: the operations answer as failed).
  void set_osr_host(std::shared_ptr<osr_host_t> host);
  // Closes every browser and the off-screen windows (the programs that end their layer call it
  // before exit).
  void shutdown();

  event_handler_t& client() { return m_client; }
  cpp_function_table_t& functions() { return m_app.functions(); }
  app_t& app() { return m_app; }
  osr_host_t* osr_host() const { return m_osr.get(); }
  const std::vector<std::string>& cors_patterns() const { return m_cors_patterns; }

 private:
  log_fn_t m_log;
  app_t m_app;
  event_handler_t m_client;
  std::shared_ptr<osr_host_t> m_osr;
  std::vector<std::string> m_cors_patterns;
  std::unique_ptr<window_ops_host_t> m_ops;

  std::shared_ptr<browser_t> new_browser(platform::window_id_t parent, const std::string& url,
                                         platform::rect_t rect, bool transparent);
};

// The window-operation host over the window layer (window_ops_host.cpp).
std::unique_ptr<window_ops_host_t> make_window_ops_host(web_t& web);

}  // namespace tovik::cef

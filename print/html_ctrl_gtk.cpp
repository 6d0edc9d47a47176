/*
 * Hosts the receipt page in a WebKit view and carries the page's calls back to the program.
 * create() builds the context, the content manager and the view; navigate() installs the page's
 * scripts and then loads the address. A call of the page comes in through on_script_message(), is
 * parsed, and ends in on_page_call(), which logs it or posts the close message to the notify
 * window. create() must have succeeded before navigate() or show(), since both use the view
 * unchecked.
 */
#include <webkit2/webkit2.h>

#include "platform/message_layer.h"
#include "print/html_ctrl.h"

namespace tovik::print {

struct CUIHtmlCtrl::impl {
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content_manager = nullptr;
  GtkWidget* view = nullptr;
  gulong message_handler = 0;

  // The signal carries a raw pointer to the control, so it is disconnected before the manager is
  // released: another holder of the manager could keep it alive longer. The view is not released
  // here.
  ~impl() {
    if (content_manager != nullptr) {
      if (message_handler != 0) g_signal_handler_disconnect(content_manager, message_handler);
      webkit_user_content_manager_unregister_script_message_handler_in_world(
          content_manager, k_message_handler, k_script_world);
      g_object_unref(content_manager);
    }
    if (context != nullptr) g_object_unref(context);
  }
};

namespace {

// `data` is the control that create() passed when it connected the signal. The guard keeps a C++
// exception from unwinding through the C frames of the signal emission.
void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  platform::guarded_call("receipt page call", [&] {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // Anything but a string is dropped unparsed, as the relay script sends only strings.
    if (!jsc_value_is_string(value)) return;
    gchar* text = jsc_value_to_string(value);
    const std::string message = text ? text : "";
    // The text belongs to the caller, so it is freed once copied; `value` belongs to `result` and
    // is not released.
    g_free(text);
    static_cast<CUIHtmlCtrl*>(data)->on_page_call(parse_page_call(message));
  });
}

// A null `world` puts the script in the page's own world, where the page sees what it defines; a
// name puts it in that isolated world.
void add_script(WebKitUserContentManager* manager, const std::string& source, const char* world) {
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr,
                                               nullptr)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  // The manager holds its own reference, so ours is dropped.
  webkit_user_script_unref(script);
}

// Handled here: nothing of the browser's own is shown.
gboolean no_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return TRUE;
}
gboolean no_error_page(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer) {
  return TRUE;
}
gboolean no_script_dialog(WebKitWebView*, WebKitScriptDialog*, gpointer) {
  return TRUE;
}

}  // namespace

CUIHtmlCtrl::CUIHtmlCtrl(logger::log_fn_t log, const std::string& content)
    : m_log(std::move(log)), m_content(content) {}

CUIHtmlCtrl::~CUIHtmlCtrl() = default;

bool CUIHtmlCtrl::create(platform::window_id_t parent, int w, int h) {
  m_impl = std::make_unique<impl>();
  // An ephemeral context keeps the page's cookies and cache off the disk.
  m_impl->context = webkit_web_context_new_ephemeral();
  m_impl->content_manager = webkit_user_content_manager_new();

  WebKitUserStyleSheet* no_scroll_bars = webkit_user_style_sheet_new(
      "::-webkit-scrollbar { display: none; }", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(m_impl->content_manager, no_scroll_bars);
  webkit_user_style_sheet_unref(no_scroll_bars);
  // Connected before the handler is registered, so that no message can arrive without a receiver.
  // The handler's name is the signal's detail, which limits the callback to messages of that
  // handler.
  m_impl->message_handler = g_signal_connect(
      m_impl->content_manager, (std::string("script-message-received::") + k_message_handler).c_str(),
      G_CALLBACK(on_script_message), this);
  // The handler exists only in an isolated world: no script of a page, in no frame, sees it.
  webkit_user_content_manager_register_script_message_handler_in_world(m_impl->content_manager,
                                                                       k_message_handler, k_script_world);

  // Both properties can be set only at construction, hence g_object_new.
  m_impl->view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_impl->context,
                                         "user-content-manager", m_impl->content_manager, nullptr));
  // No context menu, no error page of the browser's own, no dialogs raised by scripts.
  g_signal_connect(m_impl->view, "context-menu", G_CALLBACK(no_context_menu), nullptr);
  g_signal_connect(m_impl->view, "load-failed", G_CALLBACK(no_error_page), nullptr);
  g_signal_connect(m_impl->view, "script-dialog", G_CALLBACK(no_script_dialog), nullptr);
  if (platform::place_native_child(parent, m_impl->view, platform::rect_t{0, 0, w, h})) return true;
  // Sinking takes over a floating reference or adds one, so the view stays valid through the
  // destroy and the unref drops exactly what was taken.
  g_object_ref_sink(m_impl->view);
  gtk_widget_destroy(m_impl->view);
  g_object_unref(m_impl->view);
  m_impl->view = nullptr;
  return false;
}

void CUIHtmlCtrl::navigate(const std::string& url) {
  platform::require_ui_thread("CUIHtmlCtrl::navigate");
  // window.external is for the receipt page's own origin, in its top frame only.
  const std::string origin = page_origin(url);
  // Scripts of an earlier address would otherwise run again with their old origin and content. The
  // new ones must be in place before the load starts, because they are injected at document start.
  // With an empty origin the page still loads, but without them.
  webkit_user_content_manager_remove_all_scripts(m_impl->content_manager);
  if (!origin.empty()) {
    add_script(m_impl->content_manager, external_script(content_for_page(m_content), origin), nullptr);
    add_script(m_impl->content_manager, relay_script(origin), k_script_world);
  }
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(m_impl->view), url.c_str());
}

void CUIHtmlCtrl::show() {
  gtk_widget_show(m_impl->view);
}

void CUIHtmlCtrl::on_page_call(const page_call_t& call) {
  switch (call.kind) {
    // The page already has its answer from the injected script, so this only logs; the content
    // itself goes out at debug level.
    case page_call_t::get_print_content:
      write_log(m_log, logger::info, "get print content");
      if (!m_content.empty()) write_log(m_log, logger::debug, "get print content:%s", m_content);
      break;
    case page_call_t::process_http_data: {
      const int code = event_code(call.event);
      // Text outside the table gives 0 and is logged. Events "1" to "6" are known but do nothing
      // here; "7" gives 8, which posts the close message.
      if (code == 0) {
        write_log(m_log, logger::info, "notify process http data,can not find event:%s",
                  logger::utf8_text(call.event));
      } else if (code == k_close_event_code) {
        platform::post(m_notify, k_wm_print_close, 0, 0);
      }
      break;
    }
    case page_call_t::unknown:
      break;
  }
}

}  // namespace tovik::print

// The web-process half of the page bridge, loaded by every WebKit web process from the
// program's web-extensions folder. In each frame whose origin is the bridge origin it puts
// the globals ExcuteCpp and UIInt; a call becomes a "js_call_cpp_msg" user message to the
// program, and the program's reply is handed to the named page callback in the same frame,
// as an argument. It also answers "visit_dom_msg" requests.
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <map>
#include <string>

#include "browser/extension/js_handler.h"
#include "browser/script.h"

namespace tovik::cef {
namespace {

WebKitWebExtension* g_extension = nullptr;
std::string g_origin;  // normalised; empty binds nothing

// The current main frame of each page, kept as its window object is cleared.
std::map<std::uint64_t, GWeakRef*>& main_frames() {
  static std::map<std::uint64_t, GWeakRef*> frames;
  return frames;
}

bool frame_allowed(WebKitFrame* frame) {
  const char* uri = frame ? webkit_frame_get_uri(frame) : nullptr;
  std::string origin = url_origin(uri ? uri : "");
  return !origin.empty() && origin == g_origin;
}

struct reply_target_t {
  GWeakRef frame;
  std::string callback;
};

// Calls callback(text) in the frame: a global function, or a method reached by a dotted
// path from the global object. The text is an argument, never part of a script.
void call_page_callback(WebKitFrame* frame, const std::string& callback, const std::string& text) {
  JSCContext* context = webkit_frame_get_js_context(frame);
  JSCValue* object = jsc_context_get_global_object(context);
  std::string path = callback;
  for (auto dot = path.find('.'); dot != std::string::npos && object; dot = path.find('.')) {
    JSCValue* next = jsc_value_object_get_property(object, path.substr(0, dot).c_str());
    g_object_unref(object);
    object = jsc_value_is_object(next) ? next : nullptr;
    if (!object) g_object_unref(next);
    path.erase(0, dot + 1);
  }
  if (object) {
    JSCValue* method = jsc_value_object_get_property(object, path.c_str());
    if (jsc_value_is_function(method)) {
      JSCValue* result =
          jsc_value_object_invoke_method(object, path.c_str(), G_TYPE_STRING, text.c_str(), G_TYPE_NONE);
      if (result) g_object_unref(result);
    }
    g_object_unref(method);
    g_object_unref(object);
  }
  // A callback that throws stays the page's affair.
  if (jsc_context_get_exception(context)) jsc_context_clear_exception(context);
  g_object_unref(context);
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* target = static_cast<reply_target_t*>(data);
  WebKitUserMessage* answer =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
  if (answer) {
    GVariant* params = webkit_user_message_get_parameters(answer);
    if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(bs)"))) {
      gboolean answered = FALSE;
      const char* text = nullptr;
      g_variant_get(params, "(b&s)", &answered, &text);
      auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&target->frame));
      if (answered && !target->callback.empty() && frame && frame_allowed(frame))
        call_page_callback(frame, target->callback, text);
      if (frame) g_object_unref(frame);
    }
    g_object_unref(answer);
  }
  g_weak_ref_clear(&target->frame);
  delete target;
}

std::string string_argument(GPtrArray* args, guint index) {
  if (!args || index >= args->len) return {};
  auto* value = static_cast<JSCValue*>(g_ptr_array_index(args, index));
  if (!jsc_value_is_string(value)) return {};
  char* text = jsc_value_to_string(value);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

void on_global_called(GPtrArray* args, gpointer data) {
  static_cast<js_handler_t*>(data)->execute(args);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (webkit_frame_is_main_frame(frame)) {
    auto& slot = main_frames()[webkit_web_page_get_id(page)];
    if (!slot) {
      slot = new GWeakRef;
      g_weak_ref_init(slot, frame);
    } else {
      g_weak_ref_set(slot, frame);
    }
  }
  if (!frame_allowed(frame)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* global = jsc_context_get_global_object(context);
  for (const char* name : {"ExcuteCpp", "UIInt"}) {
    auto* handler = new js_handler_t(name, webkit_web_page_get_id(page), frame);
    JSCValue* function = jsc_value_new_function_variadic(
        context, name, G_CALLBACK(on_global_called), handler,
        [](gpointer p) { delete static_cast<js_handler_t*>(p); }, G_TYPE_NONE);
    jsc_value_object_set_property(global, name, function);
    g_object_unref(function);
  }
  g_object_unref(global);
  g_object_unref(context);
}

gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::string(webkit_user_message_get_name(message)) != "visit_dom_msg") return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(s)"))) return FALSE;
  const char* name = nullptr;
  g_variant_get(params, "(&s)", &name);
  std::string text;
  // With no frame to visit the visit still ends, with an empty text.
  WebKitFrame* frame = nullptr;
  auto slot = main_frames().find(webkit_web_page_get_id(page));
  if (slot != main_frames().end()) frame = static_cast<WebKitFrame*>(g_weak_ref_get(slot->second));
  auto& visitors = dom_visitors();
  auto it = visitors.find(name);
  if (frame && it != visitors.end() && it->second) text = it->second(page, frame);
  if (frame) g_object_unref(frame);
  webkit_user_message_send_reply(
      message, webkit_user_message_new("visit_dom_msg", g_variant_new("(s)", text.c_str())));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
}

gboolean on_extension_message(WebKitWebExtension*, WebKitUserMessage* message, gpointer) {
  if (std::string(webkit_user_message_get_name(message)) != "bridge_origin") return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  if (params && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING))
    g_origin = url_origin(g_variant_get_string(params, nullptr));
  return TRUE;
}

}  // namespace

std::map<std::string, dom_visitor_t>& dom_visitors() {
  static std::map<std::string, dom_visitor_t> visitors;
  return visitors;
}

js_handler_t::js_handler_t(std::string global, std::uint64_t page_id, WebKitFrame* frame)
    : m_global(std::move(global)), m_page_id(page_id), m_frame_id(webkit_frame_get_id(frame)) {
  g_weak_ref_init(&m_frame, frame);
}

js_handler_t::~js_handler_t() {
  g_weak_ref_clear(&m_frame);
}

void js_handler_t::execute(GPtrArray* args) {
  auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&m_frame));
  if (!frame) return;
  WebKitWebPage* page = webkit_web_extension_get_page(g_extension, m_page_id);
  // The frame may have navigated to another origin since the globals were bound.
  if (!page || !frame_allowed(frame)) {
    g_object_unref(frame);
    return;
  }
  std::string kind, param, callback;
  if (m_global == "UIInt") {
    kind = "UIInt";
    param = string_argument(args, 0);
  } else {
    kind = string_argument(args, 0);
    param = string_argument(args, 1);
    callback = string_argument(args, 2);
  }
  WebKitUserMessage* message =
      webkit_user_message_new("js_call_cpp_msg", g_variant_new("(ttsss)", static_cast<guint64>(m_page_id),
                                                               static_cast<guint64>(m_frame_id), kind.c_str(),
                                                               param.c_str(), callback.c_str()));
  auto* target = new reply_target_t;
  g_weak_ref_init(&target->frame, frame);
  target->callback = callback;
  webkit_web_page_send_message_to_view(page, message, nullptr, on_reply, target);
  g_object_unref(frame);
}

}  // namespace tovik::cef

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               GVariant* data) {
  tovik::cef::g_extension = extension;
  if (data && g_variant_is_of_type(data, G_VARIANT_TYPE_STRING))
    tovik::cef::g_origin = tovik::cef::url_origin(g_variant_get_string(data, nullptr));
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(tovik::cef::on_window_object_cleared), nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(tovik::cef::on_page_created), nullptr);
  g_signal_connect(extension, "user-message-received", G_CALLBACK(tovik::cef::on_extension_message), nullptr);
}

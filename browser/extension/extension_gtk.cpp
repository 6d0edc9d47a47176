// The web-process half of the page bridge, loaded by every WebKit web process from the
// program's web-extensions folder. In each frame whose document's security origin is the
// bridge origin, and whose top frame's is too, it puts the globals ExcuteCpp and UIInt; a call becomes a
// page-call user message to the program, and the program's reply is handed to the named page callback in the
// same frame, as an argument. It also answers DOM-visit requests, refuses every request whose
// address the program's URL filter refuses, and tells the program when a frame other than the
// main frame has loaded. Every callback that WebKit or JavaScriptCore calls runs inside
// guarded_call.
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "bridge/origin.h"
#include "bridge/script_text.h"
#include "bridge/url_filter.h"
#include "browser/extension/js_handler.h"
#include "browser/wire_variant.h"
#include "platform/message_layer_guard.h"

namespace tovik::cef {
namespace {

namespace wire = bridge::wire;
using platform::guarded_call;

WebKitWebExtension* g_extension = nullptr;
std::string g_origin;  // as url_origin gives it; empty binds nothing
bridge::url_filter_t g_filter;

// The current main frame of each page, kept as its window object is cleared.
std::map<std::uint64_t, GWeakRef*>& main_frames() {
  static std::map<std::uint64_t, GWeakRef*> frames;
  return frames;
}

// A script world of our own: no page script reaches into it, so what is read there is what
// the document itself has, and what is put there no page script can take away.
WebKitScriptWorld* origin_world() {
  static WebKitScriptWorld* world = webkit_script_world_new_with_name("tovik_origin");
  return world;
}

// The security origin of the frame's document as the document serializes it: "null" when it
// is opaque (a sandboxed frame, a page served with a sandbox policy, a data: address).
std::string security_origin(WebKitFrame* frame) {
  if (!frame) return {};
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, origin_world());
  if (!context) return {};
  JSCValue* value = jsc_context_evaluate(context, "self.origin", -1);
  std::string origin;
  if (value && jsc_value_is_string(value)) {
    gchar* text = jsc_value_to_string(value);
    origin = text ? text : "";
    g_free(text);
  }
  if (value) g_object_unref(value);
  if (jsc_context_get_exception(context)) jsc_context_clear_exception(context);
  g_object_unref(context);
  return origin;
}

// The security origin of the document in the page's top frame, as the frame has it now.
std::string top_origin(WebKitWebPage* page, WebKitFrame* frame) {
  if (webkit_frame_is_main_frame(frame)) return security_origin(frame);
  auto slot = main_frames().find(webkit_web_page_get_id(page));
  if (slot == main_frames().end()) return {};
  auto* top = static_cast<WebKitFrame*>(g_weak_ref_get(slot->second));
  std::string origin = security_origin(top);
  if (top) g_object_unref(top);
  return origin;
}

// The frame's document is of the bridge origin and so is the top frame's; an opaque origin
// never is. Decided by the documents' security origins, never by their addresses.
bool frame_allowed(WebKitWebPage* page, WebKitFrame* frame) {
  return page && frame && !g_origin.empty() &&
         bridge::may_bind(security_origin(frame), top_origin(page, frame), g_origin);
}

void set_origin(GVariant* value) {
  if (auto origin = wire::decode_text(value, wire::bridge_origin_type))
    g_origin = bridge::url_origin(*origin);
}

void set_filter(GVariant* value) {
  if (auto filter = wire::decode_url_filter(value)) g_filter = std::move(*filter);
}

// Every request a page sends, redirects included: refused when the filter refuses its address.
gboolean on_send_request(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
  return guarded_call("request", FALSE, [&]() -> gboolean {
    const char* uri = webkit_uri_request_get_uri(request);
    return g_filter.allows(uri ? uri : "") ? FALSE : TRUE;
  });
}

struct frame_target_t {
  GWeakRef frame;
  std::uint64_t page_id;
};

// The window's load event of a frame that is not the main frame: the program hears the
// frame's address.
void on_frame_loaded(gpointer data) {
  auto* target = static_cast<frame_target_t*>(data);
  auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&target->frame));
  guarded_call("frame load end", [&] {
    WebKitWebPage* page = webkit_web_extension_get_page(g_extension, target->page_id);
    if (!frame || !page) return;
    const char* uri = webkit_frame_get_uri(frame);
    webkit_web_page_send_message_to_view(
        page, webkit_user_message_new(wire::frame_load_end_name, wire::encode_text(uri ? uri : "")), nullptr,
        nullptr, nullptr);
  });
  if (frame) g_object_unref(frame);
}

// Listens for the load event of a new document in a frame that is not the main frame. The
// listener lives in our own script world, added before any script of the document runs: no
// page script can remove it or stop the event before it.
void watch_frame_load(WebKitWebPage* page, WebKitFrame* frame) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, origin_world());
  if (!context) return;
  auto* target = new frame_target_t;
  g_weak_ref_init(&target->frame, frame);
  target->page_id = webkit_web_page_get_id(page);
  JSCValue* listener = jsc_value_new_function(
      context, nullptr, G_CALLBACK(on_frame_loaded), target,
      [](gpointer p) {
        auto* t = static_cast<frame_target_t*>(p);
        g_weak_ref_clear(&t->frame);
        delete t;
      },
      G_TYPE_NONE, 0);
  JSCValue* global = jsc_context_get_global_object(context);
  JSCValue* result = jsc_value_object_invoke_method(global, "addEventListener", G_TYPE_STRING, "load",
                                                    JSC_TYPE_VALUE, listener, G_TYPE_NONE);
  if (result) g_object_unref(result);
  if (jsc_context_get_exception(context)) jsc_context_clear_exception(context);
  g_object_unref(global);
  g_object_unref(listener);
  g_object_unref(context);
}

std::string bytes_text(GBytes* bytes) {
  gsize size = 0;
  const void* data = bytes ? g_bytes_get_data(bytes, &size) : nullptr;
  return data && size ? std::string(static_cast<const char*>(data), size) : std::string();
}

// The string argument at `index` (every character, zero included); empty when it is missing
// or no string.
std::string string_argument(GPtrArray* args, guint index) {
  if (!args || index >= args->len) return {};
  auto* value = static_cast<JSCValue*>(g_ptr_array_index(args, index));
  if (!jsc_value_is_string(value)) return {};
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  std::string text = bytes_text(bytes);
  if (bytes) g_bytes_unref(bytes);
  return text;
}

struct reply_target_t {
  GWeakRef frame;
  std::uint64_t page_id;
  std::string callback;
};

// Calls callback(text) in the frame: a global function, or a method reached by a dotted path
// from the global object. The text is an argument, never part of a script.
void call_page_callback(WebKitFrame* frame, const std::string& callback, const std::string& text) {
  const auto path = bridge::split_js_path(callback);
  if (path.empty()) return;
  JSCContext* context = webkit_frame_get_js_context(frame);
  JSCValue* object = jsc_context_get_global_object(context);
  for (std::size_t i = 0; i + 1 < path.size() && object; ++i) {
    JSCValue* next = jsc_value_object_get_property(object, path[i].c_str());
    g_object_unref(object);
    object = jsc_value_is_object(next) ? next : nullptr;
    if (!object) g_object_unref(next);
  }
  if (object) {
    const char* name = path.back().c_str();
    JSCValue* method = jsc_value_object_get_property(object, name);
    if (jsc_value_is_function(method)) {
      GBytes* bytes = g_bytes_new(text.data(), text.size());
      JSCValue* argument = jsc_value_new_string_from_bytes(context, bytes);
      g_bytes_unref(bytes);
      JSCValue* result = jsc_value_object_invoke_method(object, name, JSC_TYPE_VALUE, argument, G_TYPE_NONE);
      if (result) g_object_unref(result);
      g_object_unref(argument);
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
  auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&target->frame));
  guarded_call("page call reply", [&] {
    const auto reply =
        answer ? wire::decode_page_call_reply(webkit_user_message_get_parameters(answer)) : std::nullopt;
    // The frame may have left the bridge origin while the call ran.
    if (reply && reply->answered && !target->callback.empty() && frame &&
        frame_allowed(webkit_web_extension_get_page(g_extension, target->page_id), frame))
      call_page_callback(frame, target->callback, reply->result);
  });
  if (frame) g_object_unref(frame);
  if (answer) g_object_unref(answer);
  g_weak_ref_clear(&target->frame);
  delete target;
}

void on_global_called(GPtrArray* args, gpointer data) {
  guarded_call("page call", [&] { static_cast<js_handler_t*>(data)->execute(args); });
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  guarded_call("frame start", [&] {
    if (webkit_frame_is_main_frame(frame)) {
      auto& slot = main_frames()[webkit_web_page_get_id(page)];
      if (!slot) {
        slot = new GWeakRef;
        g_weak_ref_init(slot, frame);
      } else {
        g_weak_ref_set(slot, frame);
      }
    } else {
      watch_frame_load(page, frame);
    }
    if (!frame_allowed(page, frame)) return;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* global = jsc_context_get_global_object(context);
    for (const char* name : {wire::excute_cpp, wire::ui_int}) {
      auto* handler = new js_handler_t(name, webkit_web_page_get_id(page), frame);
      JSCValue* function = jsc_value_new_function_variadic(
          context, name, G_CALLBACK(on_global_called), handler,
          [](gpointer p) { delete static_cast<js_handler_t*>(p); }, G_TYPE_NONE);
      jsc_value_object_set_property(global, name, function);
      g_object_unref(function);
    }
    g_object_unref(global);
    g_object_unref(context);
  });
}

gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::string(webkit_user_message_get_name(message)) != wire::visit_dom_name) return FALSE;
  return guarded_call("DOM visit", FALSE, [&]() -> gboolean {
    const auto name = wire::decode_text(webkit_user_message_get_parameters(message), wire::visit_dom_type);
    if (!name) return FALSE;
    std::string text;
    // With no frame to visit the visit still ends, with an empty text.
    WebKitFrame* frame = nullptr;
    auto slot = main_frames().find(webkit_web_page_get_id(page));
    if (slot != main_frames().end()) frame = static_cast<WebKitFrame*>(g_weak_ref_get(slot->second));
    auto& visitors = dom_visitors();
    auto it = visitors.find(*name);
    if (frame && it != visitors.end() && it->second) text = it->second(page, frame);
    if (frame) g_object_unref(frame);
    webkit_user_message_send_reply(message,
                                   webkit_user_message_new(wire::visit_dom_name, wire::encode_text(text)));
    return TRUE;
  });
}

void on_page_gone(gpointer data, GObject*) {
  auto* id = static_cast<std::uint64_t*>(data);
  auto it = main_frames().find(*id);
  if (it != main_frames().end()) {
    g_weak_ref_clear(it->second);
    delete it->second;
    main_frames().erase(it);
  }
  delete id;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
  // The page's main-frame slot goes with the page.
  g_object_weak_ref(G_OBJECT(page), on_page_gone, new std::uint64_t(webkit_web_page_get_id(page)));
}

gboolean on_extension_message(WebKitWebExtension*, WebKitUserMessage* message, gpointer) {
  const std::string name = webkit_user_message_get_name(message);
  if (name == wire::bridge_origin_name) {
    guarded_call("bridge origin", [&] { set_origin(webkit_user_message_get_parameters(message)); });
    return TRUE;
  }
  if (name == wire::url_filter_name) {
    guarded_call("URL filter", [&] { set_filter(webkit_user_message_get_parameters(message)); });
    return TRUE;
  }
  return FALSE;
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
  // The frame, or its top frame, may have gone to another origin since the globals were bound.
  if (!frame_allowed(page, frame)) {
    g_object_unref(frame);
    return;
  }
  wire::page_call_t call;
  call.page_id = m_page_id;
  call.frame_id = m_frame_id;
  if (m_global == wire::ui_int) {
    call.kind = wire::ui_int;
    call.param = string_argument(args, 0);
  } else {
    call.kind = string_argument(args, 0);
    call.param = string_argument(args, 1);
    call.callback = string_argument(args, 2);
  }
  auto* target = new reply_target_t;
  g_weak_ref_init(&target->frame, frame);
  target->page_id = m_page_id;
  target->callback = call.callback;
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(wire::page_call_name, wire::encode_page_call(call)), nullptr, on_reply,
      target);
  g_object_unref(frame);
}

}  // namespace tovik::cef

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               GVariant* data) {
  tovik::cef::g_extension = extension;
  tovik::platform::guarded_call("extension start", [&] {
    if (auto start = tovik::bridge::wire::decode_start(data)) {
      tovik::cef::g_origin = tovik::bridge::url_origin(start->bridge_origin);
      tovik::cef::g_filter = std::move(start->filter);
    }
  });
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(tovik::cef::on_window_object_cleared), nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(tovik::cef::on_page_created), nullptr);
  g_signal_connect(extension, "user-message-received", G_CALLBACK(tovik::cef::on_extension_message), nullptr);
}

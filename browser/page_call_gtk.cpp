// The page bridge on the WebKit side: the extension's messages (frame load ends; page calls,
// routed to registration, window operations or the native functions) and the calls into the
// page (scripts, page functions, DOM visits).
#include <memory>
#include <string>
#include <vector>

#include "bridge/script_text.h"
#include "browser/web_gtk_internal.h"
#include "browser/wire_variant.h"

namespace tovik::cef {

namespace {

void reply(WebKitUserMessage* message, bool answered, const std::string& result) {
  webkit_user_message_send_reply(
      message, webkit_user_message_new(wire::page_call_name,
                                       wire::encode_page_call_reply({answered, bridge::valid_utf8(result)})));
}

}  // namespace

gboolean event_handler_t::glue::on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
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

void event_handler_t::glue::take_page_call(binding_t* b, WebKitUserMessage* message) {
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

void event_handler_t::glue::run_page_call(event_handler_t* client, const std::weak_ptr<int>& alive,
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

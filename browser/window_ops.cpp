/*
 * Turns one JSON request into calls on the host and one JSON reply. window_ops parses the text,
 * checks its shape, looks up the op in a table of handlers and runs the match with the caller's
 * root window and the param value. A handler tests the window id and its arguments before it asks
 * the host for an effect, then answers with ok() or fail(), which to_json renders. Exceptions,
 * such as a number out of range, become failure replies as well. Nothing is kept between calls.
 */
#include "browser/window_ops.h"

#include <json/json.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <memory>

#include "framework/translate/json_translator.h"

namespace tovik::cef {
namespace {

ui_int_result_t ok() {
  return {true, ""};
}
ui_int_result_t fail(const std::string& msg) {
  return {false, msg};
}

using op_t = std::function<ui_int_result_t(platform::window_id_t, const Json::Value&)>;

// The far edge origin + size of a rectangle, held within int.
int far_edge(int origin, unsigned size) {
  // Widened before the sum, since int plus unsigned would wrap: 2147483647 + 10 gives 2147483657
  // here and is held at 2147483647, while 100 + 300 stays 400.
  const long long edge = static_cast<long long>(origin) + size;
  return static_cast<int>(
      std::clamp<long long>(edge, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

std::string ui_int_result_t::to_json() const {
  std::string out = std::string("{\"ret\":") + (ret ? "true" : "false") + ",\"msg\":";
  // The prefix is joined on before escaping, so both parts form one JSON string; ok() renders as
  // {"ret":true,"msg":"[ui_int]"}.
  append_json_string(out, "[ui_int]" + msg);
  out += '}';
  return out;
}

std::string window_ops(window_ops_host_t& host, platform::window_id_t root, const std::string& browser_name,
                       const std::string& request) {
  try {
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    // A failed parse may leave a partly filled value; resetting it to null sends it to the object
    // check below.
    if (!reader->parse(request.data(), request.data() + request.size(), &value, &errors))
      value = Json::Value();
    // Only an object carries members; anything else has no "op".
    if (!value.isObject()) return fail("failed").to_json();
    // A missing key reads as null, and a missing op becomes the empty string, which matches no
    // handler. An object or array as op makes asString throw, which the catch below answers.
    const Json::Value& op_value = value["op"];
    const std::string op = op_value.isNull() ? std::string() : op_value.asString();
    const Json::Value& param = value["param"];
    // A missing param is let through: its keys read as null and convert to 0, so set_rect without
    // param fails on its zero width.
    if (!param.isNull() && !param.isObject()) return fail("failed").to_json();

    // Built on each call because the handlers capture host and browser_name by reference; the
    // table must not outlive the call.
    const std::map<std::string, op_t> ops = {
        {"show",
         [&](platform::window_id_t win, const Json::Value&) {
           if (win == platform::no_window) return fail("win_h is null");
           host.show_window(win);
           return ok();
         }},
        {"hide",
         [&](platform::window_id_t win, const Json::Value&) {
           if (win == platform::no_window) return fail("win_h is null");
           host.hide_window(win);
           return ok();
         }},
        {"set_rect",
         [&](platform::window_id_t win, const Json::Value& p) {
           if (win == platform::no_window) return fail("win_h is null");
           int x = p["x"].asInt(), y = p["y"].asInt();
           // A negative w makes asUInt throw, so the reply carries the exception's text.
           // 3000000000 fits unsigned but is refused below, as the cast to int could not hold it.
           unsigned w = p["w"].asUInt();
           int h = p["h"].asInt();
           // A window of no or negative size is never asked for.
           if (w == 0 || h <= 0 || w > 0x7FFFFFFFu) return fail("move wind faile");
           if (!host.move_window(win, x, y, static_cast<int>(w), h)) return fail("move wind faile");
           host.notify_resized(browser_name);
           return ok();
         }},
        {"set_drage_zone",
         [&](platform::window_id_t win, const Json::Value& p) {
           if (win == platform::no_window) return fail("win_h is null");
           int x = p["x"].asInt(), y = p["y"].asInt();
           unsigned w = p["w"].asUInt(), h = p["h"].asUInt();
           if (!host.set_drag_zone(win, x, y, far_edge(x, w), far_edge(y, h))) return fail("win_h not found");
           return ok();
         }},
        {"browser_create",
         [&](platform::window_id_t win, const Json::Value& p) {
           if (win == platform::no_window) return fail("win_h is null");
           int x = p["x"].asInt(), y = p["y"].asInt();
           unsigned w = p["w"].asUInt(), h = p["h"].asUInt();
           std::string url = p["url"].isNull() ? std::string() : p["url"].asString();
           std::string name = p["name"].isNull() ? std::string() : p["name"].asString();
           // A name held by a live browser stays with it.
           if (host.browser_name_taken(name)) return fail("browser_create failed");
           // The page's own window only gates the request; the new one is placed by edges, so x
           // 100 and w 300 give left 100 and right 400.
           if (host.create_osr_window(x, y, far_edge(x, w), far_edge(y, h), name, url) == platform::no_window)
             return fail("browser_create failed");
           return ok();
         }},
        {"browser_close",
         [&](platform::window_id_t win, const Json::Value&) {
           if (win == platform::no_window) return fail("win_h is null");
           // Only windows that browser_create made are closed by their page.
           if (!host.is_osr_window(win)) return fail("win_h not found");
           // The browser is closed while its root window still exists, then the window goes.
           host.close_browser(win, browser_name);
           host.destroy_window(win);
           return ok();
         }},
    };
    auto it = ops.find(op);
    if (it == ops.end()) return fail("failed").to_json();
    return it->second(root, param).to_json();
  } catch (const std::exception& e) {
    return fail(e.what()).to_json();
  } catch (...) {
    return fail("failed").to_json();
  }
}

}  // namespace tovik::cef

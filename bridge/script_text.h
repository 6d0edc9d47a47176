// Texts that native code puts into pages: JavaScript string literals, call scripts, and the
// values handed to page functions as arguments. Free of any toolkit.
#pragma once

#include <string>
#include <vector>

namespace tovik::bridge {

// The text with every byte sequence that is not UTF-8 replaced by U+FFFD (one per maximal
// ill-formed part, as browsers decode); everything else, zero bytes included, unchanged.
std::string valid_utf8(const std::string& text);

// The text as the body of a single-quoted JavaScript string literal: backslash, single
// quote, line feed, carriage return, U+2028 and U+2029 escaped, other control characters
// as \xNN; every other byte unchanged. The page then receives exactly the native text.
std::string js_escape(const std::string& text);
// The same, between single quotes.
std::string js_quote(const std::string& text);
// function('arg1','arg2',...) with every argument quoted as above.
std::string build_call_script(const std::string& function, const std::vector<std::string>& args);

// The text as a JSON string (in double quotes), made valid UTF-8 first; zero bytes and other
// control characters as \u00XX. JSON.parse gives the page back exactly that text.
std::string json_quote(const std::string& text);

// Whether the name is a global name or a dotted path of names ("on_done", "app.on_done"),
// each an ASCII identifier: what may stand as a function in a script native code builds.
bool is_js_path(const std::string& name);
// The parts of a dotted path of property names ("app.on_done" -> {"app", "on_done"}), as a
// page callback is looked up from the global object; empty when a part is empty or the name
// holds a zero byte.
std::vector<std::string> split_js_path(const std::string& name);

// The body of a function that calls the page function `function` with `argc` arguments
// named a0, a1, ... each holding a json_quote text: "return f(JSON.parse(a0),...);".
std::string page_function_body(const std::string& function, std::size_t argc);
// The argument names of that body.
std::string page_argument_name(std::size_t index);

}  // namespace tovik::bridge

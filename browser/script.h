// Text helpers of the page bridge, free of any toolkit: string literals for page scripts,
// origins of frame addresses, and what may appear in log lines.
#pragma once

#include <string>
#include <vector>

namespace tovik::cef {

// The text as the body of a single-quoted JavaScript string literal: backslash, single
// quote, line feed, carriage return, U+2028 and U+2029 escaped, other control characters
// as \xNN; every other byte unchanged. The page then receives exactly the native text.
std::string js_escape(const std::string& text);
// The same, between single quotes.
std::string js_quote(const std::string& text);
// function('arg1','arg2',...) with every argument quoted as above.
std::string build_call_script(const std::string& function, const std::vector<std::string>& args);

// "scheme://host[:port]" of an http or https address, lower case, default port dropped;
// empty for anything else (about:, data:, file:, malformed). Two frames share an origin when
// these texts are equal and not empty.
std::string url_origin(const std::string& url);

// Values of credential members (names containing "password", "pwd" or "token", any case) in
// JSON ("name":"value", "name":123) and query or script forms (name=value, 'name','value')
// replaced by "***".
std::string mask_credentials(const std::string& text);
// At most `limit` bytes, with "..." appended when cut.
std::string shorten(const std::string& text, std::size_t limit);
// Addresses in log lines: data:text/html addresses are cut to their first 260 bytes.
std::string log_url(const std::string& url);

}  // namespace tovik::cef

// Which frames get the page bridge: only a frame of the bridge origin whose top frame is of
// the bridge origin too. A frame of another origin (an iframe, a data: frame, a page the
// browser was sent or redirected to, the same server under another name) gets nothing, and a
// frame of the bridge origin inside a page of another origin gets nothing either.
#pragma once

#include <string>

namespace tovik::bridge {

// "scheme://host[:port]" of an http or https address, scheme and host in lower case, the
// default port dropped; empty for anything else (about:, data:, file:, malformed). Two frames
// share an origin when these texts are equal and not empty.
std::string url_origin(const std::string& url);

// Whether a frame at `frame_url` whose top frame is at `top_url` gets the bridge, for the
// bridge origin `bridge_origin` (as url_origin gives it; empty binds nothing).
bool may_bind(const std::string& frame_url, const std::string& top_url, const std::string& bridge_origin);

}  // namespace tovik::bridge

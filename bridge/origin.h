// Which frames get the page bridge: only a frame whose document's security origin is the
// bridge origin and whose top frame's is too. A frame of another origin (an iframe, a data:
// frame, a page the browser was sent or redirected to, the same server under another name)
// gets nothing, a frame with an opaque origin (a sandboxed frame, a page served with a sandbox
// policy) gets nothing whatever its address, and a frame of the bridge origin inside a page of
// another origin gets nothing either.
#pragma once

#include <string>

namespace tovik::bridge {

// "scheme://host[:port]" of an http or https address, scheme and host in lower case, the
// default port dropped; empty for anything else (about:, data:, file:, malformed). Two frames
// share an origin when these texts are equal and not empty.
std::string url_origin(const std::string& url);

// Whether a frame whose security origin is `frame_origin` and whose top frame's is
// `top_origin` gets the bridge, for the bridge origin `bridge_origin` (as url_origin gives it;
// empty binds nothing). Security origins as documents serialize them ("http://host:port", or
// "null" for an opaque origin, which never matches).
bool may_bind(const std::string& frame_origin, const std::string& top_origin,
              const std::string& bridge_origin);

}  // namespace tovik::bridge

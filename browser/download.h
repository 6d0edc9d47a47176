// Downloads of the pages: each one asks the operator where it goes, in the desktop's save
// dialog over the browser's window, opened in the Documents folder with the name the server
// suggested; a completed download is logged.
#pragma once

namespace tovik::cef {

class event_handler_t;

// Watches the downloads of the web context (WebKitWebContext*) for the client's browsers.
void watch_downloads(void* context, event_handler_t& client);

}  // namespace tovik::cef

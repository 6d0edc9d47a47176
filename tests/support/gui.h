// What the tests on real windows share: running the main loop until something holds, running
// a command while the loop keeps running (peers such as xclip talk to this process meanwhile),
// driving the display's pointer and keyboard with xdotool, what the X server reports of a
// window, a clipboard peer, ending a child, and screenshots of the whole screen.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace tovik::test {

// Runs the main loop until `done` holds (true) or the limit has passed (false).
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::milliseconds(10000));
void pump_for(std::chrono::milliseconds span);

// Runs a command line while the main loop keeps running; its standard output.
std::string run(const std::string& command);

// Runs xdotool with the arguments, then lets the window layer see what it did (30 ms).
void xdotool(const std::string& args);

// "x y", as xdotool takes a position.
std::string at(int x, int y);

// A window's geometry and map state as another process sees it (xwininfo); -1 and false where
// there is no such window.
struct x_geometry_t {
  int x = -1, y = -1, width = -1, height = -1, depth = -1;
  bool viewable = false;
};
// `which`: "-id <xid>" or "-name <title>" (quoted as a shell word where it has spaces).
x_geometry_t xwininfo(const std::string& which);

// Ends a child this test started (and has not reaped, so its id is still its own) and reaps it.
void end_child(int pid);

// A peer (xclip) that offers the clipboard the text in the foreground, as the type given (xclip's
// own choice where empty), until it is ended by its id.
struct clipboard_peer_t {
  explicit clipboard_peer_t(const std::string& text, const std::string& type = {});
  ~clipboard_peer_t();
  clipboard_peer_t(const clipboard_peer_t&) = delete;
  clipboard_peer_t& operator=(const clipboard_peer_t&) = delete;
  int pid = 0;
};

// A screenshot of the whole screen and the colour (0xRRGGBB) of one of its pixels. (Taken with
// ImageMagick's import, which reads every window: xwd's one read of the root window shows a
// toolkit window that lies wholly within another one of this program as black under Xvfb.)
struct screenshot_t {
  explicit screenshot_t(const std::string& png);
  // One taken already.
  screenshot_t(const std::string& png, bool) : path(png) {}
  unsigned pixel(int x, int y) const;
  std::string path;
};

unsigned grey_of(unsigned rgb);

}  // namespace tovik::test

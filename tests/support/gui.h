// What the tests on real windows share: running the main loop until something holds, running
// a command while the loop keeps running (peers such as xclip talk to this process meanwhile),
// driving the display's pointer and keyboard with xdotool, and screenshots of the whole screen.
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

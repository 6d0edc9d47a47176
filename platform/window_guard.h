// The one guarded call of the window layer's toolkit callbacks: an exception thrown by an
// owner's handler is reported and contained, so it never unwinds through the toolkit's C frames.
#pragma once

#include <cstdio>
#include <exception>

namespace tovik::platform {

template <typename Fn>
void guarded(const char* what, Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "platform: %s failed: %s\n", what, e.what());
  } catch (...) {
    std::fprintf(stderr, "platform: %s failed\n", what);
  }
}

}  // namespace tovik::platform

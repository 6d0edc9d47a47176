// Small value types shared by the toolkit: rectangles, points, window handles, cursors.
#pragma once

#include <cstdint>

struct UIPoint {
  int32_t x = 0;
  int32_t y = 0;
};

struct UIRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;

  bool operator==(const UIRect& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height;
  }
  bool operator!=(const UIRect& o) const { return !(*this == o); }
};

// A frame window is addressed by the id the platform layer gave it; 0 means no window.
using UIWindowHandle = uint64_t;

// Cursor shapes a view or the frame may ask for.
enum class UICursor { Arrow, IBeam, Hand, SizeWE, SizeNS, SizeNWSE, SizeNESW };

// The font warm-up: the first thread that draws text after it started takes the helper's font
// map. Each case draws on threads of its own, because a thread keeps the font map it drew with.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ui/canvas.h"
#include "ui/font.h"

namespace {

struct drawn_t {
  UIRect measured;
  std::vector<uint32_t> pixels;
};

// Measures and draws CJK and Latin text in both of the toolkit's text paths on a new thread
// (whose first text it is).
drawn_t DrawOnANewThread() {
  drawn_t drawn;
  std::thread([&drawn] {
    UICanvas canvas(220, 48);
    const std::wstring text = L"中文 Vemora 0123";
    drawn.measured = canvas.MeasureText(text, nullptr);
    canvas.DrawText(text, 0xFF000000, 0, 0, 220, 24, 0, nullptr);
    canvas.DrawGdiText(text, 0xFF000000, 0xFFFFFFFF, 0, 24, 220, 24, nullptr);
    for (int y = 0; y < canvas.Height(); ++y)
      for (int x = 0; x < canvas.Width(); ++x) drawn.pixels.push_back(canvas.GetPixel(x, y));
  }).join();
  return drawn;
}

void ExpectSame(const drawn_t& a, const drawn_t& b) {
  EXPECT_EQ(a.measured, b.measured);
  ASSERT_EQ(a.pixels.size(), b.pixels.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) differing += a.pixels[i] != b.pixels[i];
  EXPECT_EQ(differing, 0u);
}

TEST(FontWarmUp, TextDrawnWithTheHelpersFontMapIsTheSameAsWithout) {
  const drawn_t reference = DrawOnANewThread();
  ASSERT_GT(reference.measured.width, 0);

  {
    // The thread's first text takes the map once the helper is done (or waits for it).
    UIFontWarmUp warm_up;
    ExpectSame(DrawOnANewThread(), reference);
    // The map went to that thread: the next one makes its own.
    ExpectSame(DrawOnANewThread(), reference);
  }
  {
    // A second warm-up while one waits does nothing; the waiting map serves one thread.
    UIFontWarmUp first;
    UIFontWarmUp second;
    ExpectSame(DrawOnANewThread(), reference);
  }
  {
    // A map nobody took goes with its warm-up; threads after it draw as before.
    UIFontWarmUp unused;
  }
  ExpectSame(DrawOnANewThread(), reference);
}

}  // namespace

// The canvas drawn into its ARGB32 bitmap and read back pixel by pixel (straight alpha),
// and its text services on real installed fonts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <limits>
#include <string>

#include "ui/canvas.h"
#include "ui/font.h"

namespace {

constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlue = 0xFF0000FF;

uint32_t Alpha(uint32_t argb) {
  return argb >> 24;
}

// Channels may differ by rounding after the premultiplied round trip.
void ExpectNear(uint32_t actual, uint32_t expected, int tolerance = 2) {
  for (int shift = 0; shift < 32; shift += 8) {
    const int a = static_cast<int>((actual >> shift) & 0xFF);
    const int e = static_cast<int>((expected >> shift) & 0xFF);
    EXPECT_LE(std::abs(a - e), tolerance) << std::hex << "actual " << actual << " expected " << expected;
  }
}

// The bounding box of the pixels with any alpha: {x, y, w, h}; w = 0 when the canvas is empty.
UIRect Ink(const UICanvas& c) {
  int x0 = c.Width(), y0 = c.Height(), x1 = -1, y1 = -1;
  for (int y = 0; y < c.Height(); ++y)
    for (int x = 0; x < c.Width(); ++x)
      if (Alpha(c.GetPixel(x, y)) > 0) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
      }
  if (x1 < 0) return UIRect{};
  return UIRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

TEST(CanvasTest, FillRectCoversExactPixelsOrTheHalfPixelInsetRect) {
  UICanvas canvas(20, 20);
  canvas.FillRect(kRed, 2, 3, 5, 4);
  EXPECT_EQ(Ink(canvas), (UIRect{2, 3, 5, 4}));
  EXPECT_EQ(canvas.GetPixel(2, 3), kRed);

  // Anti-aliased: (x + 0.5, y + 0.5, w - 1, h - 1) with pixel centres on whole coordinates
  // covers whole pixels x + 1 .. x + w - 1, with no partly covered edge.
  UICanvas smooth(20, 20);
  smooth.SetSmoothingMode(UISmoothingMode::AntiAlias);
  smooth.FillRect(kBlue, 2, 3, 5, 4);
  EXPECT_EQ(Ink(smooth), (UIRect{3, 4, 4, 3}));
  EXPECT_EQ(smooth.GetPixel(3, 4), kBlue);
  EXPECT_EQ(smooth.GetPixel(6, 6), kBlue);
}

TEST(CanvasTest, StraightAlphaIsKeptOnReadBack) {
  UICanvas canvas(4, 4);
  canvas.FillRect(0x80FF8000, 0, 0, 4, 4);
  ExpectNear(canvas.GetPixel(1, 1), 0x80FF8000);
  // Source-over of the same half-transparent colour: alpha 0.5 + 0.5 × 0.5, colour unchanged.
  canvas.FillRect(0x80FF8000, 0, 0, 2, 4);
  ExpectNear(canvas.GetPixel(1, 1), 0xC0FF8000);
  ExpectNear(canvas.GetPixel(3, 1), 0x80FF8000);
  canvas.Clear(0);
  EXPECT_EQ(canvas.GetPixel(1, 1), 0u);
}

TEST(CanvasTest, OriginStatesAndClips) {
  UICanvas canvas(20, 20);
  canvas.SaveState();
  canvas.Translate(5, 5);
  canvas.ClipRect(0, 0, 4, 4);
  canvas.FillRect(kRed, -5, -5, 20, 20);
  EXPECT_EQ(Ink(canvas), (UIRect{5, 5, 4, 4}));
  canvas.RestoreState();
  EXPECT_EQ(canvas.origin_x(), 0);

  // An empty stack: RestoreState changes nothing.
  canvas.Translate(1, 2);
  canvas.RestoreState();
  EXPECT_EQ(canvas.origin_x(), 1);
  EXPECT_EQ(canvas.origin_y(), 2);

  // SetClipRect is absolute; ResetStates undoes every state, clip and origin.
  canvas.SaveState();
  canvas.SetSmoothingMode(UISmoothingMode::AntiAlias);
  canvas.SetClipRect(0, 0, 2, 2);
  canvas.SaveState();
  canvas.ClipRect(0, 0, 1, 1);
  canvas.ResetStates();
  EXPECT_EQ(canvas.origin_x(), 0);
  EXPECT_EQ(canvas.GetSmoothingMode(), UISmoothingMode::None);
  canvas.FillRect(kBlue, 0, 0, 20, 20);
  EXPECT_EQ(canvas.GetPixel(19, 19), kBlue);

  // A rounded clip keeps the corners out.
  UICanvas round(20, 20);
  round.ClipRoundRect(10, 0, 0, 20, 20);
  round.FillRect(kRed, 0, 0, 20, 20);
  EXPECT_EQ(Alpha(round.GetPixel(0, 0)), 0u);
  EXPECT_EQ(round.GetPixel(10, 10), kRed);
  EXPECT_EQ(round.GetPixel(10, 0), kRed);
}

TEST(CanvasTest, LinesRectanglesAndRoundedRectangles) {
  UICanvas canvas(20, 20);
  canvas.DrawLine(1, kRed, 2, 5, 12, 5);
  EXPECT_EQ(canvas.GetPixel(6, 5), kRed);
  EXPECT_EQ(Alpha(canvas.GetPixel(6, 4)), 0u);
  EXPECT_EQ(Alpha(canvas.GetPixel(6, 6)), 0u);

  // A one-pixel outline of (2, 2, 10, 10) runs on columns 2 and 11, rows 2 and 11.
  UICanvas outline(20, 20);
  outline.DrawRect(1, kBlue, 2, 2, 10, 10);
  EXPECT_EQ(Ink(outline), (UIRect{2, 2, 10, 10}));
  EXPECT_EQ(outline.GetPixel(2, 6), kBlue);
  EXPECT_EQ(outline.GetPixel(11, 6), kBlue);
  EXPECT_EQ(outline.GetPixel(6, 11), kBlue);
  EXPECT_EQ(Alpha(outline.GetPixel(6, 6)), 0u);

  UICanvas filled(20, 20);
  filled.FillRoundRect(0, kRed, 0, 0, 10, 10);
  EXPECT_EQ(Ink(filled), (UIRect{1, 1, 9, 9}));
  UICanvas rounded(20, 20);
  rounded.FillRoundRect(12, kRed, 0, 0, 20, 20);
  EXPECT_EQ(Alpha(rounded.GetPixel(1, 1)), 0u);
  EXPECT_EQ(rounded.GetPixel(10, 10), kRed);
  EXPECT_EQ(rounded.GetPixel(10, 1), kRed);
  UICanvas ring(20, 20);
  ring.DrawRoundRect(1, 8, kBlue, 0, 0, 20, 20);
  EXPECT_EQ(ring.GetPixel(10, 0), kBlue);
  EXPECT_EQ(Alpha(ring.GetPixel(10, 10)), 0u);
}

TEST(CanvasTest, ImagesAreCopiedStretchedAndCentred) {
  UICanvas source(2, 2);
  source.FillRect(kRed, 0, 0, 1, 1);
  source.FillRect(kBlue, 1, 0, 1, 1);
  source.FillRect(0xFF00FF00, 0, 1, 1, 1);
  source.FillRect(0x80FFFFFF, 1, 1, 1, 1);
  auto image = source.DetachBitmap();
  ASSERT_TRUE(image);

  UICanvas canvas(10, 10);
  canvas.DrawImage(image.get(), 3, 4, 2, 2);
  EXPECT_EQ(canvas.GetPixel(3, 4), kRed);
  EXPECT_EQ(canvas.GetPixel(4, 4), kBlue);
  EXPECT_EQ(canvas.GetPixel(3, 5), 0xFF00FF00u);
  ExpectNear(canvas.GetPixel(4, 5), 0x80FFFFFF);
  EXPECT_EQ(Ink(canvas), (UIRect{3, 4, 2, 2}));

  // Stretched ×4: the corners keep their colours; one source pixel's part only.
  UICanvas big(8, 8);
  big.DrawImage(image.get(), 0, 0, 8, 8);
  EXPECT_EQ(big.GetPixel(0, 0), kRed);
  EXPECT_EQ(big.GetPixel(7, 0), kBlue);
  UICanvas part(8, 8);
  part.DrawImagePart(image.get(), 0, 0, 8, 8, 1, 0, 1, 1);
  EXPECT_EQ(part.GetPixel(0, 0), kBlue);
  EXPECT_EQ(part.GetPixel(7, 7), kBlue);

  // Centred with truncating division: (8 - 2) / 2 = 3; (1 - 2) / 2 = 0.
  UICanvas centred(10, 10);
  centred.DrawImageCentered(image.get(), 0, 0, 8, 8);
  EXPECT_EQ(Ink(centred), (UIRect{3, 3, 2, 2}));
  UICanvas small(10, 10);
  small.DrawImageCentered(image.get(), 4, 4, 1, 1);
  EXPECT_EQ(Ink(small), (UIRect{4, 4, 2, 2}));

  UICanvas untouched(4, 4);
  untouched.DrawImage(nullptr, 0, 0, 4, 4);
  EXPECT_EQ(Ink(untouched).width, 0);
}

// Absurd arguments draw nothing and leave the canvas, and the fonts of the process, able to
// draw: after each, a fill and a text still reach the pixels, on the same canvas and a new one.
TEST(CanvasTest, AbsurdArgumentsLeaveLaterDrawingWorking) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const auto image = UIImage::Create(10, 10);
  ASSERT_TRUE(image);
  auto huge_font = UICreateFont(1e9f);
  auto big_font = UICreateFont(100000);
  auto nan_font = UICreateFont(nan);
  auto normal_font = UICreateFont(14);
  auto text_drawn = [&normal_font](UICanvas& canvas) {
    canvas.Clear(0);
    canvas.DrawText(L"WW", 0xFF000000, 0, 0, 60, 30, 0, normal_font.get());
    return Ink(canvas).width > 4;
  };
  // Warm the fonts up first: the broken state is shared by the fonts already in use.
  UICanvas warm(60, 30);
  ASSERT_TRUE(text_drawn(warm));

  struct Case {
    const char* what;
    std::function<void(UICanvas&)> draw;
  } cases[] = {
      {"image part of 100000² into a pixel",
       [&](UICanvas& c) { c.DrawImagePart(image.get(), 0, 0, 1, 1, 0, 0, 100000, 100000); }},
      {"image stretched to 100000²",
       [&](UICanvas& c) { c.DrawImagePart(image.get(), 0, 0, 100000000, 100000000, 0, 0, 10, 10); }},
      {"image centred in a huge box",
       [&](UICanvas& c) {
         c.DrawImageCentered(image.get(), -2000000000, -2000000000, 2000000000, 2000000000);
       }},
      {"text in a font of 10^9 px",
       [&](UICanvas& c) { c.DrawText(L"A", 0xFF000000, 0, 0, 60, 30, 0, huge_font.get()); }},
      {"text in a font of 100000 px",
       [&](UICanvas& c) { c.DrawGdiText(L"A", 0xFF000000, 0, 0, 0, 60, 30, big_font.get()); }},
      {"measuring in a font of 10^9 px", [&](UICanvas& c) { c.MeasureCharWidths(L"A", huge_font.get()); }},
      {"text in a font of NaN px",
       [&](UICanvas& c) { c.DrawText(L"A", 0xFF000000, 0, 0, 60, 30, 0, nan_font.get()); }},
      {"trimmed text 2·10^9 wide",
       [&](UICanvas& c) { c.DrawText(L"A", 0xFF000000, 0, 0, 2000000000, 30, kUITextEllipsis, nullptr); }},
      {"line of NaN width", [&](UICanvas& c) { c.DrawLine(nan, 0xFF000000, 0, 0, 10, 10); }},
      {"outline of infinite width", [&](UICanvas& c) { c.DrawRect(inf, 0xFF000000, 0, 0, 10, 10); }},
      {"rounded rectangle of NaN radius",
       [&](UICanvas& c) { c.FillRoundRect(nan, 0xFF000000, 0, 0, 10, 10); }},
      {"fill past the int32 range",
       [&](UICanvas& c) {
         c.Translate(2000000000, 0);
         c.Translate(2000000000, 0);
         c.FillRect(0xFF000000, 2000000000, 0, 10, 10);
         c.SetOrigin(0, 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UICanvas canvas(60, 30);
    c.draw(canvas);
    EXPECT_EQ(Ink(canvas).width, 0);
    canvas.FillRect(kRed, 0, 0, 5, 5);
    EXPECT_EQ(canvas.GetPixel(2, 2), kRed);
    EXPECT_TRUE(text_drawn(canvas));
    UICanvas fresh(60, 30);
    EXPECT_TRUE(text_drawn(fresh));
  }

  // A refused clip clips everything away until the state is restored.
  UICanvas clipped(20, 20);
  clipped.SaveState();
  clipped.ClipRoundRect(nan, 0, 0, 20, 20);
  clipped.FillRect(kRed, 0, 0, 20, 20);
  EXPECT_EQ(Ink(clipped).width, 0);
  clipped.RestoreState();
  clipped.FillRect(kRed, 0, 0, 20, 20);
  EXPECT_EQ(clipped.GetPixel(10, 10), kRed);
}

TEST(CanvasTest, WindowsFacesResolveToInstalledFonts) {
  EXPECT_EQ(UIResolveFontFamily(L"SimSun"), "WenQuanYi Zen Hei");
  EXPECT_EQ(UIResolveFontFamily(L"Microsoft YaHei"), "WenQuanYi Zen Hei");
  EXPECT_EQ(UIResolveFontFamily(L"No Such Face 12345"), UIResolveFontFamily(L"sans-serif"));
  auto font = UICreateFontEx(16, true, L"Tahoma", false, true);
  EXPECT_EQ(font->style(), static_cast<uint32_t>(kUIFontBold | kUIFontUnderline));
  EXPECT_EQ(UICreateFont(14)->face(), L"SimSun");
}

TEST(CanvasTest, TextIsDrawnAlignedAndTrimmed) {
  const std::wstring text = L"确定 OK";
  UICanvas left(200, 40);
  left.DrawText(text, 0xFF000000, 0, 0, 200, 40, 0, nullptr);
  const UIRect l = Ink(left);
  ASSERT_GT(l.width, 10);
  EXPECT_LT(l.x, 4);
  // The CJK glyphs are real glyphs: two of them are wider than two Latin letters.
  UICanvas measure(10, 10);
  EXPECT_GT(measure.MeasureText(L"确定", nullptr).width, measure.MeasureText(L"OK", nullptr).width);

  UICanvas right(200, 40);
  right.DrawText(text, 0xFF000000, 0, 0, 200, 40, kUITextCenter | kUITextRight, nullptr);
  const UIRect r = Ink(right);
  EXPECT_GT(r.x + r.width, 192);  // aligned right, the right flag winning over centring
  EXPECT_NEAR(r.width, l.width, 2);

  UICanvas centred(200, 40);
  centred.DrawText(text, 0xFF000000, 0, 0, 200, 40, kUITextCenter | kUITextVCenter, nullptr);
  const UIRect c = Ink(centred);
  EXPECT_NEAR(c.x + c.width / 2.0, 100, 4);
  EXPECT_NEAR(c.y + c.height / 2.0, 20, 5);

  // Trimmed text stays inside its rectangle; untrimmed text runs past it without wrapping.
  const std::wstring long_text = L"a rather long line of text that does not fit";
  UICanvas trimmed(300, 40);
  trimmed.DrawText(long_text, 0xFF000000, 0, 0, 100, 40, kUITextEllipsis, nullptr);
  EXPECT_LE(Ink(trimmed).x + Ink(trimmed).width, 101);
  UICanvas overflow(300, 40);
  overflow.DrawText(long_text, 0xFF000000, 0, 0, 100, 40, 0, nullptr);
  EXPECT_GT(Ink(overflow).width, 150);
  EXPECT_LT(Ink(overflow).height, 25);
}

TEST(CanvasTest, SingleLineTextIsOpaque) {
  UICanvas canvas(100, 30);
  // Alpha in the colours is dropped: the text cell is drawn opaque white.
  canvas.DrawGdiText(L"Ab", 0x00000000, 0x00FFFFFF, 10, 5, 80, 20, nullptr);
  EXPECT_EQ(canvas.GetPixel(10, 5), 0xFFFFFFFFu);
  const UIRect ink = Ink(canvas);
  EXPECT_EQ(ink.x, 10);
  EXPECT_EQ(ink.y, 5);
  EXPECT_LE(ink.height, 20);
  bool dark = false;
  for (int x = ink.x; x < ink.x + ink.width; ++x)
    for (int y = ink.y; y < ink.y + ink.height; ++y) {
      const uint32_t p = canvas.GetPixel(x, y);
      dark |= Alpha(p) == 0xFF && (p & 0xFF) < 0x40;  // glyph pixels are opaque too
    }
  EXPECT_TRUE(dark);
  EXPECT_EQ(canvas.GetPixel(50, 27), 0u);  // below the cell, nothing
}

TEST(CanvasTest, MeasuresCharactersAndLines) {
  UICanvas canvas(10, 10);
  auto mono = UICreateFontEx(12, false, L"DejaVu Sans Mono", false, false);
  const auto widths = canvas.MeasureCharWidths(L"abc", mono.get());
  ASSERT_EQ(widths.size(), 3u);
  EXPECT_GT(widths[0], 5);
  EXPECT_EQ(widths[0], widths[2]);
  // A trailing space has its width on the typographic path too.
  EXPECT_GT(canvas.MeasureCharWidthsGdip(L" ", nullptr)[0], 0);
  EXPECT_GE(canvas.GetGdiLineHeight(mono.get()), 12);
  EXPECT_GE(canvas.GetLineHeight(nullptr), 14);
}

TEST(CanvasLayoutTest, LayoutLines) {
  const std::vector<float> tens(8, 10.0f);
  struct Case {
    std::wstring text;
    float wrap;
    std::vector<UITextLine> lines;
  } cases[] = {
      {L"ab\ncd", 100, {{0, 3, 20, 0}, {3, 5, 20, 0}}},
      {L"abc\n", 100, {{0, 4, 30, 0}, {4, 4, 0, 0}}},
      {L"abcd", 25, {{0, 2, 20, 0}, {2, 4, 20, 0}}},
      {L"", 100, {{0, 0, 0, 0}}},
      {L"ab", 5, {{0, 1, 10, 0}, {1, 2, 10, 0}}},  // a character wider than the wrap stays alone
      {L"\n\n", 100, {{0, 1, 0, 0}, {1, 2, 0, 0}, {2, 2, 0, 0}}},
  };
  for (const auto& c : cases) EXPECT_EQ(UICanvas::LayoutLines(c.text, tens, c.wrap), c.lines);
}

TEST(CanvasLayoutTest, IndexCaretAndExtentOnKnownWidths) {
  const std::vector<float> tens(16, 10.0f);
  // x0 = 100, y0 = 50, line height 16.
  auto index_at = [&](const std::wstring& text, int32_t wrap, int32_t dx, int32_t dy) {
    return UICanvas::CharIndexAtPoint(text, tens, 16, 100, 50, wrap, 100 + dx, 50 + dy);
  };
  EXPECT_EQ(index_at(L"abcd", 100, 14, 0), 1);
  EXPECT_EQ(index_at(L"abcd", 100, 15, 0), 2);
  EXPECT_EQ(index_at(L"abcd", 100, -3, 0), 0);
  EXPECT_EQ(index_at(L"abcd", 100, 500, 0), 4);
  EXPECT_EQ(index_at(L"ab\ncd", 100, 500, 0), 2);   // stops before the line feed
  EXPECT_EQ(index_at(L"ab\ncd", 100, 11, 20), 4);   // second line
  EXPECT_EQ(index_at(L"ab\ncd", 100, 11, 999), 4);  // below: the last line
  EXPECT_EQ(index_at(L"abcdef", 25, 11, 17), 3);    // wrapped second line starts at 2

  auto caret = [&](const std::wstring& text, int32_t wrap, int32_t index) {
    return UICanvas::CaretPosAtIndex(text, tens, 16, 100, 50, wrap, index);
  };
  UIPoint p = caret(L"abcd", 100, 0);
  EXPECT_EQ(p.x, 100);
  EXPECT_EQ(p.y, 66);
  p = caret(L"abcd", 100, 4);  // after the last character: the end of the last line
  EXPECT_EQ(p.x, 140);
  EXPECT_EQ(p.y, 66);
  p = caret(L"abcdef", 25, 3);
  EXPECT_EQ(p.x, 110);
  EXPECT_EQ(p.y, 82);

  EXPECT_EQ(UICanvas::TextExtent(L"", tens, 16, 100, 50, 100), (UIRect{100, 50, 0, 16}));
  EXPECT_EQ(UICanvas::TextExtent(L"abc\nd", tens, 16, 100, 50, 100), (UIRect{100, 50, 30, 32}));
}

TEST(CanvasLayoutTest, IndexAtPointOnARealFont) {
  UICanvas canvas(10, 10);
  auto mono = UICreateFontEx(12, false, L"DejaVu Sans Mono", false, false);
  const float w = canvas.MeasureCharWidths(L"x", mono.get())[0];
  const auto line = static_cast<int32_t>(canvas.GetGdiLineHeight(mono.get()));
  const std::wstring text = L"hello\nworld";
  const auto cw = static_cast<int32_t>(w);
  EXPECT_EQ(canvas.CharIndexAtPoint(text, 0, 0, 1000, 2 * cw + 1, 1, mono.get()), 2);
  EXPECT_EQ(canvas.CharIndexAtPoint(text, 0, 0, 1000, 2 * cw + cw - 1, 1, mono.get()), 3);
  EXPECT_EQ(canvas.CharIndexAtPoint(text, 0, 0, 1000, 1, line + 1, mono.get()), 6);
  const UIPoint caret = canvas.CaretPosAtIndex(text, 0, 0, 1000, 8, mono.get());
  EXPECT_EQ(caret.x, static_cast<int32_t>(2 * w));
  EXPECT_EQ(caret.y, 2 * line);
  EXPECT_EQ(canvas.TextExtent(text, 0, 0, 1000, mono.get()),
            (UIRect{0, 0, static_cast<int32_t>(5 * w), 2 * line}));
}

}  // namespace

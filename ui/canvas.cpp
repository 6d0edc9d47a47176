// UICanvas on a Cairo context over an ARGB32 image surface. The drawing library's
// transform stays the identity: the canvas adds its origin itself.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ui/canvas.h"

namespace {

// Draws shapes, images and clips into an off-screen bitmap and lays out text from given character
// widths. Geometry is first tested with Fits and LengthFits, then moved by the origin; shapes are
// built between BeginShape and EndShape, which bracket a saved Cairo state. SaveState,
// RestoreState and ResetStates keep m_states at the same depth as the states they save in Cairo.
// Hit testing, caret placement and text extents all start from LayoutLines, so they agree on where
// lines break.
constexpr double kPi = 3.14159265358979323846;

cairo_t* Cr(void* context) {
  return static_cast<cairo_t*>(context);
}

// Adds in 64 bits and clamps, so INT32_MAX + 1 stays INT32_MAX instead of overflowing.
int32_t SaturatedSum(int32_t a, int32_t b) {
  const int64_t sum = int64_t{a} + b;
  return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

// Takes straight alpha, as Cairo premultiplies by itself: 0x80FF0000 becomes red 1.0 with alpha
// 128 / 255.
void SetColour(cairo_t* cr, uint32_t colour) {
  cairo_set_source_rgba(cr, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                        (colour & 0xFF) / 255.0, (colour >> 24) / 255.0);
}

}  // namespace

UICanvas::UICanvas(int32_t width, int32_t height)
    : m_width(width > 0 ? width : 0), m_height(height > 0 ? height : 0) {
  m_bitmap = UIImage::Create(m_width, m_height);
  if (!m_bitmap) {
    // Beyond the size limits: an empty canvas on which every call draws nothing.
    m_width = m_height = 0;
    m_bitmap = UIImage::Create(0, 0);
  }
  cairo_t* cr = cairo_create(static_cast<cairo_surface_t*>(m_bitmap->NativeSurface()));
  // Matches the initial m_smoothing of None; a new Cairo context has its own default mode.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  m_context = cr;
}

UICanvas::~UICanvas() {
  Release();
}

std::unique_ptr<UIImage> UICanvas::DetachBitmap() {
  // Destroying the context first ends its hold on the surface before the caller receives the
  // bitmap.
  Release();
  std::unique_ptr<UIImage> bitmap = std::move(m_bitmap);
  m_width = m_height = 0;
  m_origin_x = m_origin_y = 0;
  // An empty bitmap with a fresh context keeps later drawing calls valid without null checks.
  m_bitmap = UIImage::Create(0, 0);
  m_context = cairo_create(static_cast<cairo_surface_t*>(m_bitmap->NativeSurface()));
  SetSmoothingMode(UISmoothingMode::None);
  return bitmap;
}

// Returns early when the context is already gone, so the destructor may follow an explicit call.
// No drawing is possible afterwards until DetachBitmap creates a new context.
void UICanvas::Release() {
  if (!m_context) return;
  ResetStates();
  cairo_destroy(Cr(m_context));
  m_context = nullptr;
}

void UICanvas::SetOrigin(int32_t x, int32_t y) {
  m_origin_x = x;
  m_origin_y = y;
}

void UICanvas::Translate(int32_t dx, int32_t dy) {
  SetOrigin(SaturatedSum(m_origin_x, dx), SaturatedSum(m_origin_y, dy));
}

// Takes 64-bit values so that the sums cannot overflow, and tests both the start and the far edge.
// With origin 0, x = 1048570 and w = 10 end at 1048580, past the limit of 1048576, and fail. Once
// it passes, callers can add the origin in 32 bits. Negative sizes within the limit pass.
bool UICanvas::Fits(int64_t x, int64_t y, int64_t w, int64_t h) const {
  auto within = [](int64_t v) { return v >= -kMaxCoordinate && v <= kMaxCoordinate; };
  return within(x + m_origin_x) && within(y + m_origin_y) && within(w) && within(h) &&
         within(x + m_origin_x + w) && within(y + m_origin_y + h);
}

// NaN, infinity and negative values fail, zero passes. Callers hand in the absolute value of a
// radius because a negative one is allowed and means square corners.
bool UICanvas::LengthFits(double length) {
  return std::isfinite(length) && length >= 0 && length <= static_cast<double>(kMaxCoordinate);
}

// Intersects the clip with an empty rectangle, so nothing is drawn until RestoreState or
// ResetStates brings back a wider clip.
void UICanvas::ClipNothing() {
  cairo_t* cr = Cr(m_context);
  cairo_new_path(cr);
  cairo_rectangle(cr, 0, 0, 0, 0);
  cairo_clip(cr);
}

void UICanvas::SetSmoothingMode(UISmoothingMode mode) {
  m_smoothing = mode;
  cairo_set_antialias(Cr(m_context),
                      mode == UISmoothingMode::AntiAlias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
}

void UICanvas::SaveState() {
  // Cairo saves its clip and antialias mode itself; the origin and m_smoothing are unknown to it
  // and are kept here.
  m_states.push_back(SavedState{m_origin_x, m_origin_y, m_smoothing});
  cairo_save(Cr(m_context));
}

void UICanvas::RestoreState() {
  // A surplus call must not reach cairo_restore: an unmatched restore puts the context into an
  // error state that disables all further drawing.
  if (m_states.empty()) return;
  const SavedState state = m_states.back();
  m_states.pop_back();
  m_origin_x = state.origin_x;
  m_origin_y = state.origin_y;
  m_smoothing = state.smoothing;
  cairo_restore(Cr(m_context));
}

void UICanvas::ResetStates() {
  // The oldest entry holds the mode that Cairo returns to once every state is restored, so
  // m_smoothing follows it. With no saved state the current mode stays.
  if (!m_states.empty()) m_smoothing = m_states.front().smoothing;
  for (size_t i = 0; i < m_states.size(); ++i) cairo_restore(Cr(m_context));
  m_states.clear();
  // Removes clips set outside any SaveState, which the restores above leave in place.
  cairo_reset_clip(Cr(m_context));
  m_origin_x = m_origin_y = 0;
}

void UICanvas::ClipRect(int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!Fits(x, y, w, h)) return ClipNothing();
  SetClipRect(x + m_origin_x, y + m_origin_y, w, h);
}

// Takes absolute coordinates and narrows the current clip rather than replacing it, as cairo_clip
// intersects.
void UICanvas::SetClipRect(int32_t x, int32_t y, int32_t w, int32_t h) {
  // Fits adds the origin again, so it is subtracted here: with origin 100, x = 40 is passed as -60
  // and tested as 40.
  if (!Fits(int64_t{x} - m_origin_x, int64_t{y} - m_origin_y, w, h)) return ClipNothing();
  cairo_t* cr = Cr(m_context);
  cairo_new_path(cr);
  // A negative size counts as zero and clips everything away; Cairo would otherwise extend the
  // rectangle to the other side.
  cairo_rectangle(cr, x, y, w > 0 ? w : 0, h > 0 ? h : 0);
  cairo_clip(cr);
}

void UICanvas::ClipRoundRect(float radius, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!Fits(x, y, w, h) || !LengthFits(std::fabs(radius))) return ClipNothing();
  if (radius <= 0) {
    ClipRect(x, y, w, h);
    return;
  }
  cairo_t* cr = Cr(m_context);
  cairo_new_path(cr);
  // Clip paths use pixel edges, without the half-pixel shift of BeginShape. Coordinates within the
  // limit convert to float exactly.
  RoundedPath(static_cast<float>(x + m_origin_x), static_cast<float>(y + m_origin_y), static_cast<float>(w),
              static_cast<float>(h), radius);
  cairo_clip(cr);
}

void UICanvas::Clear(uint32_t colour) {
  cairo_t* cr = Cr(m_context);
  cairo_save(cr);
  // SOURCE replaces pixels, alpha included, so a transparent colour erases; the default operator
  // would blend it and change nothing.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  SetColour(cr, colour);
  cairo_paint(cr);
  cairo_restore(cr);
}

void UICanvas::DrawImagePart(const UIImage* image, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx,
                             int32_t sy, int32_t sw, int32_t sh) {
  if (!image || dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  if (!Fits(dx, dy, dw, dh) || sw > image->Width() || sh > image->Height() ||
      std::abs(int64_t{sx}) > kMaxCoordinate || std::abs(int64_t{sy}) > kMaxCoordinate)
    return;
  cairo_t* cr = Cr(m_context);
  // Only the source rectangle is sampled: stretching never pulls in pixels from beyond it,
  // and its border pixels repeat at the edges instead of fading into transparency.
  cairo_surface_t* part = cairo_surface_create_for_rectangle(
      static_cast<cairo_surface_t*>(image->NativeSurface()), sx, sy, sw, sh);
  cairo_save(cr);
  cairo_new_path(cr);
  // The clip is set before the scaling, in canvas pixels. It also confines cairo_paint, which with
  // a padded source would otherwise cover the whole canvas.
  cairo_rectangle(cr, dx + m_origin_x, dy + m_origin_y, dw, dh);
  cairo_clip(cr);
  cairo_translate(cr, dx + m_origin_x, dy + m_origin_y);
  const bool scaled = dw != sw || dh != sh;
  // Scaling after the translation leaves the destination position unscaled; sw = 100 and dw = 200
  // give a factor of 2. The source is set afterwards so that it follows this transform.
  cairo_scale(cr, static_cast<double>(dw) / sw, static_cast<double>(dh) / sh);
  cairo_set_source_surface(cr, part, 0, 0);
  cairo_pattern_t* pattern = cairo_get_source(cr);
  // An unscaled copy takes pixels exactly; interpolation is only used when a size changes.
  cairo_pattern_set_filter(pattern, scaled ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(part);
}

void UICanvas::DrawImage(const UIImage* image, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!image) return;
  DrawImagePart(image, x, y, w, h, 0, 0, image->Width(), image->Height());
}

void UICanvas::DrawImageCentered(const UIImage* image, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!image) return;
  const int32_t iw = image->Width();
  const int32_t ih = image->Height();
  // Tested before the centring sums below. The image keeps its size, so a larger one hangs over
  // the rectangle; an odd remainder is truncated, so w = 10 and iw = 7 leave 1 pixel left and 2
  // right.
  if (!Fits(x, y, w, h)) return;
  DrawImagePart(image, x + (w - iw) / 2, y + (h - ih) / 2, iw, ih, 0, 0, iw, ih);
}

void UICanvas::BeginShape(uint32_t colour) {
  cairo_t* cr = Cr(m_context);
  cairo_save(cr);
  // The path is not part of a saved Cairo state, so leftovers must be dropped explicitly.
  cairo_new_path(cr);
  // Shape coordinates name pixel centres: pixel (i, j) is the square around (i, j).
  cairo_translate(cr, m_origin_x + 0.5, m_origin_y + 0.5);
  SetColour(cr, colour);
}

// Undoes the shift, colour and pen width set since BeginShape, or since the save in FillRect.
void UICanvas::EndShape() {
  cairo_restore(Cr(m_context));
}

// Appends a closed outline to the current path. The radius argument acts as a corner diameter:
// with x = 0, w = 20 and radius = 8 the right arcs are centred at 16 with radius 4 and touch 20.
void UICanvas::RoundedPath(float x, float y, float w, float h, float radius) {
  cairo_t* cr = Cr(m_context);
  if (radius <= 0) {
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + w, y);
    cairo_line_to(cr, x + w, y + h);
    cairo_line_to(cr, x, y + h);
    cairo_close_path(cr);
    return;
  }
  // Four quarter arcs, each in an r × r box: r is the corner's diameter.
  const double r = radius / 2.0;
  // Keeps Cairo from joining an earlier point to the first arc. The arcs run clockwise on screen,
  // and cairo_arc adds the straight sides between them.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + r, y + r, r, kPi, 1.5 * kPi);
  cairo_arc(cr, x + w - radius + r, y + r, r, 1.5 * kPi, 2 * kPi);
  cairo_arc(cr, x + w - radius + r, y + h - radius + r, r, 0, 0.5 * kPi);
  cairo_arc(cr, x + r, y + h - radius + r, r, 0.5 * kPi, kPi);
  cairo_close_path(cr);
}

void UICanvas::DrawLine(float pen_width, uint32_t colour, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (!LengthFits(pen_width) || !Fits(x1, y1, 0, 0) || !Fits(x2, y2, 0, 0)) return;
  BeginShape(colour);
  cairo_t* cr = Cr(m_context);
  cairo_set_line_width(cr, pen_width);
  cairo_move_to(cr, x1, y1);
  cairo_line_to(cr, x2, y2);
  cairo_stroke(cr);
  EndShape();
}

void UICanvas::FillRect(uint32_t colour, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!Fits(x, y, w, h)) return;
  if (m_smoothing == UISmoothingMode::AntiAlias) {
    BeginShape(colour);
    // Together with the shift in BeginShape the left edge lands on x + 1: x = 10 and w = 5 fill
    // from 11 to 15.
    cairo_rectangle(Cr(m_context), x + 0.5, y + 0.5, w - 1.0, h - 1.0);
  } else {
    // An aliased integer fill covers exactly the pixels x .. x + w - 1.
    cairo_t* cr = Cr(m_context);
    // Takes the place of BeginShape without its half-pixel shift; the shared EndShape below
    // restores it.
    cairo_save(cr);
    cairo_new_path(cr);
    SetColour(cr, colour);
    cairo_rectangle(cr, x + m_origin_x, y + m_origin_y, w, h);
  }
  cairo_fill(Cr(m_context));
  EndShape();
}

void UICanvas::DrawRect(float pen_width, uint32_t colour, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!LengthFits(pen_width) || !Fits(x, y, w, h)) return;
  BeginShape(colour);
  cairo_t* cr = Cr(m_context);
  cairo_set_line_width(cr, pen_width);
  // Insets the path by half the pen, the -0.5 cancelling the shift of BeginShape. With x = 10, w =
  // 20 and a pen of 2 the path runs from 11 to 29 and the stroke covers 10 to 30.
  cairo_rectangle(cr, x + pen_width / 2 - 0.5, y + pen_width / 2 - 0.5, w - pen_width, h - pen_width);
  cairo_stroke(cr);
  EndShape();
}

void UICanvas::FillRoundRect(float radius, uint32_t colour, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!LengthFits(std::fabs(radius)) || !Fits(x, y, w, h)) return;
  float fw = static_cast<float>(w) - 1;
  float fh = static_cast<float>(h) - 1;
  // With x = 10 and w = 20 the fill runs from 11 to 30, or to 29.5 when smoothed.
  if (m_smoothing == UISmoothingMode::AntiAlias) {
    fw -= 0.5f;
    fh -= 0.5f;
  }
  BeginShape(colour);
  RoundedPath(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, fw, fh, radius);
  cairo_fill(Cr(m_context));
  EndShape();
}

void UICanvas::DrawRoundRect(float pen_width, float radius, uint32_t colour, int32_t x, int32_t y, int32_t w,
                             int32_t h) {
  if (!LengthFits(pen_width) || !LengthFits(std::fabs(radius)) || !Fits(x, y, w, h)) return;
  BeginShape(colour);
  cairo_set_line_width(Cr(m_context), pen_width);
  // The path starts at a pixel centre whatever the pen: x = 10, w = 20 and a pen of 1 give 10.5 to
  // 29.5, stroked from 10 to 30.
  RoundedPath(static_cast<float>(x), static_cast<float>(y), w - pen_width, h - pen_width, radius);
  cairo_stroke(Cr(m_context));
  EndShape();
}

// Breaks between characters, not words, into adjoining half-open ranges. Five characters of width
// 10 with wrap_width 25 give 0-2, 2-4 and 4-5. The result holds at least one line, which callers
// rely on when they index the last one.
std::vector<UITextLine> UICanvas::LayoutLines(const std::wstring& text, const std::vector<float>& widths,
                                              float wrap_width) {
  std::vector<UITextLine> lines;
  const int32_t n = static_cast<int32_t>(text.size());
  auto width_of = [&widths](int32_t i) {
    return static_cast<size_t>(i) < widths.size() ? widths[static_cast<size_t>(i)] : 0.0f;
  };
  int32_t start = 0;
  float extent = 0;
  int32_t i = 0;
  while (i < n) {
    if (text[static_cast<size_t>(i)] == L'\n') {
      lines.push_back({start, i + 1, extent, 0});
      start = i + 1;
      extent = 0;
      // A final line feed opens an empty line, giving the caret a place after it.
      if (i + 1 == n) lines.push_back({n, n, 0, 0});
      ++i;
      continue;
    }
    // Requiring i > start puts at least one character on a line; a character wider than wrap_width
    // would otherwise loop forever.
    if (extent + width_of(i) > wrap_width && i > start) {
      lines.push_back({start, i, extent, 0});
      start = i;
      extent = 0;
      continue;  // the same character starts the new line
    }
    extent += width_of(i);
    ++i;
  }
  if (start < n) lines.push_back({start, n, extent, 0});
  if (lines.empty()) lines.push_back({0, 0, 0, 0});
  return lines;
}

int32_t UICanvas::CharIndexAtPoint(const std::wstring& text, const std::vector<float>& widths,
                                   int32_t line_height, int32_t x0, int32_t y0, int32_t wrap_width,
                                   int32_t px, int32_t py) {
  const auto lines = LayoutLines(text, widths, static_cast<float>(wrap_width));
  size_t k = 0;
  if (py - y0 > 0 && line_height > 0)
    k = std::min(static_cast<size_t>((py - y0) / line_height), lines.size() - 1);
  const UITextLine& line = lines[k];
  const float target = static_cast<float>(px - x0);
  float x = line.x_offset;
  int32_t i = line.first;
  while (i < line.end) {
    const float w = static_cast<size_t>(i) < widths.size() ? widths[static_cast<size_t>(i)] : 0.0f;
    // The middle of a character decides: with widths of 10, target 14 gives index 1 and 16 gives
    // 2. Stopping at a line feed keeps a point beyond the line's end on that line.
    if (target < x + w / 2 || text[static_cast<size_t>(i)] == L'\n') break;
    x += w;
    ++i;
  }
  return i;
}

UIPoint UICanvas::CaretPosAtIndex(const std::wstring& text, const std::vector<float>& widths,
                                  int32_t line_height, int32_t x0, int32_t y0, int32_t wrap_width,
                                  int32_t index) {
  const auto lines = LayoutLines(text, widths, static_cast<float>(wrap_width));
  // The last line is the fallback for an index equal to the text length, which no half-open range
  // contains. An index at a wrap belongs to the line that starts there.
  size_t k = lines.size() - 1;
  for (size_t j = 0; j < lines.size(); ++j) {
    if (lines[j].first <= index && index < lines[j].end) {
      k = j;
      break;
    }
  }
  const UITextLine& line = lines[k];
  float x = line.x_offset;
  for (int32_t i = line.first; i < std::min(index, line.end); ++i)
    x += static_cast<size_t>(i) < widths.size() ? widths[static_cast<size_t>(i)] : 0.0f;
  // The y value is the bottom of the line: y0 = 5 and line_height = 20 give 25 on the first line.
  return UIPoint{x0 + static_cast<int32_t>(x), y0 + static_cast<int32_t>(k + 1) * line_height};
}

UIRect UICanvas::TextExtent(const std::wstring& text, const std::vector<float>& widths, int32_t line_height,
                            int32_t x0, int32_t y0, int32_t wrap_width) {
  // Empty text still takes the height of one line.
  if (text.empty()) return UIRect{x0, y0, 0, line_height};
  const auto lines = LayoutLines(text, widths, static_cast<float>(wrap_width));
  float min_offset = 0;
  float max_width = 0;
  for (const auto& line : lines) {
    min_offset = std::min(min_offset, line.x_offset);
    max_width = std::max(max_width, line.width);
  }
  // Fractions of the width are cut off. The height includes the empty line after a final line
  // feed, so "ab\n" counts as two lines.
  return UIRect{x0 + static_cast<int32_t>(min_offset), y0, static_cast<int32_t>(max_width),
                static_cast<int32_t>(lines.size()) * line_height};
}

// The off-screen drawing surface of the toolkit: a 32-bit ARGB bitmap, an integer origin
// added to the destination of every relative drawing and clipping call, a stack of saved
// states, and the text services (measuring, single-line drawing, the line layout the edit
// controls use for hit testing and caret placement). Colours are straight ARGB values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/font.h"
#include "ui/image.h"
#include "ui/types.h"

enum class UISmoothingMode { None, AntiAlias };

// Flags of UICanvas::DrawText.
enum UITextFlags : uint32_t {
  kUITextCenter = 1,    // centred horizontally
  kUITextVCenter = 2,   // centred vertically
  kUITextRight = 4,     // aligned to the right side; wins over kUITextCenter
  kUITextEllipsis = 8,  // trimmed with an ellipsis character
};

struct UITextLine {
  int32_t first = 0;  // index of the first character
  int32_t end = 0;    // index after the last character (a line feed belongs to its line)
  float width = 0;
  float x_offset = 0;

  bool operator==(const UITextLine& o) const {
    return first == o.first && end == o.end && width == o.width && x_offset == o.x_offset;
  }
};

class UICanvas {
 public:
  // Limits of the drawing calls. A call with a position (after the origin), size, pen width
  // or radius beyond kMaxCoordinate pixels, or not a finite number, an image part larger
  // than its image, or a font size outside (0, kMaxFontPixels] draws and measures nothing
  // (a clip of that kind clips everything away): such values would leave the drawing
  // library's context or its shared font state unable to draw anything afterwards.
  static constexpr int64_t kMaxCoordinate = int64_t{1} << 20;
  static constexpr float kMaxFontPixels = 4096;

  UICanvas(int32_t width, int32_t height);
  ~UICanvas();
  UICanvas(const UICanvas&) = delete;
  UICanvas& operator=(const UICanvas&) = delete;

  int32_t Width() const { return m_width; }
  int32_t Height() const { return m_height; }
  const UIImage& Bitmap() const { return *m_bitmap; }
  // Straight ARGB value of one pixel of the bitmap (absolute coordinates).
  uint32_t GetPixel(int32_t x, int32_t y) const { return m_bitmap->GetPixel(x, y); }
  // Hands the bitmap over; the canvas is empty afterwards.
  std::unique_ptr<UIImage> DetachBitmap();
  int32_t origin_x() const { return m_origin_x; }
  int32_t origin_y() const { return m_origin_y; }
  void SetOrigin(int32_t x, int32_t y);
  // Moves the origin; a sum beyond the int32 range stops at its end.
  void Translate(int32_t dx, int32_t dy);
  UISmoothingMode GetSmoothingMode() const { return m_smoothing; }
  void SetSmoothingMode(UISmoothingMode mode);

  // State and clip. Relative rectangles are moved by the origin.
  void Release();
  void SaveState();
  void RestoreState();
  void ResetStates();
  void ClipRect(int32_t x, int32_t y, int32_t w, int32_t h);
  void ClipRoundRect(float radius, int32_t x, int32_t y, int32_t w, int32_t h);
  void SetClipRect(int32_t x, int32_t y, int32_t w, int32_t h);
  // Sets every pixel inside the clip to the colour.
  void Clear(uint32_t colour);

  // Images; a null image draws nothing.
  void DrawImagePart(const UIImage* image, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t sx,
                     int32_t sy, int32_t sw, int32_t sh);
  void DrawImage(const UIImage* image, int32_t x, int32_t y, int32_t w, int32_t h);
  void DrawImageCentered(const UIImage* image, int32_t x, int32_t y, int32_t w, int32_t h);

  // Shapes.
  void DrawLine(float pen_width, uint32_t colour, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void FillRect(uint32_t colour, int32_t x, int32_t y, int32_t w, int32_t h);
  void DrawRect(float pen_width, uint32_t colour, int32_t x, int32_t y, int32_t w, int32_t h);
  void FillRoundRect(float radius, uint32_t colour, int32_t x, int32_t y, int32_t w, int32_t h);
  void DrawRoundRect(float pen_width, float radius, uint32_t colour, int32_t x, int32_t y, int32_t w,
                     int32_t h);

  // Text. A null font means the default font for the call (UICreateFont(14) for the
  // typographic path, UICreateGdiFont() for the single-line path).
  void DrawText(const std::wstring& text, uint32_t colour, int32_t x, int32_t y, int32_t w, int32_t h,
                uint32_t flags, const UIFont* font);
  void DrawGdiText(const std::wstring& text, uint32_t text_colour, uint32_t back_colour, int32_t x, int32_t y,
                   int32_t w, int32_t h, const UIFont* font);
  UIRect MeasureText(const std::wstring& text, const UIFont* font);
  std::vector<float> MeasureCharWidths(const std::wstring& text, const UIFont* font);
  std::vector<float> MeasureCharWidthsGdip(const std::wstring& text, const UIFont* font);
  float GetLineHeight(const UIFont* font);
  float GetGdiLineHeight(const UIFont* font);

  // Line layout of the edit controls.
  static std::vector<UITextLine> LayoutLines(const std::wstring& text, const std::vector<float>& widths,
                                             float wrap_width);
  int32_t CharIndexAtPoint(const std::wstring& text, int32_t x0, int32_t y0, int32_t wrap_width, int32_t px,
                           int32_t py, const UIFont* font);
  UIPoint CaretPosAtIndex(const std::wstring& text, int32_t x0, int32_t y0, int32_t wrap_width, int32_t index,
                          const UIFont* font);
  UIRect TextExtent(const std::wstring& text, int32_t x0, int32_t y0, int32_t wrap_width, const UIFont* font);

  // The same three over given widths and line height.
  static int32_t CharIndexAtPoint(const std::wstring& text, const std::vector<float>& widths,
                                  int32_t line_height, int32_t x0, int32_t y0, int32_t wrap_width, int32_t px,
                                  int32_t py);
  static UIPoint CaretPosAtIndex(const std::wstring& text, const std::vector<float>& widths,
                                 int32_t line_height, int32_t x0, int32_t y0, int32_t wrap_width,
                                 int32_t index);
  static UIRect TextExtent(const std::wstring& text, const std::vector<float>& widths, int32_t line_height,
                           int32_t x0, int32_t y0, int32_t wrap_width);

 private:
  struct SavedState {
    int32_t origin_x;
    int32_t origin_y;
    UISmoothingMode smoothing;
  };

  // Sets the source colour and the shape transform (pixel centres on whole coordinates,
  // as the shape geometry assumes) inside a saved drawing-library state.
  // True when the rectangle, moved by the origin, and the lengths lie within the limits.
  bool Fits(int64_t x, int64_t y, int64_t w, int64_t h) const;
  static bool LengthFits(double length);
  void ClipNothing();
  void BeginShape(uint32_t colour);
  void EndShape();
  void RoundedPath(float x, float y, float w, float h, float radius);

  std::unique_ptr<UIImage> m_bitmap;
  void* m_context = nullptr;
  int32_t m_origin_x = 0;
  int32_t m_origin_y = 0;
  int32_t m_width;
  int32_t m_height;
  UISmoothingMode m_smoothing = UISmoothingMode::None;
  std::vector<SavedState> m_states;
};

// The soft drop shadow of a frame window: a band around the frame painted from a skin image by
// nine-slice scaling, with a fully transparent centre. The frame draws it in the margins of its
// own (per-pixel alpha) window, so frame and shadow move, show and stack as one; presses on the
// band reach the frame at the frame's own coordinates. Its root view is not a frame root, so
// views inside it get no frame services.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "ui/canvas.h"
#include "ui/image.h"
#include "ui/view.h"

class UIFrame;

// How the shadow's rectangle grows out of the frame's, and the width of the image's band.
constexpr int32_t kUIShadowGrowLeftTop = 9;
constexpr int32_t kUIShadowGrowRightBottom = 15;
constexpr int32_t kUIShadowBand = 15;

// One of the eight parts of the band: drawn from `source` of the image into `dest` of the
// shadow (corners unscaled, edges stretched).
struct UIShadowPart {
  UIRect dest;
  UIRect source;
};
// The eight parts for a shadow of width × height from an image of image_width × image_height,
// in drawing order: top-left, top, top-right, right, bottom-right, bottom, bottom-left, left.
std::array<UIShadowPart, 8> UIShadowParts(int32_t width, int32_t height, int32_t image_width,
                                          int32_t image_height);

class UIFrameShadow : public UIView {
 public:
  // The image is the skin picture "consoleskin/shadow.png".
  UIFrameShadow();
  ~UIFrameShadow() override;

  void Destroy() override;
  bool IsFrame() override { return false; }

  // Replaces the shadow image (null for none: the shadow is fully transparent).
  void SetImage(std::unique_ptr<UIImage> image);
  const UIImage* image() const { return m_image.get(); }
  void SetFrame(UIFrame* frame) { m_frame = frame; }
  UIFrame* frame() const { return m_frame; }

  // Clears the canvas to transparent and draws the band over the shadow's size.
  virtual void DrawShadow(UICanvas& canvas);
  // The shadow painted at width × height. The canvas is kept while the size stays the same and
  // replaced when it changes; null for an empty size.
  UICanvas* Render(int32_t width, int32_t height);
  UICanvas* canvas() const { return m_canvas.get(); }

  // A press or release on the band at a point of the shadow: the frame handles it at the same
  // place in its own coordinates.
  void OnShadowLButtonDown(int32_t x, int32_t y);
  void OnShadowLButtonUp(int32_t x, int32_t y);

 private:
  UIFrame* m_frame = nullptr;  // not counted: the frame owns the shadow
  std::unique_ptr<UIImage> m_image;
  std::unique_ptr<UICanvas> m_canvas;
};

/*
 * Paints a frame's shadow into a canvas of its own and passes presses on it to the frame. Render
 * sizes the view, then draws through DrawShadow only when a new canvas is made, so repeated calls
 * at one size cost no painting. DrawShadow takes its geometry from UIShadowParts, and the frame
 * later copies the canvas into its window.
 */
#include "ui/frame_shadow.h"

#include "ui/frame.h"
#include "ui/res_manager.h"

// At width 424 the top edge covers x 15 to 409, 394 wide; from an image 60 wide it stretches a
// source 30 wide. Sizes below 30 give negative edge lengths, which DrawShadow skips.
std::array<UIShadowPart, 8> UIShadowParts(int32_t w, int32_t h, int32_t iw, int32_t ih) {
  const int32_t b = kUIShadowBand;
  return {{
      {{0, 0, b, b}, {0, 0, b, b}},                            // top-left corner
      {{b, 0, w - 2 * b, b}, {b, 0, iw - 2 * b, b}},           // top edge
      {{w - b, 0, b, b}, {iw - b, 0, b, b}},                   // top-right corner
      {{w - b, b, b, h - 2 * b}, {iw - b, b, b, ih - 2 * b}},  // right edge
      {{w - b, h - b, b, b}, {iw - b, ih - b, b, b}},          // bottom-right corner
      {{b, h - b, w - 2 * b, b}, {b, ih - b, iw - 2 * b, b}},  // bottom edge
      {{0, h - b, b, b}, {0, ih - b, b, b}},                   // bottom-left corner
      {{0, b, b, h - 2 * b}, {0, b, b, ih - 2 * b}},           // left edge
  }};
}

UIFrameShadow::UIFrameShadow() : UIView(nullptr, 0) {
  m_image = UIResManager::Instance().LoadImage(L"consoleskin/shadow.png");
}

UIFrameShadow::~UIFrameShadow() = default;

void UIFrameShadow::Destroy() {
  UIView::Destroy();
  m_image.reset();
  m_canvas.reset();
}

void UIFrameShadow::SetImage(std::unique_ptr<UIImage> image) {
  m_image = std::move(image);
  if (m_canvas) {
    // An existing canvas is repainted in place, since Render would keep it unchanged at the same
    // size.
    m_canvas->ResetStates();
    DrawShadow(*m_canvas);
  }
}

void UIFrameShadow::DrawShadow(UICanvas& canvas) {
  canvas.Clear(0);
  if (!m_image) return;
  for (const UIShadowPart& part : UIShadowParts(width(), height(), m_image->Width(), m_image->Height())) {
    if (part.dest.width < 1 || part.dest.height < 1 || part.source.width < 1 || part.source.height < 1)
      continue;
    canvas.DrawImagePart(m_image.get(), part.dest.x, part.dest.y, part.dest.width, part.dest.height,
                         part.source.x, part.source.y, part.source.width, part.source.height);
  }
}

UICanvas* UIFrameShadow::Render(int32_t w, int32_t h) {
  if (w < 1 || h < 1) {
    m_canvas.reset();
    return nullptr;
  }
  // Must precede DrawShadow, which reads width() and height().
  SetRect(0, 0, w, h);
  if (m_canvas && (m_canvas->Width() != w || m_canvas->Height() != h)) m_canvas.reset();
  if (!m_canvas) {
    m_canvas = std::make_unique<UICanvas>(w, h);
    DrawShadow(*m_canvas);
  }
  return m_canvas.get();
}

void UIFrameShadow::OnShadowLButtonDown(int32_t x, int32_t y) {
  if (!m_frame) return;
  // Shadow point (4, 100) becomes (-5, 91) in the frame, which the border test reads as left.
  const UIPoint frame_point{x - kUIShadowGrowLeftTop, y - kUIShadowGrowLeftTop};
  const UIRect window = m_frame->GetWindowRect();
  m_frame->OnLButtonDownMsg(frame_point, UIPoint{window.x + frame_point.x, window.y + frame_point.y});
}

void UIFrameShadow::OnShadowLButtonUp(int32_t x, int32_t y) {
  if (!m_frame) return;
  m_frame->OnLButtonUpMsg(UIPoint{x - kUIShadowGrowLeftTop, y - kUIShadowGrowLeftTop});
}

// The frame's own hit testing: the borders and corners that resize it, the caption that drags it,
// the shadow band around it, and the view a point of it goes to.
#include "ui/frame.h"

#include <algorithm>

namespace {

constexpr int32_t kCorner = 12;
constexpr int32_t kEdge = 6;

}  // namespace

// The point need not lie inside the frame: negative or oversized coordinates still give a border
// code, which a press on the shadow depends on. In a 400 by 300 frame, (-5, 100) is left, (395,
// 100) is right and (394, 100) is client.
int32_t UIBorderHitCode(int32_t w, int32_t h, int32_t x, int32_t y) {
  // Corners go first; tested after the edges, (3, 3) would come out as left.
  if (x < kCorner && (y < kCorner || y > h - kCorner)) return y < kCorner ? kUIHitTopLeft : kUIHitBottomLeft;
  if (x > w - kCorner && (y < kCorner || y > h - kCorner))
    return y < kCorner ? kUIHitTopRight : kUIHitBottomRight;
  if (x < kEdge) return kUIHitLeft;
  if (x > w - kEdge) return kUIHitRight;
  if (y < kEdge) return kUIHitTop;
  if (y > h - kEdge) return kUIHitBottom;
  return kUIHitClient;
}

// Works from the rectangle at the press, not from the last step, so dragging back after hitting
// the minimum recovers the size exactly. With start x 100, width 400 and minimum 300, dragging the
// left edge by 150 gives width 250, clamped to 300 at x 200: the right edge stays at 500.
UIRect UIResizeRect(int32_t code, UIPoint press, const UIRect& start, UIPoint cursor, int32_t min_w,
                    int32_t min_h) {
  const int32_t dx = cursor.x - press.x;
  const int32_t dy = cursor.y - press.y;
  UIRect r = start;
  if (code == kUIHitLeft || code == kUIHitTopLeft || code == kUIHitBottomLeft) {
    r.width = start.width - dx;
    r.x = start.x + dx;
    if (r.width < min_w) {
      r.width = min_w;
      r.x = start.x + start.width - min_w;
    }
  }
  if (code == kUIHitRight || code == kUIHitTopRight || code == kUIHitBottomRight) {
    r.x = start.x;
    r.width = std::max(start.width + dx, min_w);
  }
  if (code == kUIHitTop || code == kUIHitTopLeft || code == kUIHitTopRight) {
    r.height = start.height - dy;
    r.y = start.y + dy;
    if (r.height < min_h) {
      r.height = min_h;
      r.y = start.y + start.height - min_h;
    }
  }
  if (code == kUIHitBottom || code == kUIHitBottomLeft || code == kUIHitBottomRight) {
    r.y = start.y;
    r.height = std::max(start.height + dy, min_h);
  }
  return r;
}

UICursor UIBorderCursor(int32_t code) {
  switch (code) {
    case kUIHitLeft:
    case kUIHitRight:
      return UICursor::SizeWE;
    case kUIHitTop:
    case kUIHitBottom:
      return UICursor::SizeNS;
    case kUIHitTopLeft:
    case kUIHitBottomRight:
      return UICursor::SizeNWSE;
    case kUIHitTopRight:
    case kUIHitBottomLeft:
      return UICursor::SizeNESW;
    default:
      return UICursor::Arrow;
  }
}

UIRect UIShadowRect(const UIRect& r) {
  return UIRect{r.x - kUIShadowGrowLeftTop, r.y - kUIShadowGrowLeftTop,
                r.width + kUIShadowGrowLeftTop + kUIShadowGrowRightBottom,
                r.height + kUIShadowGrowLeftTop + kUIShadowGrowRightBottom};
}

void UIFrame::GetShadowRect(UIRect& rect) {
  rect = UIShadowRect(rect);
}

int32_t UIFrame::HitTestBorder(int32_t x, int32_t y) {
  if (!m_resizable) return kUIHitClient;
  return UIBorderHitCode(width(), height(), x, y);
}

// A border hit sets the resize cursor but reports client, so that a press goes on to
// OnLButtonDownMsg, which tests the border again and starts the resize. m_border_cursor tells
// OnMouseMoveMsg not to let a view replace that cursor.
int32_t UIFrame::OnNcHitTest(int32_t screen_x, int32_t screen_y) {
  const UIRect window = GetWindowRect();
  const int32_t x = screen_x - window.x;
  const int32_t y = screen_y - window.y;
  m_border_cursor = false;
  if (m_resizable) {
    const int32_t code = HitTestBorder(x, y);
    if (code != kUIHitClient) {
      SetCursor(UIBorderCursor(code));
      m_border_cursor = true;
      return kUIHitClient;
    }
  }
  UIRef<UIView> hit = HitTest(x, y);
  if (hit && !hit->IsDragArea(x, y)) return kUIHitClient;
  // OnMouseMoveMsg stops at the caption, so the hovered view has to be told of the leave here.
  OnWindowMouseLeave();
  return kUIHitCaption;
}

UIPoint UIFrame::ToView(UIPoint client, UIView* view) const {
  const UIRect r = view->GetFrameRect();
  return UIPoint{client.x - r.x, client.y - r.y};
}

UIRef<UIView> UIFrame::TargetAt(UIPoint p) {
  UIRef<UIView> hit = HitTest(p.x, p.y);
  return hit ? UIView::DeliveryTarget(hit.get()) : UIRef<UIView>();
}

// A zero left margin stands for no shadow. With margins 9, 9, 15, 15 around a 400 by 300 frame,
// (-5, 50) and (410, 50) are in the band and (-10, 50) is not.
bool UIFrame::InShadowBand(UIPoint p) const {
  if (m_margins[0] == 0) return false;
  const bool in_frame = p.x >= 0 && p.y >= 0 && p.x < width() && p.y < height();
  const bool in_window = p.x >= -m_margins[0] && p.y >= -m_margins[1] && p.x < width() + m_margins[2] &&
                         p.y < height() + m_margins[3];
  return in_window && !in_frame;
}

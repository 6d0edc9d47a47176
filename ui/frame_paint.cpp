// Painting: the paint traversal, the dirty rectangle, and the frame's repaint, expose and resize.
#include "ui/frame.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/message_layer.h"
#include "platform/window.h"

namespace pf = tovik::platform;

namespace {

bool Intersects(const UIRect& a, const UIRect& b) {
  return a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0 && a.x < b.x + b.width &&
         b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

UIRect Intersection(const UIRect& a, const UIRect& b) {
  const int32_t left = std::max(a.x, b.x);
  const int32_t top = std::max(a.y, b.y);
  const int32_t right = std::min(a.x + a.width, b.x + b.width);
  const int32_t bottom = std::min(a.y + a.height, b.y + b.height);
  if (right <= left || bottom <= top) return UIRect{};
  return UIRect{left, top, right - left, bottom - top};
}

UIRect Union(const UIRect& a, const UIRect& b) {
  const int32_t left = std::min(a.x, b.x);
  const int32_t top = std::min(a.y, b.y);
  const int32_t right = std::max(a.x + a.width, b.x + b.width);
  const int32_t bottom = std::max(a.y + a.height, b.y + b.height);
  return UIRect{left, top, right - left, bottom - top};
}

bool IsEmpty(const UIRect& r) {
  return r.width < 1 || r.height < 1;
}

void PaintTree(UIView* view, UICanvas& canvas, const UIRect& dirty, int32_t fx, int32_t fy) {
  if (!view->visible() || view->width() < 1 || view->height() < 1) return;
  const bool touches = Intersects(UIRect{fx, fy, view->width(), view->height()}, dirty);
  // A clipping view paints nothing outside itself, and neither do its children.
  if (!touches && view->clip()) return;
  if (view->clip()) canvas.ClipRect(0, 0, view->width(), view->height());
  if (touches) view->PaintBackground(canvas);
  canvas.SaveState();
  if (touches) view->Paint(canvas);
  // A copy: painting must not be disturbed by a view that changes the tree.
  const std::vector<UIRef<UIView>> children = view->children();
  for (const auto& child : children) {
    // Children that cannot paint into the dirty rectangle cost no canvas state: a leaf, or a
    // view that clips to itself, lying outside it.
    if (!child->visible() || child->width() < 1 || child->height() < 1) continue;
    if ((child->children().empty() || child->clip()) &&
        !Intersects(UIRect{fx + child->x(), fy + child->y(), child->width(), child->height()}, dirty))
      continue;
    canvas.SaveState();
    canvas.Translate(child->x(), child->y());
    PaintTree(child.get(), canvas, dirty, fx + child->x(), fy + child->y());
    canvas.RestoreState();
  }
  if (touches) view->PaintOverlay(canvas);
  canvas.RestoreState();
}

}  // namespace

void UIPaintViewTree(UIView* view, UICanvas& canvas, const UIRect& dirty) {
  if (!view || IsEmpty(dirty)) return;
  canvas.SaveState();
  canvas.SetClipRect(dirty.x, dirty.y, dirty.width, dirty.height);
  PaintTree(view, canvas, dirty, canvas.origin_x(), canvas.origin_y());
  canvas.RestoreState();
}

bool UIRepaintState::AddView(const UIRect& r) {
  const bool post = !m_message_pending;
  m_message_pending = true;
  if (empty())
    m_dirty = r;
  else if (!IsEmpty(r))
    m_dirty = Union(m_dirty, r);
  return post;
}

bool UIRepaintState::AddAll(const UIRect& client) {
  const bool post = !m_message_pending;
  m_message_pending = true;
  m_dirty = empty() ? client : Union(m_dirty, client);
  return post;
}

UIRect UIRepaintState::Take(const UIRect& client) {
  const UIRect area = Intersection(empty() ? client : m_dirty, client);
  m_dirty = UIRect{};
  m_message_pending = false;
  return area;
}

// ---- painting -------------------------------------------------------------------------

void UIFrame::Render(UIView* /*view*/) {
  UIRef<UIFrame> keep(this);
  const UIRect area = PaintDirty();
  if (m_window && !IsEmpty(area))
    pf::invalidate(m_window,
                   pf::rect_t{area.x + m_margins[0], area.y + m_margins[1], area.width, area.height});
  ApplyOutline();
}

void UIFrame::ApplyOutline() {
  if (!m_outline_pending || !m_window || !m_canvas) return;
  m_outline_pending = false;
  pf::set_outline(m_window, pf::input_shape_t::opaque_pixels, m_canvas->Bitmap().NativeSurface());
}

UIRect UIFrame::PaintDirty() {
  if (!m_canvas || !m_window) return UIRect{};
  const UIRect client = GetClientRect();
  if (m_canvas->Width() != client.width || m_canvas->Height() != client.height)
    m_canvas = std::make_unique<UICanvas>(client.width, client.height);
  // Whatever was asked for before this point is painted now; views invalidated while painting
  // start a new dirty rectangle and a new repaint message.
  const UIRect area = m_repaint.Take(client);
  if (IsEmpty(area)) return area;
  m_canvas->ResetStates();
  if (m_layered) {
    m_canvas->SaveState();
    m_canvas->SetClipRect(area.x, area.y, area.width, area.height);
    m_canvas->Clear(0);
    m_canvas->RestoreState();
  }
  UIPaintViewTree(this, *m_canvas, area);
  m_canvas->ResetStates();
  // Without a compositing manager the transparent parts of a layered frame would show black:
  // the window's outline follows its pixels instead (changed outside the window's drawing).
  if (m_layered && !m_composited) m_outline_pending = true;
  return area;
}

void UIFrame::OnPaintWindow(void* native) {
  auto& paint = *static_cast<pf::paint_t*>(native);
  UIRef<UIFrame> keep(this);
  // An expose that comes before the repaint message: paint first (the window is being drawn
  // now, so nothing more needs to be asked of it).
  if (!m_repaint.empty()) PaintDirty();
  if (m_outline_pending) pf::post(m_window, kUIRepaintMessage, 0, 0);
  if (m_margins[0] > 0 && m_shadow && m_shadow->canvas())
    paint.blit(m_shadow->canvas()->Bitmap().NativeSurface(), 0, 0);
  if (m_canvas) paint.blit(m_canvas->Bitmap().NativeSurface(), m_margins[0], m_margins[1]);
}

void UIFrame::OnWindowSized() {
  const pf::rect_t window = pf::window_rect(m_window);
  const int32_t w = std::max(window.width - m_margins[0] - m_margins[2], 1);
  const int32_t h = std::max(window.height - m_margins[1] - m_margins[3], 1);
  SetRect(0, 0, w, h);
  if (!m_canvas || m_canvas->Width() != w || m_canvas->Height() != h)
    m_canvas = std::make_unique<UICanvas>(w, h);
  m_repaint.AddAll(GetClientRect());
  Relayout();
  UpdateShadow();
  Render(nullptr);
  OnWindowPosChanged();
}

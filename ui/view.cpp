/*
 * Keeps the tree of views and connects each view to the frame at its root. Parents and children
 * hold counted references to each other, so a view in a tree lives until Destroy or
 * RemoveFromParent breaks the links. Positions are relative to the parent: layout runs from
 * parents down to children, while frame coordinates are summed on the way up. Timers, focus,
 * cursor and repainting go through FindFrameInterface and have no effect while the root is no
 * frame.
 */
#include "ui/view.h"

#include <algorithm>
#include <memory>

#include "ui/canvas.h"
#include "ui/image.h"

UIView::UIView(UIView* parent, int32_t id, int32_t x, int32_t y, int32_t width, int32_t height)
    : m_x(x), m_y(y), m_width(width), m_height(height), m_id(id), m_parent(parent) {
  // The parent's list takes the first reference to the new view, so a view with a parent must be
  // created with new and is not deleted by its creator.
  if (parent) parent->m_children.emplace_back(this);
}

UIView::UIView(UIView* parent, int32_t id) : UIView(parent, id, 0, 0, 0, 0) {}

UIView::~UIView() = default;

UIFrameInterface* UIView::FindFrameInterface() {
  UIView* root = this;
  while (root->m_parent) root = root->m_parent.get();
  return root->IsFrame() ? root->GetFrameInterface() : nullptr;
}

// Tears down the subtree, children first. A second call finds no children and no parent, which
// matters because the last Release calls Destroy again.
void UIView::Destroy() {
  // Done while the parent links still lead to the frame; after RemoveFromParent it could no longer
  // be found.
  if (UIFrameInterface* frame = FindFrameInterface()) frame->KillTimers(this);
  // The list is taken over first, so a child's own RemoveFromParent finds nothing to
  // remove and the walk is not disturbed by the list changing under it.
  std::vector<UIRef<UIView>> children;
  children.swap(m_children);
  for (auto& child : children) child->Destroy();
  children.clear();
  RemoveFromParent();
}

void UIView::RemoveFromParent() {
  // Taking the parent first makes a nested or repeated call return at once. The local reference
  // also keeps the parent alive while its list is edited.
  UIRef<UIView> parent = std::move(m_parent);
  if (!parent) return;
  // The list entry may be the last reference to this view: it is taken out of the list
  // and dropped last, when nothing of this object is touched any more.
  UIRef<UIView> entry;
  auto& siblings = parent->m_children;
  auto it = std::find(siblings.begin(), siblings.end(), this);
  if (it != siblings.end()) {
    entry = std::move(*it);
    siblings.erase(it);
  }
}

void UIView::SetVisible(bool visible) {
  if (m_visible == visible) return;
  m_visible = visible;
  // The parent is repainted because it has to fill the area a hidden view leaves; a root has only
  // itself to repaint.
  if (m_parent)
    m_parent->Invalidate();
  else
    Invalidate();
}

void UIView::Hide() {
  if (!m_visible) return;
  m_visible = false;
  if (m_parent)
    m_parent->Invalidate();
  else
    Invalidate();
}

void UIView::SetEnabled(bool enabled) {
  if (m_enabled == enabled) return;
  m_enabled = enabled;
  Invalidate();
}

bool UIView::SetTimer(uint32_t timer_id, uint32_t interval_ms) {
  UIFrameInterface* frame = FindFrameInterface();
  return frame && frame->SetTimer(this, timer_id, interval_ms);
}

bool UIView::KillTimer(uint32_t timer_id) {
  UIFrameInterface* frame = FindFrameInterface();
  return frame && frame->KillTimer(timer_id);
}

void UIView::SetFocus() {
  if (UIFrameInterface* frame = FindFrameInterface()) frame->SetFocusView(this);
}

UIWindowHandle UIView::GetHwnd() {
  UIFrameInterface* frame = FindFrameInterface();
  return frame ? frame->GetHwnd() : 0;
}

// A negative anchor is unset. The layout is applied at once, so the parent's size should already
// be valid.
void UIView::SetAnchors(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t width,
                        int32_t height) {
  m_anchors[0] = left;
  m_anchors[1] = top;
  m_anchors[2] = right;
  m_anchors[3] = bottom;
  m_anchors[4] = width;
  m_anchors[5] = height;
  Relayout();
}

namespace {

// One axis of the anchor layout: `near`/`far` are the left/right (or top/bottom) anchors,
// `size` the width (height) anchor, all negative when unset.
void AnchorAxis(int32_t parent_size, int32_t near, int32_t far, int32_t size, int32_t& pos, int32_t& extent) {
  // With a parent size of 200, near 10 and far 20 give position 10 and extent 170. Far 20 alone
  // with an extent of 50 gives position 130: the view keeps its size and follows the far edge.
  int32_t lo;
  int32_t hi;
  if (near >= 0 && far >= 0) {
    lo = near;
    hi = parent_size - far;
  } else if (near >= 0) {
    lo = near;
    hi = near + extent;
  } else if (far >= 0) {
    hi = parent_size - far;
    lo = hi - extent;
  } else {
    lo = pos;
    hi = pos + extent;
  }
  pos = lo;
  // A set size anchor overrides the extent the edges gave, but leaves the position as computed.
  extent = size >= 0 ? size : hi - lo;
}

}  // namespace

void UIView::Relayout() {
  // A root has nothing to anchor to and keeps its rectangle. This view is placed before its
  // children, which measure against its new size.
  if (m_parent) {
    AnchorAxis(m_parent->m_width, m_anchors[0], m_anchors[2], m_anchors[4], m_x, m_width);
    AnchorAxis(m_parent->m_height, m_anchors[1], m_anchors[3], m_anchors[5], m_y, m_height);
  }
  // A copy: a child's Relayout may be overridden by code that changes the tree.
  auto children = m_children;
  for (auto& child : children) child->Relayout();
}

void UIView::OnWindowPosChanged() {
  auto children = m_children;
  for (auto& child : children) child->OnWindowPosChanged();
}

void UIView::OnSetCursor(int32_t /*x*/, int32_t /*y*/) {
  if (UIFrameInterface* frame = FindFrameInterface()) frame->SetCursor(UICursor::Arrow);
}

void UIView::Invalidate() {
  if (UIFrameInterface* frame = FindFrameInterface()) frame->InvalidateView(this);
}

void UIView::InvalidateFrame() {
  if (UIFrameInterface* frame = FindFrameInterface()) frame->InvalidateAll();
}

void UIView::SetImePosition(int32_t x, int32_t y) {
  UIFrameInterface* frame = FindFrameInterface();
  // Without a window there is no place for the input method's composition; otherwise the point is
  // moved from view to frame coordinates.
  if (!frame || !frame->GetHwnd()) return;
  UIRect rect = GetFrameRect();
  frame->SetCompositionPoint(UIPoint{rect.x + x, rect.y + y});
}

// Finds the part of the frame's background image that lies behind this view when the image is
// stretched over the client area. With a client width of 400 and an image width of 800, a view at
// x = 100 that is 50 wide gets source x = 200 and width 100. On false, source is unchanged and
// image may still have been set, so callers must check the result.
bool UIView::FrameBackgroundSource(UIImage*& image, UIRect& source) {
  UIFrameInterface* frame = FindFrameInterface();
  if (!frame) return false;
  image = frame->GetBackgroundImage();
  if (!image) return false;
  UIRect client = frame->GetClientRect();
  if (client.width <= 0 || client.height <= 0) return false;
  UIRect rect = GetFrameRect();
  const float cw = static_cast<float>(client.width);
  const float ch = static_cast<float>(client.height);
  const int32_t iw = image->Width();
  const int32_t ih = image->Height();
  source.x = static_cast<int32_t>(iw * (static_cast<float>(rect.x) / cw));
  source.y = static_cast<int32_t>(ih * (static_cast<float>(rect.y) / ch));
  source.width = static_cast<int32_t>(iw * (static_cast<float>(rect.width) / cw));
  source.height = static_cast<int32_t>(ih * (static_cast<float>(rect.height) / ch));
  return true;
}

void UIView::PaintFrameBackground(UICanvas& canvas) {
  UIImage* image = nullptr;
  UIRect src;
  if (!FrameBackgroundSource(image, src)) return;
  // Saved and restored so the smoothing mode does not leak into the caller's later drawing.
  canvas.SaveState();
  canvas.SetSmoothingMode(UISmoothingMode::AntiAlias);
  canvas.DrawImagePart(image, 0, 0, m_width, m_height, src.x, src.y, src.width, src.height);
  canvas.RestoreState();
}

void UIView::PaintFrameBackgroundRect(UICanvas& canvas, int32_t x, int32_t y, int32_t width, int32_t height) {
  UIImage* image = nullptr;
  UIRect src;
  if (!FrameBackgroundSource(image, src) || m_width < 1 || m_height < 1) return;
  // The whole view's background is scaled first and the wanted part copied from it one to one, so
  // the part is cut from the same scaled picture as the rest of the view.
  UICanvas scratch(m_width, m_height);
  scratch.DrawImagePart(image, 0, 0, m_width, m_height, src.x, src.y, src.width, src.height);
  canvas.SaveState();
  canvas.SetSmoothingMode(UISmoothingMode::AntiAlias);
  canvas.DrawImagePart(&scratch.Bitmap(), x, y, width, height, x, y, width, height);
  canvas.RestoreState();
}

// Sets the rectangle without consulting this view's own anchors, and lays out the children again
// only if something changed. It neither repaints nor calls OnWindowPosChanged; that is left to the
// caller.
void UIView::SetRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (m_x == x && m_y == y && m_width == width && m_height == height) return;
  m_x = x;
  m_y = y;
  m_width = width;
  m_height = height;
  auto children = m_children;
  for (auto& child : children) child->Relayout();
}

// Adds up the offsets of all ancestors, the root's included: a view at x = 5 in a parent at 20
// under a root at 0 gives 25.
UIRect UIView::GetFrameRect() const {
  UIRect rect{m_x, m_y, m_width, m_height};
  for (const UIView* v = m_parent.get(); v; v = v->m_parent.get()) {
    rect.x += v->m_x;
    rect.y += v->m_y;
  }
  return rect;
}

UIRect UIView::GetScreenRect() {
  UIRect rect = GetFrameRect();
  // Without a frame the result stays in the coordinates of the tree's root.
  if (UIFrameInterface* frame = FindFrameInterface()) {
    UIRect window = frame->GetWindowRect();
    rect.x += window.x;
    rect.y += window.y;
  }
  return rect;
}

UIFrame* UIView::FindFrameWnd() {
  UIView* root = this;
  while (root->m_parent) root = root->m_parent.get();
  return root->GetFrameWnd();
}

// Takes a point relative to this view and returns the deepest enabled view there, or an empty
// reference.
UIRef<UIView> UIView::HitTest(int32_t x, int32_t y) {
  if (!m_visible || x < 0 || x >= m_width || y < 0 || y >= m_height) return {};
  // Backwards, so that of overlapping siblings the one added last wins.
  for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
    UIView* child = it->get();
    if (UIRef<UIView> hit = child->HitTest(x - child->m_x, y - child->m_y)) return hit;
  }
  // Checked after the children: a disabled view can still yield an enabled child, and where it has
  // none the search goes on with the siblings before it and then the parent.
  return m_enabled ? UIRef<UIView>(this) : UIRef<UIView>();
}

bool UIView::IsTreeEnabled() const {
  for (const UIView* v = this; v; v = v->m_parent.get())
    if (!v->m_enabled) return false;
  return true;
}

bool UIView::IsTreeActive() const {
  for (const UIView* v = this; v; v = v->m_parent.get())
    if (!v->m_enabled || !v->m_visible) return false;
  return true;
}

void UIView::NotifyFrameCreated() {
  // A copy of each list: a view's OnFrameCreated may add or remove views.
  auto children = m_children;
  for (auto& child : children) {
    // A view hears of the frame before its own children do, so children it adds in OnFrameCreated
    // are in the list copied by the next call.
    child->OnFrameCreated();
    child->NotifyFrameCreated();
  }
}

// Climbs from the hit view to the nearest one that is enabled and visible along with all its
// ancestors. If a panel is disabled, a hit on its enabled button goes to the panel's parent; a
// disabled or hidden root leaves no target.
UIRef<UIView> UIView::DeliveryTarget(UIView* hit) {
  for (UIView* v = hit; v; v = v->m_parent.get())
    if (v->IsTreeActive()) return UIRef<UIView>(v);
  return {};
}

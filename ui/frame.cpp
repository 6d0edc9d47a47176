#include "ui/frame.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/message_layer.h"
#include "platform/window.h"
#include "ui/controls/keys.h"
#include "ui/text_util.h"

namespace pf = tovik::platform;

namespace {

constexpr int32_t kCorner = 12;
constexpr int32_t kEdge = 6;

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

uint32_t ToolkitModifiers(unsigned state) {
  return ((state & pf::mod_shift) ? kUIModShift : 0u) | ((state & pf::mod_control) ? kUIModControl : 0u);
}

// The modifiers the controls read (UIKeyModifiers) while one key or character is delivered.
class KeyModifierScope {
 public:
  explicit KeyModifierScope(uint32_t modifiers) { UISetKeyModifiers(modifiers); }
  ~KeyModifierScope() { UISetKeyModifiers(0); }
  KeyModifierScope(const KeyModifierScope&) = delete;
  KeyModifierScope& operator=(const KeyModifierScope&) = delete;
};

pf::cursor_t NativeCursor(UICursor cursor) {
  switch (cursor) {
    case UICursor::Arrow:
      return pf::cursor_t::arrow;
    case UICursor::IBeam:
      return pf::cursor_t::ibeam;
    case UICursor::Hand:
      return pf::cursor_t::hand;
    case UICursor::SizeWE:
      return pf::cursor_t::size_we;
    case UICursor::SizeNS:
      return pf::cursor_t::size_ns;
    case UICursor::SizeNWSE:
      return pf::cursor_t::size_nwse;
    case UICursor::SizeNESW:
      return pf::cursor_t::size_nesw;
  }
  return pf::cursor_t::arrow;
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

int32_t UIBorderHitCode(int32_t w, int32_t h, int32_t x, int32_t y) {
  if (x < kCorner && (y < kCorner || y > h - kCorner)) return y < kCorner ? kUIHitTopLeft : kUIHitBottomLeft;
  if (x > w - kCorner && (y < kCorner || y > h - kCorner))
    return y < kCorner ? kUIHitTopRight : kUIHitBottomRight;
  if (x < kEdge) return kUIHitLeft;
  if (x > w - kEdge) return kUIHitRight;
  if (y < kEdge) return kUIHitTop;
  if (y > h - kEdge) return kUIHitBottom;
  return kUIHitClient;
}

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

// ---- construction and windows ---------------------------------------------------------

UIFrame::UIFrame() : UIView(nullptr, 0) {
  AddRef();  // the frame's own reference, dropped when its window is gone
}

UIFrame::~UIFrame() = default;

bool UIFrame::Create(int32_t x, int32_t y, int32_t w, int32_t h, const wchar_t* caption,
                     std::unique_ptr<UIImage> shadow_image) {
  UIFrameStyle style;
  style.kind = UIWindowKind::TopLevel;
  style.topmost = true;
  if (!CreateWindow(style, UIRect{x, y, w, h}, caption, true)) return false;
  if (shadow_image && m_shadow) {
    m_shadow->SetImage(std::move(shadow_image));
    UpdateShadow();
  }
  return true;
}

bool UIFrame::CreateEx(const UIFrameStyle& style, int32_t x, int32_t y, int32_t w, int32_t h,
                       const wchar_t* caption) {
  return CreateWindow(style, UIRect{x, y, w, h}, caption, false);
}

bool UIFrame::CreateWindow(const UIFrameStyle& style, const UIRect& rect, const wchar_t* caption,
                           bool with_shadow) {
  if (m_window) return false;
  // Per-pixel alpha (layered frames, the shadow) needs a compositing manager; without one
  // the frame is an opaque window without a shadow.
  const bool composited = pf::screen_composited();
  m_composited = composited;
  if (with_shadow && composited)
    m_margins = {kUIShadowGrowLeftTop, kUIShadowGrowLeftTop, kUIShadowGrowRightBottom,
                 kUIShadowGrowRightBottom};
  else
    m_margins = {0, 0, 0, 0};
  pf::window_options_t options;
  options.kind = style.kind == UIWindowKind::Popup ? pf::window_kind_t::popup : pf::window_kind_t::top_level;
  options.rect =
      pf::rect_t{rect.x - m_margins[0], rect.y - m_margins[1], rect.width + m_margins[0] + m_margins[2],
                 rect.height + m_margins[1] + m_margins[3]};
  options.title = caption ? UIWideToUtf8(caption) : std::string("Main");
  options.transparent = composited;
  options.takes_focus = style.takes_focus;
  options.topmost = style.topmost;
  options.skip_taskbar = style.tool_window;
  options.owner = style.owner;
  options.modal = style.modal;
  options.paint = [this](pf::paint_t& paint) { OnPaintWindow(&paint); };
  m_layered = style.layered;
  m_takes_focus = style.takes_focus;
  const pf::window_id_t id =
      pf::create_window(options, [this](unsigned message, pf::wparam_t wparam, pf::lparam_t lparam) {
        UIRef<UIFrame> keep(this);  // a handler may close the frame; it goes after the handler
        return static_cast<pf::result_t>(WindowProc(message, wparam, lparam));
      });
  if (!id) {
    m_margins = {0, 0, 0, 0};
    return false;
  }
  m_window = id;
  SetRect(0, 0, std::max(rect.width, 1), std::max(rect.height, 1));
  m_canvas = std::make_unique<UICanvas>(width(), height());
  if (with_shadow) {
    CreateShadow();
    m_shadow->SetFrame(this);
    if (m_margins[0] > 0)
      pf::set_shadow_margins(m_window, m_margins[0], m_margins[1], m_margins[2], m_margins[3]);
    UpdateShadow();
  }
  if (style.click_through) pf::set_input_shape(m_window, pf::input_shape_t::none);
  if (m_resizable) SetResizable(true);
  if (m_repaint.AddAll(GetClientRect())) pf::post(m_window, kUIRepaintMessage, 0, 0);
  pf::post(m_window, kUIFrameCreatedMessage, 0, 0);
  return true;
}

UIRef<UIFrameShadow> UIFrame::CreateShadow() {
  UIRef<UIFrameShadow> shadow(new UIFrameShadow());
  if (m_shadow) m_shadow->Destroy();
  m_shadow = shadow;
  return shadow;
}

void UIFrame::UpdateShadow() {
  if (!m_window || !m_shadow || m_margins[0] == 0) return;
  const int32_t w = width() + m_margins[0] + m_margins[2];
  const int32_t h = height() + m_margins[1] + m_margins[3];
  UICanvas* band = m_shadow->Render(w, h);
  if (!band) return;
  // Input: the frame and the visible part of the band; the transparent rest of the margins lets
  // clicks through to the windows below.
  UICanvas mask(w, h);
  mask.DrawImage(&band->Bitmap(), 0, 0, w, h);
  mask.FillRect(0xFF000000, m_margins[0], m_margins[1], width(), height());
  pf::set_input_shape(m_window, pf::input_shape_t::opaque_pixels, mask.Bitmap().NativeSurface());
  pf::invalidate(m_window);
}

void UIFrame::RunModal() {
  if (!m_window) return;
  UIRef<UIFrame> keep(this);
  Show();
  pf::run_modal(m_window);
}

void UIFrame::Show() {
  if (m_window) pf::show_window(m_window, m_takes_focus ? pf::show_t::show : pf::show_t::show_inactive);
}

void UIFrame::ShowNoActivate() {
  if (m_window) pf::show_window(m_window, pf::show_t::show_inactive);
}

void UIFrame::HideWindow() {
  if (m_window) pf::show_window(m_window, pf::show_t::hide);
}

bool UIFrame::IsWindowVisible() {
  return m_window && pf::is_visible(m_window);
}

void UIFrame::MoveWindow(const UIRect& r) {
  if (!m_window) return;
  pf::move_window(m_window,
                  pf::rect_t{r.x - m_margins[0], r.y - m_margins[1], r.width + m_margins[0] + m_margins[2],
                             r.height + m_margins[1] + m_margins[3]});
}

void UIFrame::Close() {
  UIRef<UIFrame> keep(this);
  Destroy();
}

bool UIFrame::HasFocus() {
  return m_window && pf::has_focus(m_window);
}

void UIFrame::TakeFocus() {
  if (m_window && m_takes_focus) pf::focus_window(m_window);
}

bool UIFrame::GrabInput() {
  return m_window && pf::grab_input(m_window);
}

void UIFrame::ReleaseInput() {
  if (m_window) pf::release_grab(m_window);
}

bool UIFrame::HasInputGrab() {
  return m_window && pf::has_grab(m_window);
}

UIRect UIFrame::GetWorkArea() {
  pf::rect_t r = m_window ? pf::work_area_of(m_window) : pf::work_area_at(pf::cursor_position());
  return UIRect{r.x, r.y, r.width, r.height};
}

UIRect UIFrame::GetWindowRect() {
  if (!m_window) return UIRect{};
  const pf::rect_t r = pf::window_rect(m_window);
  return UIRect{r.x + m_margins[0], r.y + m_margins[1], r.width - m_margins[0] - m_margins[2],
                r.height - m_margins[1] - m_margins[3]};
}

UIWindowHandle UIFrame::GetHwnd() {
  return m_window;
}

// ---- frame operations -----------------------------------------------------------------

void UIFrame::SetLayered(bool layered) {
  m_layered = layered;
  if (!layered && m_window && !m_composited) pf::set_outline(m_window, pf::input_shape_t::whole);
  if (layered) {
    if (m_window) pf::post(m_window, kUIRepaintMessage, 0, 0);
  } else {
    InvalidateAll();
  }
}

void UIFrame::SetResizable(bool resizable) {
  m_resizable = resizable;
  if (m_window && resizable)
    pf::set_minimum_size(m_window, m_minimum_width + m_margins[0] + m_margins[2],
                         m_minimum_height + m_margins[1] + m_margins[3]);
}

void UIFrame::SetMinimumSize(int32_t w, int32_t h) {
  m_minimum_width = std::max(w, 1);
  m_minimum_height = std::max(h, 1);
  if (m_resizable) SetResizable(true);
}

void UIFrame::SendToBottom() {
  if (!m_window) return;
  const bool keep = m_keep_z_order;
  m_keep_z_order = false;
  pf::lower_window(m_window);
  m_keep_z_order = keep;
}

void UIFrame::SetKeepZOrder(bool keep) {
  m_keep_z_order = keep;
}

void UIFrame::GetShadowRect(UIRect& rect) {
  rect = UIShadowRect(rect);
}

int32_t UIFrame::HitTestBorder(int32_t x, int32_t y) {
  if (!m_resizable) return kUIHitClient;
  return UIBorderHitCode(width(), height(), x, y);
}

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
  OnWindowMouseLeave();
  return kUIHitCaption;
}

void UIFrame::OnWindowMouseLeave() {
  if (UIRef<UIView> hover = std::move(m_hover)) hover->OnMouseLeave();
}

// ---- the frame interface --------------------------------------------------------------

void UIFrame::SetFocusView(UIView* view) {
  if (m_focus == view) return;
  UIRef<UIView> old = std::move(m_focus);
  UIRef<UIView> now(view);
  m_focus = now;
  if (old) {
    old->OnKillFocus();
    old->InvalidateFrame();
  }
  if (now) {
    now->OnSetFocus();
    now->InvalidateFrame();
  }
}

bool UIFrame::SetTimer(UIView* view, uint32_t timer_id, uint32_t interval_ms) {
  if (!m_window || !pf::set_timer(m_window, timer_id, interval_ms)) return false;
  m_timers[timer_id] = view;
  return true;
}

bool UIFrame::KillTimers(UIView* view) {
  bool any = false;
  std::vector<UIRef<UIView>> dropped;  // released after the map is consistent again
  for (auto it = m_timers.begin(); it != m_timers.end();) {
    if (it->second == view) {
      if (m_window) pf::kill_timer(m_window, it->first);
      dropped.push_back(std::move(it->second));
      it = m_timers.erase(it);
      any = true;
    } else {
      ++it;
    }
  }
  return any;
}

bool UIFrame::KillTimer(uint32_t timer_id) {
  if (m_window) pf::kill_timer(m_window, timer_id);
  auto it = m_timers.find(timer_id);
  if (it != m_timers.end()) {
    UIRef<UIView> dropped = std::move(it->second);
    m_timers.erase(it);
  }
  return true;
}

void UIFrame::ClientToView(UIPoint& point, UIView* view) {
  if (!view) return;
  const UIRect r = view->GetFrameRect();
  point.x -= r.x;
  point.y -= r.y;
}

void UIFrame::InvalidateView(UIView* view) {
  if (!m_window || !view) return;
  if (m_repaint.AddView(view->GetFrameRect()))
    pf::post(m_window, kUIRepaintMessage, 0, reinterpret_cast<intptr_t>(view));
}

void UIFrame::InvalidateAll() {
  if (!m_window) return;
  if (m_repaint.AddAll(GetClientRect())) pf::post(m_window, kUIRepaintMessage, 0, 0);
}

void UIFrame::SetCompositionPoint(UIPoint p) {
  if (m_window) pf::set_composition_point(m_window, pf::point_t{p.x + m_margins[0], p.y + m_margins[1]});
}

void UIFrame::SetCursor(UICursor cursor) {
  if (m_window) pf::set_cursor(m_window, NativeCursor(cursor));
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

// ---- messages -------------------------------------------------------------------------

UIPoint UIFrame::ToView(UIPoint client, UIView* view) const {
  const UIRect r = view->GetFrameRect();
  return UIPoint{client.x - r.x, client.y - r.y};
}

UIRef<UIView> UIFrame::TargetAt(UIPoint p) {
  UIRef<UIView> hit = HitTest(p.x, p.y);
  return hit ? UIView::DeliveryTarget(hit.get()) : UIRef<UIView>();
}

bool UIFrame::InShadowBand(UIPoint p) const {
  if (m_margins[0] == 0) return false;
  const bool in_frame = p.x >= 0 && p.y >= 0 && p.x < width() && p.y < height();
  const bool in_window = p.x >= -m_margins[0] && p.y >= -m_margins[1] && p.x < width() + m_margins[2] &&
                         p.y < height() + m_margins[3];
  return in_window && !in_frame;
}

bool UIFrame::InTree(const UIView* view) const {
  for (const UIView* v = view; v; v = v->GetParent().get())
    if (v == this) return true;
  return false;
}

void UIFrame::ForgetDetached() {
  // Moved out first and dropped together at the end: a release may delete a view.
  UIRef<UIView> dropped[4];
  UIRef<UIView>* held[4] = {&m_hover, &m_capture, &m_focus, &m_saved_focus};
  for (int i = 0; i < 4; ++i)
    if (*held[i] && !InTree(held[i]->get())) dropped[i] = std::move(*held[i]);
}

intptr_t UIFrame::WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  namespace msg = pf::msg;
  // A view that left the tree while a message was handled (a handler destroyed its own
  // control) gets no more input: the frame lets go of it afterwards.
  struct AfterMessage {
    UIFrame* frame;
    ~AfterMessage() { frame->ForgetDetached(); }
  } after{this};
  const pf::point_t raw = pf::point_of(lparam);
  // Mouse points arrive in window coordinates; the frame works in its own.
  const UIPoint p{raw.x - m_margins[0], raw.y - m_margins[1]};
  const auto screen = [&] {
    const pf::point_t s = pf::message_screen_point();
    return UIPoint{s.x, s.y};
  };
  const auto outside = [&] {
    const pf::rect_t r = pf::window_rect(m_window);
    return raw.x < 0 || raw.y < 0 || raw.x >= r.width || raw.y >= r.height;
  };
  switch (message) {
    case kUIRepaintMessage:
      // Nothing waits when an expose painted it first.
      if (!m_repaint.empty()) Render(reinterpret_cast<UIView*>(lparam));
      ApplyOutline();
      return 0;
    case kUIFrameCreatedMessage:
      NotifyFrameCreated();
      return 0;
    case msg::resized:
      OnWindowSized();
      return 0;
    case msg::moved:
      OnWindowPosChanged();
      return 0;
    case msg::set_focus:
      OnSetFocusMsg();
      return 0;
    case msg::kill_focus:
      OnKillFocusMsg();
      return 0;
    case msg::close:
      Destroy();
      return 0;
    case msg::destroyed:
      OnWindowDestroyed();
      return 0;
    case msg::grab_lost:
      OnInputGrabLost();
      return 0;
    case pf::timer_message:
      OnTimerMsg(static_cast<uint32_t>(wparam));
      return 0;
    case msg::mouse_move:
      // A release that went to another window (a menu's grab took the pointer while the
      // button was down) ends the press here too: no button held, nothing captured.
      if ((wparam & (pf::button_left | pf::button_right | pf::button_middle)) == 0) ForgetLostPress();
      OnMouseMoveMsg(p, screen(), (wparam & pf::button_left) != 0);
      return 0;
    case msg::left_down:
      if (outside()) {
        const UIPoint s = screen();
        OnOutsidePress(s.x, s.y);
      } else if (InShadowBand(p)) {
        m_shadow->OnShadowLButtonDown(raw.x, raw.y);
      } else if (OnNcHitTest(screen().x, screen().y) == kUIHitCaption) {
        const UIPoint s = screen();
        pf::begin_move_drag(m_window, 1, pf::point_t{s.x, s.y});
      } else {
        OnLButtonDownMsg(p, screen());
      }
      return 0;
    case msg::left_up:
      if (InShadowBand(p) && !m_capture)
        m_shadow->OnShadowLButtonUp(raw.x, raw.y);
      else
        OnLButtonUpMsg(p);
      return 0;
    case msg::left_double:
      OnLButtonDblClkMsg(p, screen());
      return 0;
    case msg::right_down:
      if (outside()) {
        const UIPoint s = screen();
        OnOutsidePress(s.x, s.y);
      } else {
        OnRButtonDownMsg(p, screen());
      }
      return 0;
    case msg::right_up:
      OnRButtonUpMsg(p);
      return 0;
    case msg::mouse_wheel:
      OnMouseWheelMsg(p, static_cast<int32_t>(static_cast<intptr_t>(wparam)));
      return 0;
    case msg::mouse_leave:
      OnWindowMouseLeave();
      return 0;
    // Keys and text go to the focus view with the modifiers of their key set for the call
    // (UIKeyModifiers); a typed character follows the key_down of its key.
    case msg::key_down:
      m_key_modifiers = ToolkitModifiers(static_cast<unsigned>(lparam));
      if (UIRef<UIView> focus = m_focus) {
        KeyModifierScope scope(m_key_modifiers);
        focus->OnKeyDown(static_cast<uint32_t>(wparam));
      }
      return 0;
    case msg::key_up:
      if (UIRef<UIView> focus = m_focus) {
        KeyModifierScope scope(ToolkitModifiers(static_cast<unsigned>(lparam)));
        focus->OnKeyUp(static_cast<uint32_t>(wparam));
      }
      return 0;
    case msg::char_input:
      // Control characters are keys, not text.
      if (wparam >= 32)
        if (UIRef<UIView> focus = m_focus) {
          KeyModifierScope scope(m_key_modifiers);
          focus->OnChar(std::wstring(1, static_cast<wchar_t>(wparam)));
        }
      return 0;
    case msg::ime_char:
      if (UIRef<UIView> focus = m_focus) {
        KeyModifierScope scope(ToolkitModifiers(pf::modifier_state()));
        focus->OnImeChar(std::wstring(1, static_cast<wchar_t>(wparam)));
      }
      return 0;
    case msg::ime_start_composition:
    case msg::ime_composition:
      if (UIRef<UIView> focus = m_focus) {
        KeyModifierScope scope(ToolkitModifiers(pf::modifier_state()));
        focus->OnImeComposition();
      }
      return 0;
    default:
      return 0;
  }
}

void UIFrame::OnLButtonDownMsg(UIPoint p, UIPoint screen) {
  UIRef<UIFrame> keep(this);
  TakeFocus();
  m_mouse_captured = true;
  m_press_cursor = screen;
  m_press_rect = GetWindowRect();
  const int32_t code = HitTestBorder(p.x, p.y);
  if (m_resizable && code != kUIHitClient) {
    m_border_code = code;
    m_resizing = true;
    return;
  }
  UIRef<UIView> target = TargetAt(p);
  if (!target) return;
  m_capture = target;
  SetFocusView(target.get());
  target->OnLButtonDown(ToView(p, target.get()).x, ToView(p, target.get()).y);
}

void UIFrame::OnLButtonUpMsg(UIPoint p) {
  UIRef<UIFrame> keep(this);
  m_mouse_captured = false;
  m_resizing = false;
  UIRef<UIView> target = std::move(m_capture);
  if (!target) target = m_focus;
  if (!target) return;
  const UIPoint v = ToView(p, target.get());
  target->OnLButtonUp(v.x, v.y);
}

void UIFrame::OnLButtonDblClkMsg(UIPoint p, UIPoint screen) {
  UIRef<UIFrame> keep(this);
  if (p.x < 0 || p.y < 0 || p.x >= width() || p.y >= height()) return;
  if (OnNcHitTest(screen.x, screen.y) == kUIHitCaption) return;
  UIRef<UIView> target = TargetAt(p);
  if (!target) return;
  SetFocusView(target.get());
  const UIPoint v = ToView(p, target.get());
  target->OnLButtonDblClk(v.x, v.y);
}

void UIFrame::OnRButtonDownMsg(UIPoint p, UIPoint screen) {
  UIRef<UIFrame> keep(this);
  if (p.x < 0 || p.y < 0 || p.x >= width() || p.y >= height()) return;
  if (OnNcHitTest(screen.x, screen.y) == kUIHitCaption) return;
  UIRef<UIView> target = TargetAt(p);
  if (!target) return;
  m_capture = target;
  SetFocusView(target.get());
  const UIPoint v = ToView(p, target.get());
  target->OnRButtonDown(v.x, v.y);
}

void UIFrame::OnRButtonUpMsg(UIPoint p) {
  UIRef<UIFrame> keep(this);
  UIRef<UIView> target = std::move(m_capture);
  if (!target) target = m_focus;
  if (!target) return;
  const UIPoint v = ToView(p, target.get());
  target->OnRButtonUp(v.x, v.y);
}

void UIFrame::OnMouseMoveMsg(UIPoint p, UIPoint screen, bool left_held) {
  UIRef<UIFrame> keep(this);
  if (m_resizing) {
    ResizeStep(screen);
    return;
  }
  if (m_capture) {
    UIRef<UIView> capture = m_capture;
    const UIPoint v = ToView(p, capture.get());
    capture->OnMouseMove(v.x, v.y);
    return;
  }
  if (!(m_mouse_captured && left_held)) {
    if (p.x < 0 || p.y < 0 || p.x >= width() || p.y >= height()) {
      // Over the shadow: outside the frame's views; a press there resizes a resizable frame.
      OnWindowMouseLeave();
      const int32_t code = HitTestBorder(p.x, p.y);
      SetCursor(code != kUIHitClient ? UIBorderCursor(code) : UICursor::Arrow);
      return;
    }
    if (OnNcHitTest(screen.x, screen.y) == kUIHitCaption) {
      SetCursor(UICursor::Arrow);
      return;
    }
    if (!m_border_cursor) {
      if (UIRef<UIView> hit = HitTest(p.x, p.y)) {
        const UIPoint v = ToView(p, hit.get());
        hit->OnSetCursor(v.x, v.y);
      }
    }
  }
  UIRef<UIView> target = TargetAt(p);
  if (!target) return;
  if (m_hover != target.get()) {
    if (UIRef<UIView> old = std::move(m_hover)) old->OnMouseLeave();
    m_hover = target;
    target->OnMouseEnter();
  }
  const UIPoint v = ToView(p, target.get());
  target->OnMouseMove(v.x, v.y);
}

void UIFrame::OnMouseWheelMsg(UIPoint p, int32_t amount) {
  UIRef<UIFrame> keep(this);
  UIRef<UIView> hit = HitTest(p.x, p.y);
  if (!hit) return;
  const UIPoint v = ToView(p, hit.get());
  hit->OnMouseWheel(v.x, v.y, static_cast<float>(static_cast<int16_t>(amount)) / -120.0f);
}

void UIFrame::ForgetLostPress() {
  m_resizing = false;
  m_mouse_captured = false;
  m_capture.reset();
}

void UIFrame::ResizeStep(UIPoint cursor) {
  const UIRect r =
      UIResizeRect(m_border_code, m_press_cursor, m_press_rect, cursor, m_minimum_width, m_minimum_height);
  MoveWindow(r);
}

void UIFrame::OnSetFocusMsg() {
  UIRef<UIFrame> keep(this);
  if (!m_layered) InvalidateAll();
  if (UIRef<UIView> saved = std::move(m_saved_focus)) {
    m_focus = saved;
    saved->OnSetFocus();
  }
}

void UIFrame::OnKillFocusMsg() {
  UIRef<UIFrame> keep(this);
  if (!m_layered) InvalidateAll();
  if (UIRef<UIView> focus = std::move(m_focus)) {
    m_saved_focus = focus;
    focus->OnKillFocus();
  }
  if (m_mouse_captured && !m_resizing) {
    m_mouse_captured = false;
    m_capture.reset();
  }
}

void UIFrame::OnTimerMsg(uint32_t timer_id) {
  UIRef<UIFrame> keep(this);
  auto it = m_timers.find(timer_id);
  if (it == m_timers.end()) return;
  UIRef<UIView> view = it->second;
  if (!view->OnTimer(timer_id)) KillTimer(timer_id);
}

// ---- teardown -------------------------------------------------------------------------

void UIFrame::Destroy() {
  m_background.reset();
  if (UIRef<UIFrameShadow> shadow = std::move(m_shadow)) shadow->Destroy();
  if (m_window) {
    // The window's end comes back as msg::destroyed, which finishes the teardown.
    pf::destroy_window(m_window);
    return;
  }
  UIView::Destroy();
  std::map<uint32_t, UIRef<UIView>> timers;
  timers.swap(m_timers);
  timers.clear();
  m_hover.reset();
  m_capture.reset();
  m_focus.reset();
  m_saved_focus.reset();
  m_canvas.reset();
}

void UIFrame::OnWindowDestroyed() {
  m_window = 0;
  m_margins = {0, 0, 0, 0};
  Destroy();
  Release();  // the frame's own reference
}

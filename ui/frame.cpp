// The frame's window: making it (with its shadow), the window and frame operations, the frame
// interface the views call, and the teardown. Painting is in frame_paint.cpp, the frame's own hit
// testing in frame_hit_test.cpp, and the routing of the window's messages in frame_input.cpp.
#include "ui/frame.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/message_layer.h"
#include "platform/window.h"
#include "ui/text_util.h"

namespace pf = tovik::platform;

namespace {

// There is no default label, so a compiler that checks enum switches can point out a cursor kind
// added to UICursor but not mapped here.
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
  // A value outside the cases above ends up here and gets the arrow.
  return pf::cursor_t::arrow;
}

}  // namespace

// ---- construction and windows ---------------------------------------------------------

UIFrame::UIFrame() : UIView(nullptr, 0) {
  AddRef();  // the frame's own reference, dropped when its window is gone
}

UIFrame::~UIFrame() = default;

// A frame made this way is always topmost. CreateWindow has already made the shadow and drawn it
// once, so a picture given by the caller replaces the first one and needs a second UpdateShadow.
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

// Without a shadow all margins stay 0, so the window rectangle and the frame rectangle are the
// same.
bool UIFrame::CreateEx(const UIFrameStyle& style, int32_t x, int32_t y, int32_t w, int32_t h,
                       const wchar_t* caption) {
  return CreateWindow(style, UIRect{x, y, w, h}, caption, false);
}

bool UIFrame::CreateWindow(const UIFrameStyle& style, const UIRect& rect, const wchar_t* caption,
                           bool with_shadow) {
  // A frame owns at most one window: a second call fails and leaves the existing window as it is.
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
  // The window is larger than the frame by the margins, so they must be set before this. With
  // margins of 9 at the left and top and 15 at the right and bottom, a 400 × 300 frame at (100,
  // 100) gets a 424 × 324 window at (91, 91).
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
  // Both callbacks hold a bare `this`. The reference taken in the constructor keeps the frame
  // alive for them until OnWindowDestroyed drops it.
  options.paint = [this](pf::paint_t& paint) { OnPaintWindow(&paint); };
  m_layered = style.layered;
  m_takes_focus = style.takes_focus;
  const pf::window_id_t id =
      pf::create_window(options, [this](unsigned message, pf::wparam_t wparam, pf::lparam_t lparam) {
        UIRef<UIFrame> keep(this);  // a handler may close the frame; it goes after the handler
        return static_cast<pf::result_t>(WindowProc(message, wparam, lparam));
      });
  if (!id) {
    // With no window there is no room for a shadow either, so the margins go back to 0 for the
    // coordinate conversions.
    m_margins = {0, 0, 0, 0};
    return false;
  }
  m_window = id;
  // The view starts at the client origin, not at its screen position. A width or height below 1
  // becomes 1, so the canvas is never made empty.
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
  // SetResizable before the window existed could only store the flag; calling it again passes the
  // minimum size on, now with the final margins.
  if (m_resizable) SetResizable(true);
  if (m_repaint.AddAll(GetClientRect())) pf::post(m_window, kUIRepaintMessage, 0, 0);
  // Posted rather than called, so the message is handled from the message loop and not in the
  // middle of this method.
  pf::post(m_window, kUIFrameCreatedMessage, 0, 0);
  return true;
}

// CreateWindow ignores the returned reference and goes on with m_shadow, so an override has to
// store its shadow there too.
UIRef<UIFrameShadow> UIFrame::CreateShadow() {
  UIRef<UIFrameShadow> shadow(new UIFrameShadow());
  if (m_shadow) m_shadow->Destroy();
  m_shadow = shadow;
  return shadow;
}

void UIFrame::UpdateShadow() {
  // A left margin of 0 stands for "no room for a shadow", as on a screen without compositing,
  // where the shadow object exists but is not drawn.
  if (!m_window || !m_shadow || m_margins[0] == 0) return;
  const int32_t w = width() + m_margins[0] + m_margins[2];
  const int32_t h = height() + m_margins[1] + m_margins[3];
  UICanvas* band = m_shadow->Render(w, h);
  if (!band) return;
  // Input: the frame and the visible part of the band; the transparent rest of the margins lets
  // clicks through to the windows below.
  UICanvas mask(w, h);
  mask.DrawImage(&band->Bitmap(), 0, 0, w, h);
  // The whole frame is filled opaque, so all of it takes input whatever the band's picture holds
  // beneath it.
  mask.FillRect(0xFF000000, m_margins[0], m_margins[1], width(), height());
  pf::set_input_shape(m_window, pf::input_shape_t::opaque_pixels, mask.Bitmap().NativeSurface());
  pf::invalidate(m_window);
}

void UIFrame::RunModal() {
  if (!m_window) return;
  // Destroying the window inside the loop drops the frame's own reference; this one keeps the
  // object until the loop has returned.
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

// Takes the frame's rectangle and adds the margins; GetWindowRect takes them off again, so a
// rectangle read there can be passed back here unchanged.
void UIFrame::MoveWindow(const UIRect& r) {
  if (!m_window) return;
  pf::move_window(m_window,
                  pf::rect_t{r.x - m_margins[0], r.y - m_margins[1], r.width + m_margins[0] + m_margins[2],
                             r.height + m_margins[1] + m_margins[3]});
}

void UIFrame::Close() {
  // Destroy can lead to the release of the frame's own reference, so this one holds the object
  // until the call is over.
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
  // The minimum applies to the frame, while the window system counts the margins too: 640 × 480
  // with margins of 9 and 15 is passed on as 664 × 504.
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
  // The flag is off only while the window is lowered and then returns to its earlier value, which
  // may have been off already.
  const bool keep = m_keep_z_order;
  m_keep_z_order = false;
  pf::lower_window(m_window);
  m_keep_z_order = keep;
}

void UIFrame::SetKeepZOrder(bool keep) {
  m_keep_z_order = keep;
}

// ---- the frame interface --------------------------------------------------------------

void UIFrame::SetFocusView(UIView* view) {
  if (m_focus == view) return;
  UIRef<UIView> old = std::move(m_focus);
  UIRef<UIView> now(view);
  // The new focus is stored before either view is told, so both handlers already see it through
  // GetFocusView. The local references keep the two views alive even if a handler moves the focus
  // again.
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
  // Timer ids are shared by the whole frame: setting an id already in use hands it to the new
  // view. The map's reference keeps the view alive until the timer is killed.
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
    // The reference is moved out first and released after the erase, so a view that goes with it
    // never meets a half-changed map.
    UIRef<UIView> dropped = std::move(it->second);
    m_timers.erase(it);
  }
  return true;
}

// For a view whose frame rectangle starts at (30, 10), the client point (50, 40) becomes (20, 30).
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
  // The window system counts from the window's corner, which lies in the shadow margin, so the
  // left and top margins are added.
  if (m_window) pf::set_composition_point(m_window, pf::point_t{p.x + m_margins[0], p.y + m_margins[1]});
}

void UIFrame::SetCursor(UICursor cursor) {
  if (m_window) pf::set_cursor(m_window, NativeCursor(cursor));
}

// ---- teardown -------------------------------------------------------------------------

void UIFrame::Destroy() {
  // With a window, this method runs twice: the first pass stops after destroy_window, and
  // OnWindowDestroyed calls it again for the rest. The steps up to there must therefore bear being
  // repeated.
  m_background.reset();
  if (UIRef<UIFrameShadow> shadow = std::move(m_shadow)) shadow->Destroy();
  if (m_window) {
    // The window's end comes back as msg::destroyed, which finishes the teardown.
    pf::destroy_window(m_window);
    return;
  }
  UIView::Destroy();
  std::map<uint32_t, UIRef<UIView>> timers;
  // Releasing a view may call back into the frame's timer methods; after the swap they find an
  // empty map instead of one being cleared.
  timers.swap(m_timers);
  timers.clear();
  m_hover.reset();
  m_capture.reset();
  m_focus.reset();
  m_saved_focus.reset();
  m_canvas.reset();
}

void UIFrame::OnWindowDestroyed() {
  // The handle must be 0 before Destroy, which would otherwise ask for the window's end again and
  // return without taking down the view tree.
  m_window = 0;
  m_margins = {0, 0, 0, 0};
  Destroy();
  // This may be the last reference, so no member may be used after it.
  Release();  // the frame's own reference
}

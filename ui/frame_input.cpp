// Input routing: the window's messages become view calls (the mouse with capture and hover, keys
// and the input method to the focus view, timers, focus changes), and border resizing follows the
// pointer.
#include "ui/frame.h"

#include <string>
#include <utility>

#include "platform/message_layer.h"
#include "platform/window.h"
#include "ui/controls/keys.h"

namespace pf = tovik::platform;

namespace {

// Only shift and control are carried over; other state bits are dropped.
uint32_t ToolkitModifiers(unsigned state) {
  return ((state & pf::mod_shift) ? kUIModShift : 0u) | ((state & pf::mod_control) ? kUIModControl : 0u);
}

// The modifiers the controls read (UIKeyModifiers) while one key or character is delivered.
class KeyModifierScope {
 public:
  explicit KeyModifierScope(uint32_t modifiers) { UISetKeyModifiers(modifiers); }
  // Resets to zero rather than to the earlier value, so an inner scope would clear the modifiers
  // of an outer one.
  ~KeyModifierScope() { UISetKeyModifiers(0); }
  KeyModifierScope(const KeyModifierScope&) = delete;
  KeyModifierScope& operator=(const KeyModifierScope&) = delete;
};

}  // namespace

// ---- messages -------------------------------------------------------------------------

void UIFrame::OnWindowMouseLeave() {
  // The reference is moved out before the call, so m_hover is already empty if the handler leads
  // back here, and the view gets one leave.
  if (UIRef<UIView> hover = std::move(m_hover)) hover->OnMouseLeave();
}

bool UIFrame::InTree(const UIView* view) const {
  for (const UIView* v = view; v; v = v->GetParent().get())
    if (v == this) return true;
  return false;
}

// References are dropped silently: a detached view gets no OnMouseLeave or OnKillFocus from here.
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
    // Runs on every return path of WindowProc, after the handler has finished with its views.
    ~AfterMessage() { frame->ForgetDetached(); }
  } after{this};
  const pf::point_t raw = pf::point_of(lparam);
  // Mouse points arrive in window coordinates; the frame works in its own.
  const UIPoint p{raw.x - m_margins[0], raw.y - m_margins[1]};
  const auto screen = [&] {
    const pf::point_t s = pf::message_screen_point();
    return UIPoint{s.x, s.y};
  };
  // Compares the raw point because the window's rectangle includes the shadow margins; a point in
  // the shadow is not outside.
  const auto outside = [&] {
    const pf::rect_t r = pf::window_rect(m_window);
    return raw.x < 0 || raw.y < 0 || raw.x >= r.width || raw.y >= r.height;
  };
  switch (message) {
    case kUIRepaintMessage:
      // Nothing waits when an expose painted it first.
      if (!m_repaint.empty()) Render(reinterpret_cast<UIView*>(lparam));
      // Needed even when Render was skipped: OnPaintWindow posts this message when its own
      // painting left an outline pending.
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
    // The order matters: the shadow band is tested before OnNcHitTest, which could take a point
    // without a view for the caption and start a window move instead of passing the press to the
    // shadow.
    case msg::left_down:
      if (outside()) {
        const UIPoint s = screen();
        OnOutsidePress(s.x, s.y);
      } else if (InShadowBand(p)) {
        m_shadow->OnShadowLButtonDown(raw.x, raw.y);
      } else if (OnNcHitTest(screen().x, screen().y) == kUIHitCaption) {
        const UIPoint s = screen();
        // The window system takes over the drag, so no capture or press state is recorded for it.
        pf::begin_move_drag(m_window, 1, pf::point_t{s.x, s.y});
      } else {
        OnLButtonDownMsg(p, screen());
      }
      return 0;
    case msg::left_up:
      // With a view captured, a release over the shadow still belongs to that view and takes the
      // other branch.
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
      // Kept after the call because char_input reads its modifiers from here, not from its own
      // message.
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
        // Input method text need not follow a key_down, so the current modifier state is read
        // instead of m_key_modifiers.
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

// Starts either a border resize or a view's capture, never both. Presses on the shadow arrive here
// too, with points outside the frame, which the border test turns into a resize if the frame is
// resizable.
void UIFrame::OnLButtonDownMsg(UIPoint p, UIPoint screen) {
  // Handlers may release the frame; this reference keeps it alive until the method returns. The
  // other message methods do the same.
  UIRef<UIFrame> keep(this);
  TakeFocus();
  m_mouse_captured = true;
  // Both are stored before the border test because ResizeStep measures each later move from them.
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
  // Set before the handler runs, so later moves and the release reach this view even when the
  // pointer leaves it.
  m_capture = target;
  SetFocusView(target.get());
  target->OnLButtonDown(ToView(p, target.get()).x, ToView(p, target.get()).y);
}

void UIFrame::OnLButtonUpMsg(UIPoint p) {
  UIRef<UIFrame> keep(this);
  m_mouse_captured = false;
  m_resizing = false;
  UIRef<UIView> target = std::move(m_capture);
  // Without a captured view the release goes to the focus view. This happens after a border
  // resize, whose press captured nothing, so a view can see a release it had no press for.
  if (!target) target = m_focus;
  if (!target) return;
  const UIPoint v = ToView(p, target.get());
  target->OnLButtonUp(v.x, v.y);
}

// Sets no capture, so the release that follows is routed by OnLButtonUpMsg to the focus view.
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

// Shares m_capture with the left button but does not set m_mouse_captured, so a right press alone
// is not cancelled by OnKillFocusMsg.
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

// A resize takes the move first, then a captured view, and only then does hovering apply. A
// captured view can receive negative coordinates or ones beyond its size.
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
  // While the left button is held after a press that captured no view, the cursor and caption
  // tests are skipped.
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
      // The cursor is asked of the view directly under the pointer, while the move itself goes to
      // its delivery target, which may be another view.
      if (UIRef<UIView> hit = HitTest(p.x, p.y)) {
        const UIPoint v = ToView(p, hit.get());
        hit->OnSetCursor(v.x, v.y);
      }
    }
  }
  UIRef<UIView> target = TargetAt(p);
  if (!target) return;
  // The old view hears its leave before the new one's enter, and m_hover is updated before
  // OnMouseEnter so that it already names the new view during that call.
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
  // The low 16 bits are read as signed and the direction is flipped: 120 becomes -1.0 and -240
  // becomes 2.0.
  hit->OnMouseWheel(v.x, v.y, static_cast<float>(static_cast<int16_t>(amount)) / -120.0f);
}

// Runs on each move with no button held. The captured view is let go without an OnLButtonUp or
// OnRButtonUp call.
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
    // Assigned before OnSetFocus, so input is already routed to the view while its handler runs.
    // With nothing saved, m_focus stays as it is.
    m_focus = saved;
    saved->OnSetFocus();
  }
}

void UIFrame::OnKillFocusMsg() {
  UIRef<UIFrame> keep(this);
  if (!m_layered) InvalidateAll();
  // Emptying m_focus means keys find no target until focus returns; m_saved_focus remembers the
  // view for OnSetFocusMsg.
  if (UIRef<UIView> focus = std::move(m_focus)) {
    m_saved_focus = focus;
    focus->OnKillFocus();
  }
  // A press on a view is abandoned when focus goes, but a border resize carries on.
  if (m_mouse_captured && !m_resizing) {
    m_mouse_captured = false;
    m_capture.reset();
  }
}

void UIFrame::OnTimerMsg(uint32_t timer_id) {
  UIRef<UIFrame> keep(this);
  auto it = m_timers.find(timer_id);
  if (it == m_timers.end()) return;
  // A copy of the reference, since OnTimer may kill the timer and so invalidate the iterator. A
  // false result stops the timer, looked up again by its id.
  UIRef<UIView> view = it->second;
  if (!view->OnTimer(timer_id)) KillTimer(timer_id);
}

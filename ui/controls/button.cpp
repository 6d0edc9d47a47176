/*
 * Turns mouse events into a visual state and handler calls for the two button classes. In both,
 * m_state picks the look while m_pressed records that a press is still open, and an open press
 * keeps OnMouseMove from showing the hover look. Handlers may destroy the button, so each method
 * that fires one holds a reference first and checks destroyed() if it still has work to do.
 */
#include "ui/controls/button.h"

#include "ui/controls/skin_painter.h"

namespace {

// Coordinates are relative to the view and the far edges are outside: a width of 30 accepts x from
// 0 to 29, and an empty view contains no point.
bool Inside(const UIView& view, int32_t x, int32_t y) {
  return x >= 0 && x < view.width() && y >= 0 && y < view.height();
}

}  // namespace

UIButton3::UIButton3(UIView* parent, int32_t id, int32_t x, int32_t y, std::unique_ptr<UIImage> strip)
    : UIControl(parent, id), m_strip(std::move(strip)) {
  // Integer division drops spare pixels: a strip 100 wide gives a button 33 wide.
  if (m_strip) SetRect(x, y, m_strip->Width() / 3, m_strip->Height());
}

void UIButton3::Destroy() {
  UIControl::Destroy();
  m_strip.reset();
}

void UIButton3::Paint(UICanvas& canvas) {
  UISkin::StripCell(canvas, m_strip.get(), 3, m_state, width(), height());
  if (!m_text.empty())
    UISkin::Caption(canvas, m_text, IsTreeEnabled() ? m_text_colour : UISkin::kDisabledText, m_font_size,
                    m_font_face, width(), height());
}

void UIButton3::OnLButtonDown(int32_t /*x*/, int32_t /*y*/) {
  UIRef<UIView> keep(this);
  m_pressed = true;
  // The owner acts before the pressed cell is painted.
  Fire(m_click);
  if (destroyed()) return;
  m_state = kUIButtonPressed;
  Invalidate();
}

void UIButton3::OnLButtonUp(int32_t /*x*/, int32_t /*y*/) {
  // The normal cell shows after a release even with the mouse still over the button; the
  // next move shows the mouse-over cell.
  if (m_pressed && m_state != kUIButtonNormal) {
    m_state = kUIButtonNormal;
    Invalidate();
  }
  // Cleared even when nothing was repainted: after a press that left the button the state is
  // already normal, and a flag left set would block hovering.
  m_pressed = false;
}

void UIButton3::OnMouseMove(int32_t x, int32_t y) {
  if (Inside(*this, x, y) && !m_pressed && m_state != kUIButtonHover) {
    m_state = kUIButtonHover;
    Invalidate();
  }
}

void UIButton3::OnMouseLeave() {
  // m_pressed stays set, so coming back with the button still down does not show the hover cell.
  if (m_state == kUIButtonNormal) return;
  m_state = kUIButtonNormal;
  InvalidateFrame();
}

void UIButton3::OnSetCursor(int32_t x, int32_t y) {
  if (m_hand_cursor)
    ShowCursor(Inside(*this, x, y) ? UICursor::Hand : UICursor::Arrow);
  else
    UIControl::OnSetCursor(x, y);
}

UIFlatButtonEx::UIFlatButtonEx(UIView* parent, int32_t id, int32_t x, int32_t y, int32_t width,
                               int32_t height, std::wstring text)
    : UIControl(parent, id, x, y, width, height), m_text(std::move(text)), m_button_id(id) {}

void UIFlatButtonEx::Paint(UICanvas& canvas) {
  // The disabled state does not change the flat button's look.
  UISkin::FlatButton(canvas, m_state, m_background_colour, m_normal_text_colour, m_border_colour,
                     m_text_colour, m_text, m_font_size, m_font_face, width(), height());
}

void UIFlatButtonEx::OnLButtonDown(int32_t /*x*/, int32_t /*y*/) {
  UIRef<UIView> keep(this);
  m_pressed = true;
  // Set before the handler runs, so the handler already sees the pressed state, unlike in
  // UIButton3.
  m_state = kUIButtonPressed;
  Fire(m_press, m_button_id);
  if (destroyed()) return;
  Invalidate();
}

void UIFlatButtonEx::OnLButtonUp(int32_t x, int32_t y) {
  if (!m_pressed) return;
  m_pressed = false;
  // A release outside drops the press without a click. Leaving and coming back before the release
  // still clicks, because OnMouseLeave keeps m_pressed.
  if (!Inside(*this, x, y)) {
    if (m_state != kUIButtonNormal) {
      m_state = kUIButtonNormal;
      Invalidate();
    }
    return;
  }
  if (m_state != kUIButtonHover) {
    m_state = kUIButtonHover;
    Invalidate();
  }
  // The click comes last, after state and repaint are settled, so no destroyed() check has to
  // follow it.
  UIRef<UIView> keep(this);
  Fire(m_click);
}

void UIFlatButtonEx::OnMouseMove(int32_t x, int32_t y) {
  if (Inside(*this, x, y) && !m_pressed && m_state != kUIButtonHover) {
    m_state = kUIButtonHover;
    Invalidate();
  }
}

void UIFlatButtonEx::OnMouseLeave() {
  if (m_state == kUIButtonNormal) return;
  m_state = kUIButtonNormal;
  Invalidate();
}

void UIFlatButtonEx::OnSetCursor(int32_t x, int32_t y) {
  if (m_hand_cursor)
    ShowCursor(Inside(*this, x, y) ? UICursor::Hand : UICursor::Arrow);
  else
    UIControl::OnSetCursor(x, y);
}

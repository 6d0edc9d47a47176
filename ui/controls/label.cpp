/*
 * Draws a text label and a check box, which share one click rule: the press is remembered on
 * button down and counts only if the button is released inside the view. Positions are relative to
 * the view, with the right and bottom edges outside.
 */
#include "ui/controls/label.h"

#include "ui/controls/skin_painter.h"

namespace {

bool Inside(const UIView& view, int32_t x, int32_t y) {
  return x >= 0 && x < view.width() && y >= 0 && y < view.height();
}

}  // namespace

UIStatic::UIStatic(UIView* parent, int32_t id, int32_t x, int32_t y, int32_t width, int32_t height,
                   std::wstring text)
    : UIControl(parent, id, x, y, width, height), m_text(std::move(text)) {}

void UIStatic::Paint(UICanvas& canvas) {
  if (m_text.empty()) return;
  UISkin::LabelText(canvas, m_text, IsTreeEnabled() ? m_text_colour : UISkin::kDisabledText, m_font_size,
                    width(), height());
}

void UIStatic::OnLButtonDown(int32_t /*x*/, int32_t /*y*/) {
  m_pressed = true;
  Invalidate();
}

void UIStatic::OnLButtonUp(int32_t x, int32_t y) {
  const bool was_pressed = m_pressed;
  // Cleared before the position test, so a release outside cancels the click.
  m_pressed = false;
  if (!was_pressed || !Inside(*this, x, y)) return;
  // The handler may destroy the label, so this reference keeps the object alive until Fire
  // returns.
  UIRef<UIView> keep(this);
  Fire(m_click);
}

UICheck2::UICheck2(UIView* parent, int32_t id, int32_t x, int32_t y, int32_t width, int32_t height,
                   std::unique_ptr<UIImage> strip)
    : UIControl(parent, id, x, y, width, height), m_strip(std::move(strip)) {}

void UICheck2::Destroy() {
  UIControl::Destroy();
  m_strip.reset();
}

// Setting the state from code repaints but does not fire the change handler; only a click does.
void UICheck2::set_checked(bool checked) {
  m_checked = checked;
  Invalidate();
}

void UICheck2::Paint(UICanvas& canvas) {
  // The text is not greyed when the box is disabled.
  UISkin::CheckBox(canvas, m_strip.get(), m_checked, m_text, m_text_colour, m_font_size, width(), height());
}

void UICheck2::OnLButtonDown(int32_t /*x*/, int32_t /*y*/) {
  m_pressed = true;
  Invalidate();
}

void UICheck2::OnLButtonUp(int32_t x, int32_t y) {
  const bool was_pressed = m_pressed;
  m_pressed = false;
  if (!was_pressed || !Inside(*this, x, y)) return;
  UIRef<UIView> keep(this);
  // Toggled before Fire, so the handler already sees the new state.
  m_checked = !m_checked;
  Invalidate();
  Fire(m_change);
}

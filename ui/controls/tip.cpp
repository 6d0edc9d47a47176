#include "ui/controls/tip.h"

#include "ui/controls/skin_painter.h"

UItip::UItip() : UIPopupRoot(UIPopupKind::Tip) {}

UIRect UItip::CalcPopupRect(int32_t x, int32_t y) {
  auto font = UICreateFont(12);
  UICanvas& measure = UISkin::MeasureCanvas();
  m_lines = UIWrapTipText(measure.MeasureCharWidthsGdip(m_text, font.get()), static_cast<float>(m_max_width));
  m_width = m_text.empty() ? 0 : m_max_width;
  m_line_height = static_cast<int32_t>(measure.GetLineHeight(font.get()));
  const int32_t height = m_line_height * static_cast<int32_t>(m_lines.size());
  UIRect r{x, y - height, m_width, height};
  UIPopupHost* host = UIGetPopupHost();
  if (!host) return r;
  // The window spans (r.x, r.y - kMargin) to (r.x + width + kMargin, r.y + height); it
  // opens left of the point when it would pass the work area's right edge, and below the
  // point when it would pass its top.
  const UIRect area = host->WorkAreaAt(UIPoint{x, y});
  if (x + m_width + kMargin > area.x + area.width) r.x = x - m_width;
  if (y - height - kMargin < area.y) r.y = y;
  return r;
}

void UItip::Show(int32_t x, int32_t y, UIWindowHandle owner) {
  const UIRect r = CalcPopupRect(x, y);
  if (!EnsureWindow(owner)) return;
  PlaceWindow(UIRect{r.x, r.y - kMargin, r.width + kMargin, r.height + kMargin});
  // Shown without activation: the window that has the focus keeps it.
  window()->Show();
  window()->Invalidate();
}

void UItip::HideTip() {
  HideWindow();
}

void UItip::Paint(UICanvas& canvas) {
  UISkin::Tip(canvas, m_text, m_lines, m_line_height, m_max_width, width(), height());
}

UIAirTip::UIAirTip() : UIMenu(UIPopupKind::Balloon, 30, UISkin::MenuLook::Balloon) {}

int32_t UIAirTip::Show(int32_t x, int32_t y) {
  const UIRect rect = CalcPopupRect(x, y);
  if (!EnsureWindow(0)) return -1;
  PlaceWindow(rect);
  // Shown without taking the focus: the field the user types in keeps it.
  window()->Show();
  window()->Invalidate();
  SetTimer(kHideTimer, kHideAfterMs);
  m_running = true;
  m_result = -1;
  return -1;
}

void UIAirTip::HideTip() {
  KillTimer(kHideTimer);
  m_running = false;
  HideWindow();
}

void UIAirTip::ClearItems() {
  m_model.Clear();
}

bool UIAirTip::OnTimer(uint32_t /*timer_id*/) {
  m_running = false;
  HideWindow();
  return false;
}

UITipButton::UITipButton(UIView* parent, int32_t id, int32_t x, int32_t y, int32_t width, int32_t height,
                         std::unique_ptr<UIImage> image)
    : UIControl(parent, id, x, y, width, height), m_image(std::move(image)), m_tip(new UIAirTip()) {}

void UITipButton::Destroy() {
  UIControl::Destroy();
  m_image.reset();
  // The balloon goes with its button, so none stays on the screen after it.
  if (UIRef<UIAirTip> tip = std::move(m_tip)) tip->Destroy();
}

void UITipButton::Paint(UICanvas& canvas) {
  if (m_image) canvas.DrawImageCentered(m_image.get(), 0, 0, m_image->Width(), height());
}

void UITipButton::OnMouseMove(int32_t x, int32_t y) {
  if (x < 0 || x >= width() || y < 0 || y >= height() || !m_tip) return;
  const UIRect screen = GetScreenRect();
  m_tip->Show(screen.x, screen.y + 24);
}

void UITipButton::OnMouseLeave() {
  if (m_tip && m_tip->shown()) m_tip->HideTip();
}

void UITipButton::OnSetCursor(int32_t x, int32_t y) {
  ShowCursor(x >= 0 && x < width() && y >= 0 && y < height() ? UICursor::Hand : UICursor::Arrow);
}

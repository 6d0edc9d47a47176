/*
 * Runs a modal menu on top of a pop-up window. TrackPopup measures the model, places and shows the
 * window, then blocks in the host's nested loop while m_running is true. The input handlers run
 * inside that loop: they either move the hover in the model and repaint, or call Close, which
 * stores the result and clears m_running. The size is taken once before the loop, so items must be
 * added before TrackPopup.
 */
#include "ui/controls/menu.h"

#include "ui/controls/keys.h"

namespace {

// The font size must match the one UISkin::Menu draws with, or the measured width would not fit
// the text.
int32_t TextWidth(const std::wstring& text) {
  static const auto font = UICreateFont(12);
  return UISkin::MeasureCanvas().MeasureText(text, font.get()).width;
}

}  // namespace

UIMenu::UIMenu() : UIMenu(UIPopupKind::Menu, 30, UISkin::MenuLook::Plain) {}

UIMenu::UIMenu(UIPopupKind kind, int32_t text_margin, UISkin::MenuLook look)
    : UIPopupRoot(kind), m_model(text_margin), m_look(look) {}

void UIMenu::AddItem(std::wstring text, int32_t id) {
  m_model.AddItem(std::move(text), id);
}

UIRect UIMenu::CalcPopupRect(int32_t x, int32_t y) {
  const UIRect size = m_model.ContentSize(TextWidth);
  UIPopupHost* host = UIGetPopupHost();
  if (!host) return UIRect{x, y, size.width, size.height};
  return UIPlaceMenu(UIPoint{x, y}, size.width, size.height, host->WorkAreaAt(UIPoint{x, y}));
}

int32_t UIMenu::TrackPopup(int32_t x, int32_t y) {
  // Whatever the loop runs may drop the last reference to the menu or destroy it.
  UIRef<UIView> keep(this);
  UIPopupHost* host = UIGetPopupHost();
  // A nested call while the menu is open gives -1 and leaves the open menu untouched.
  if (m_running || !host) return -1;
  const UIRect rect = CalcPopupRect(x, y);
  if (!EnsureWindow(0)) return -1;
  m_model.SetHovered(-1);
  PlaceWindow(rect);
  window()->Show();
  window()->Invalidate();
  m_result = -1;
  m_running = true;
  // A menu that cannot hold the grab could never be closed by a click outside.
  if (!window()->Grab()) {
    Close(-1);
    return -1;
  }
  host->RunNestedLoop([this] { return m_running; });
  // A quit request can end the loop with m_running still true; left set, it would make later calls
  // return -1 at once.
  m_running = false;
  HideWindow();
  return m_result;
}

void UIMenu::Close(int32_t result) {
  m_result = result;
  m_running = false;
  HideWindow();
}

void UIMenu::Destroy() {
  // Lets the loop of a running TrackPopup end. m_result is not touched, so that call returns its
  // initial -1 unless Close ran first.
  m_running = false;
  UIPopupRoot::Destroy();
  m_model.Clear();
}

void UIMenu::Paint(UICanvas& canvas) {
  UISkin::Menu(canvas, m_model, m_look, width(), height());
}

void UIMenu::OnLButtonUp(int32_t x, int32_t y) {
  // With the grab, a release outside the menu arrives here too; it chooses nothing.
  const int32_t index = Inside(x, y) ? m_model.ItemAt(y) : -1;
  if (index >= 0) Close(m_model.items()[index].id);
}

void UIMenu::OnMouseMove(int32_t x, int32_t y) {
  if (m_model.SetHovered(Inside(x, y) ? m_model.ItemAt(y) : -1)) Invalidate();
}

void UIMenu::OnMouseLeave() {
  m_model.SetHovered(-1);
  Invalidate();
}

void UIMenu::OnKillFocus() {
  Close(-1);
}

void UIMenu::OnKeyDown(uint32_t virtual_key) {
  switch (virtual_key) {
    case kUIKeyUp:
    case kUIKeyDown:
      if (m_model.SetHovered(m_model.NextTextItem(virtual_key == kUIKeyDown ? 1 : -1))) Invalidate();
      break;
    case kUIKeyReturn:
    case kUIKeySpace:
      if (m_model.hovered() >= 0) Close(m_model.items()[m_model.hovered()].id);
      break;
    case kUIKeyEscape:
      Close(-1);
      break;
    default: {
      const int32_t index = m_model.ItemForKey(virtual_key);
      if (index >= 0) Close(m_model.items()[index].id);
      break;
    }
  }
}

UIPopMenu::UIPopMenu() : UIMenu(UIPopupKind::Menu, 35, UISkin::MenuLook::Icons) {}

void UIPopMenu::AddItem(std::wstring text, int32_t id, std::unique_ptr<UIImage> icon) {
  m_model.AddItem(std::move(text), id, std::move(icon));
}

void UIPopMenu::AddSeparator() {
  m_model.AddSeparator();
}

void UIPopMenu::ClearItems() {
  m_model.Clear();
}

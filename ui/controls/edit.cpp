/*
 * Connects the edit model, which holds text, caret, selection and scroll offset, to painting,
 * mouse, keys, input methods and the clipboard. Painting, hit testing and scrolling each build a
 * fresh layout from the shown text, so they work with the same character widths. Typed and pasted
 * text goes through InsertText, and edits end in Changed, which repaints and then calls the
 * owner's handler. That handler may destroy the field, so callers hold a reference beforehand and
 * stop when told it is gone. UIEdit adds password display and a timed tip for text that did not
 * fit.
 */
#include "ui/controls/edit.h"

#include "ui/controls/clipboard.h"
#include "ui/controls/keys.h"
#include "ui/controls/skin_painter.h"
#include "ui/lang.h"

UIEditBase::UIEditBase(UIView* parent, int32_t id, int32_t x, int32_t y, int32_t width, int32_t height)
    : UIControl(parent, id, x, y, width, height), m_font(UICreateFont(12)), m_menu(new UIMenu()) {
  UILang& lang = UILang::Global();
  m_menu->AddItem(lang.GetText(L"复制"), kUIEditCopy);
  m_menu->AddItem(lang.GetText(L"粘贴"), kUIEditPaste);
  m_menu->AddItem(lang.GetText(L"剪切"), kUIEditCut);
}

void UIEditBase::Destroy() {
  UIControl::Destroy();
  // The local reference keeps the menu alive until its own Destroy has returned.
  if (UIRef<UIMenu> menu = std::move(m_menu)) menu->Destroy();
}

void UIEditBase::Relayout() {
  UIControl::Relayout();
  // A new width can leave the caret outside the visible part of the line.
  EnsureCaretVisible();
}

// Measures the shown text, not the model's, so a password field gets the widths of its bullets.
// With a height of 24 and a line height of 14, the box starts as y 2, height 20, and becomes y 2 +
// 3 + 1 = 6, height 14. A line as tall as the box or taller leaves the box as it is.
UIEditBase::Layout UIEditBase::MakeLayout() const {
  UICanvas& measure = UISkin::MeasureCanvas();
  Layout layout;
  layout.line_height = static_cast<int32_t>(measure.GetGdiLineHeight(m_font.get()));
  layout.box = UIRect{5, 2, width() - 6, height() - 4};
  // A box taller than one line becomes one line high, centred.
  if (layout.line_height < layout.box.height) {
    layout.box.y += (layout.box.height - layout.line_height) / 2 + 1;
    layout.box.height = layout.line_height;
  }
  layout.shown = ShownText();
  layout.widths = measure.MeasureCharWidths(layout.shown, m_font.get());
  return layout;
}

int32_t UIEditBase::IndexAtPoint(int32_t x, int32_t /*y*/) const {
  // The text is painted on one line shifted left by the scroll offset; the point is looked
  // up on that same line, whatever its height.
  const Layout layout = MakeLayout();
  // Undoes the shift used in Paint: x 45 with the box at 5 and a scroll of 30 looks up position 70
  // on the line.
  return UIEditModel::IndexAtX(layout.widths, static_cast<float>(x - layout.box.x + m_model.scroll()));
}

void UIEditBase::EnsureCharVisible(int32_t index) {
  const Layout layout = MakeLayout();
  m_model.EnsureCharVisible(index, layout.widths, layout.line_height, width());
}

uint32_t UIEditBase::TextColour() const {
  return m_editable ? UISkin::kBlack : UISkin::kReadOnlyText;
}

void UIEditBase::Paint(UICanvas& canvas) {
  UISkin::FieldBackground(canvas, m_border, m_corner_radius, m_border_colour, width(), height());
  // An empty field still needs the rest when focused, for its caret.
  if (m_model.text().empty() && !m_focused) return;
  const Layout layout = MakeLayout();
  canvas.SaveState();
  // The clip is given in field coordinates, so it must precede the translation; afterwards
  // everything is relative to the box.
  canvas.ClipRect(layout.box.x, layout.box.y, layout.box.width, layout.box.height);
  canvas.Translate(layout.box.x, layout.box.y);
  UISkin::FieldText text{layout.shown, layout.widths, m_model.selection_start(), m_model.selection_end(),
                         TextColour()};
  UISkin::FieldLine(canvas, text, -m_model.scroll(), layout.line_height, *m_font);
  if (m_focused) {
    const int32_t x =
        static_cast<int32_t>(UIEditModel::ExtentBefore(layout.widths, m_model.caret())) - m_model.scroll();
    // With 42 pixels before the caret and a scroll of 30, x is 12 and the anchor 17, adding the
    // box's left offset of 5. An anchor of 0 means the caret lies beyond the right edge, and
    // OnLimitReached then uses the field's edge instead.
    if (x < layout.box.width) {
      UISkin::Caret(canvas, x, layout.line_height);
      m_tip_anchor = x + 5;
    } else {
      m_tip_anchor = 0;
    }
  }
  canvas.RestoreState();
}

void UIEditBase::OnLButtonDown(int32_t x, int32_t y) {
  m_dragging = true;
  m_model.SetCaret(IndexAtPoint(x, y));
  m_model.ClearSelection();
  InvalidateFrame();
}

void UIEditBase::OnMouseMove(int32_t x, int32_t y) {
  if (!m_dragging) return;
  const int32_t index = IndexAtPoint(x, y);
  m_model.SelectTo(index);
  // Scrolls along with the drag, so a selection can grow past the visible text.
  EnsureCharVisible(index);
  Invalidate();
}

void UIEditBase::OnLButtonUp(int32_t /*x*/, int32_t /*y*/) {
  m_dragging = false;
  Invalidate();
}

void UIEditBase::OnLButtonDblClk(int32_t /*x*/, int32_t /*y*/) {
  m_model.SelectAll();
  Invalidate();
}

void UIEditBase::OnRButtonDown(int32_t x, int32_t y) {
  // The menu runs a nested loop, in which anything may happen to this field, including its
  // destruction together with the menu.
  UIRef<UIView> keep(this);
  // A second reference is needed because Destroy gives up m_menu while the popup may still be
  // running.
  UIRef<UIMenu> menu = m_menu;
  if (!menu) return;
  const UIRect screen = GetScreenRect();
  const int32_t command = menu->TrackPopup(screen.x + x, screen.y + y);
  if (destroyed()) return;
  switch (command) {
    case kUIEditCopy:
      Copy();
      break;
    case kUIEditPaste:
      Paste();
      break;
    case kUIEditCut:
      Cut();
      break;
    default:
      break;
  }
  // Checked again because Paste and Cut can run the change handler, which may destroy the field.
  if (!destroyed()) Invalidate();
}

void UIEditBase::OnSetCursor(int32_t /*x*/, int32_t /*y*/) {
  ShowCursor(UICursor::IBeam);
}

// Handles commands only; text arrives through OnChar and OnImeChar. Moving, selecting and copying
// are not tied to m_editable, deletion is checked here, and Cut and Paste check for themselves.
// The branches that call a handler touch nothing of the field afterwards.
void UIEditBase::OnKeyDown(uint32_t virtual_key) {
  BeforeKey();
  UIRef<UIView> keep(this);
  const bool control = UIControlHeld();
  switch (virtual_key) {
    case kUIKeyBack:
      if (m_editable && m_model.DeleteBackward()) Changed();
      break;
    case kUIKeyDelete:
      if (m_editable && m_model.DeleteForward()) Changed();
      break;
    case kUIKeyReturn:
      Fire(m_enter);
      break;
    case kUIKeyEscape:
      if (m_model.ClearSelection()) Invalidate();
      break;
    case kUIKeyLeft:
      m_model.MoveLeft(UIShiftHeld());
      EnsureCaretVisible();
      Invalidate();
      break;
    case kUIKeyRight:
      m_model.MoveRight(UIShiftHeld());
      EnsureCaretVisible();
      Invalidate();
      break;
    case kUIKeyA:
      if (!control) break;
      m_model.SelectAll();
      Invalidate();
      break;
    case kUIKeyC:
      if (control) Copy();
      break;
    case kUIKeyV:
      if (control) Paste();
      break;
    case kUIKeyX:
      if (control) Cut();
      break;
    default:
      break;
  }
}

void UIEditBase::OnSetFocus() {
  m_focused = true;
  Invalidate();
}

void UIEditBase::OnKillFocus() {
  m_focused = false;
  Invalidate();
}

void UIEditBase::OnChar(const std::wstring& ch) {
  if (m_editable) OnImeChar(ch);
}

void UIEditBase::OnImeChar(const std::wstring& text) {
  // Backspace and Return are already handled as keys in OnKeyDown, and a held Control marks a
  // shortcut, so inserting these would act twice. Only the first character is examined.
  if (!m_editable || text.empty() || text[0] == L'\b' || text[0] == L'\r' || UIControlHeld()) return;
  UIRef<UIView> keep(this);
  InsertText(text);
}

void UIEditBase::OnImeComposition() {
  if (!m_editable) return;
  const Layout layout = MakeLayout();
  // The caret position as in Paint, but in field coordinates, hence the added box offset; the
  // height puts the input window at the field's lower edge.
  const auto x = layout.box.x +
                 static_cast<int32_t>(UIEditModel::ExtentBefore(layout.widths, m_model.caret())) -
                 m_model.scroll();
  SetImePosition(x, height());
}

// Scrolls and requests the repaint before the handler, since the field may be gone after it.
// Returns false in that case; the caller must hold a reference for this answer to be readable.
bool UIEditBase::Changed() {
  EnsureCaretVisible();
  Invalidate();
  Fire(m_change);
  return !destroyed();
}

// Replaces the selection with as much of the text as the model accepts. Six characters with room
// for four insert four, report one change and then the limit; a full field without a selection
// reports only the limit. Takes no reference itself, so callers must hold one.
bool UIEditBase::InsertText(const std::wstring& text) {
  const bool deleted = m_model.DeleteSelection();
  const int32_t added = m_model.Insert(text, true);
  if ((deleted || added > 0) && !Changed()) return false;
  if (added < static_cast<int32_t>(text.size())) OnLimitReached();
  return true;
}

void UIEditBase::Copy() {
  // Without a selection the clipboard ends up holding an empty text.
  if (CopyAllowed()) UIClipboardSetText(m_model.SelectedText());
}

void UIEditBase::Cut() {
  if (!m_editable || !CopyAllowed() || !m_model.HasSelection()) return;
  UIRef<UIView> keep(this);
  // Must precede the deletion, which removes the text being copied.
  UIClipboardSetText(m_model.SelectedText());
  m_model.DeleteSelection();
  Changed();
}

void UIEditBase::Paste() {
  if (!m_editable) return;
  UIRef<UIView> keep(this);
  // Reading the desktop clipboard runs the main loop until its owner answers; the field may be
  // destroyed meanwhile, and then takes nothing.
  const std::optional<std::string> data = UIClipboardGetText();
  // Empty data is not the same as none: it goes on to InsertText and deletes the selection.
  if (!data || destroyed()) return;
  // Limited like typing: what does not fit is left out and the field says so.
  InsertText(UIClipboardTextForField(*data));
}

UIEdit::UIEdit(UIView* parent, int32_t id, int32_t x, int32_t y, int32_t width, int32_t height)
    : UIEditBase(parent, id, x, y, width, height) {}

// Works on read-only fields too, and runs the change handler just as an edit by the user does.
void UIEdit::SetText(const std::wstring& text) {
  UIRef<UIView> keep(this);
  if (m_model.SetText(text)) Changed();
}

std::wstring UIEdit::ShownText() const {
  if (!m_password) return m_model.text();
  // One bullet per wchar_t keeps indices equal: position 3 in the bullets is position 3 in the
  // text.
  return std::wstring(m_model.text().size(), L'\u25CF');
}

void UIEdit::Destroy() {
  UIEditBase::Destroy();
  if (UIRef<UItip> tip = std::move(m_tip)) tip->Destroy();
}

void UIEdit::OnLimitReached() {
  if (!m_tip) m_tip = new UItip();
  m_tip->set_text(L"字符串长度超出了限制");
  const UIRect screen = GetScreenRect();
  // The anchor dates from the last Paint: 17 puts the tip 22 pixels from the field's left edge, 0
  // puts it at the right edge.
  const int32_t x = screen.x + (m_tip_anchor != 0 ? m_tip_anchor + 5 : width());
  m_tip->Show(x, screen.y + height() / 2, GetHwnd());
  SetTimer(kTipTimer, kTipShownMs);
}

void UIEdit::HideTip() {
  if (m_tip && m_tip->IsShown()) m_tip->HideTip();
}

void UIEdit::OnWindowPosChanged() {
  // The tip was placed in screen coordinates and would stay behind when the field moves.
  HideTip();
  UIEditBase::OnWindowPosChanged();
}

void UIEdit::OnKillFocus() {
  HideTip();
  UIEditBase::OnKillFocus();
}

// The id is not examined, so any timer set on this field hides the tip.
bool UIEdit::OnTimer(uint32_t /*timer_id*/) {
  HideTip();
  return false;
}

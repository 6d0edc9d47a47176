/*
 * Joins four short text fields into one address entry, with typing, keys and pastes flowing from
 * one field to the next. The control creates the fields and links each to the other three under
 * the indices 1 to 4, and the fields then find their neighbours by index. Texts for several octets
 * pass through UISplitAddress and reach the other fields by SetOctetText. Changed and SetFocus can
 * run code that destroys a field, so the methods hold a reference to themselves and test
 * destroyed() before going on.
 */
#include "ui/controls/ip_edit.h"

#include "ui/controls/clipboard.h"
#include "ui/controls/keys.h"
#include "ui/controls/skin_painter.h"

namespace {

// Both bounds are inclusive; a minimum of 0 lets the empty text pass, so an octet can be cleared.
bool IsDigits(const std::wstring& text, size_t min, size_t max) {
  if (text.size() < min || text.size() > max) return false;
  for (wchar_t c : text)
    if (c < L'0' || c > L'9') return false;
  return true;
}

// A paste longer than this is no address and is not looked at.
constexpr size_t kPasteLimit = 16;

}  // namespace

std::vector<std::wstring> UISplitAddress(const std::wstring& text) {
  std::vector<std::wstring> parts;
  size_t pos = 0;
  // A trailing "." leaves pos equal to the size, which yields one empty part that fails IsDigits:
  // "1.2." gives "1" and "2".
  while (pos <= text.size() && !text.empty()) {
    const size_t dot = text.find(L'.', pos);
    const std::wstring part = text.substr(pos, dot == std::wstring::npos ? std::wstring::npos : dot - pos);
    if (!IsDigits(part, 1, 3)) break;
    // At most three digits get here, so stoi neither throws nor overflows.
    parts.push_back(std::to_wstring(std::stoi(part)));
    if (dot == std::wstring::npos) break;
    pos = dot + 1;
  }
  return parts;
}

UIIPEdit::UIIPEdit(UIView* parent, int32_t id, int32_t x, int32_t y, int32_t width, int32_t height)
    : UIEditBase(parent, id, x, y, width, height) {}

void UIIPEdit::Destroy() {
  UIEditBase::Destroy();
  // The fields hold each other; this breaks the cycle.
  auto siblings = std::move(m_siblings);
  siblings.clear();
}

void UIIPEdit::LinkSibling(int32_t index, UIIPEdit* field, int32_t own_index) {
  m_siblings[index] = field;
  m_index = own_index;
}

// Null for 0 and 5 is what stops the walk at the outer borders.
UIIPEdit* UIIPEdit::Sibling(int32_t index) const {
  auto it = m_siblings.find(index);
  return it == m_siblings.end() ? nullptr : it->second.get();
}

void UIIPEdit::SetOctetText(const std::wstring& text) {
  if (m_numeric && !IsDigits(text, 0, 3)) return;
  UIRef<UIView> keep(this);
  if (m_model.SetText(text)) Changed();
}

void UIIPEdit::OnLButtonDown(int32_t x, int32_t y) {
  m_dragging = true;
  m_model.SetCaret(IndexAtPoint(x, y));
  m_model.ClearSelection();
  for (auto& entry : m_siblings) entry.second->m_model.ClearSelection();
  Invalidate();
}

// The reference keeps the neighbour alive while it takes the focus; without a neighbour the focus
// stays here.
void UIIPEdit::FocusSibling(int32_t index) {
  if (UIRef<UIIPEdit> field = Sibling(index)) field->SetFocus();
}

void UIIPEdit::OnKeyDown(uint32_t virtual_key) {
  UIRef<UIView> keep(this);
  const bool plain_arrow = (virtual_key == kUIKeyLeft || virtual_key == kUIKeyRight) && !UIShiftHeld();
  // Only a Backspace with nothing to delete in front of it leaves the field; any other goes to the
  // base class.
  if (virtual_key == kUIKeyBack && m_editable && !m_model.HasSelection() && m_model.caret() == 0) {
    FocusSibling(m_index - 1);
  } else if (virtual_key == kUIKeySpace || virtual_key == kUIKeyDecimal || virtual_key == kUIKeyPeriod) {
    UIRef<UIIPEdit> next = Sibling(m_index + 1);
    // An empty octet is not skipped. The next one is fully selected, so that typing replaces its
    // old number.
    if (next && !m_model.text().empty()) {
      m_model.ClearSelection();
      next->m_model.SelectAll();
      next->Invalidate();
      next->SetFocus();
    }
  } else if (plain_arrow && virtual_key == kUIKeyLeft) {
    m_model.ClearSelection();
    if (m_model.caret() > 0)
      m_model.MoveLeft(false);
    else
      FocusSibling(m_index - 1);
  } else if (plain_arrow) {
    m_model.ClearSelection();
    if (m_model.caret() < m_model.length())
      m_model.MoveRight(false);
    else
      FocusSibling(m_index + 1);
  } else {
    UIEditBase::OnKeyDown(virtual_key);
    return;
  }
  if (destroyed()) return;
  EnsureCaretVisible();
  Invalidate();
}

void UIIPEdit::OnChar(const std::wstring& ch) {
  Type(ch);
}

void UIIPEdit::OnImeChar(const std::wstring& text) {
  Type(text);
}

// The order of the tests matters: the empty text passes IsDigits, so it must be ruled out before
// text[0] is read. Deleting the selection first makes room, so typing over a selected "192" stays
// in this field. With "192" full and nothing selected, a typed "1" replaces the whole text of the
// next octet.
void UIIPEdit::Type(const std::wstring& text) {
  if (!m_editable) return;
  if (m_numeric && !IsDigits(text, 0, 3)) return;
  if (text.empty() || text[0] == L'\b' || text[0] == L'.' || text[0] == L'\r' || UIControlHeld()) return;
  UIRef<UIView> keep(this);
  const bool deleted = m_model.DeleteSelection();
  if (m_model.Room() > 0) {
    m_model.Insert(text, true);
    Changed();
    return;
  }
  // Deleting can still leave no room, for instance with a maximum of 0; the owner is told of the
  // deletion before the focus moves on.
  if (deleted && !Changed()) return;
  // The field is full: the typing goes on in the next field, which takes the focus.
  UIRef<UIIPEdit> next = Sibling(m_index + 1);
  if (!next) return;
  next->SetFocus();
  next->SetOctetText(text);
  if (destroyed()) return;
  EnsureCaretVisible();
  Invalidate();
}

void UIIPEdit::Paste() {
  if (!m_editable) return;
  UIRef<UIView> keep(this);
  // The field may be destroyed while the clipboard's owner is asked (see UIEditBase::Paste).
  const std::optional<std::string> data = UIClipboardGetText();
  if (!data || destroyed()) return;
  m_model.DeleteSelection();
  const std::wstring text = UIClipboardTextForField(*data);
  if (text.size() < kPasteLimit) {
    const std::vector<std::wstring> parts = UISplitAddress(text);
    if (parts.size() == 1) {
      m_model.Assign(parts[0]);
    } else if (parts.size() == UIIPAdressCtrl::kOctetCount) {
      if (m_index >= 1 && m_index <= UIIPAdressCtrl::kOctetCount) m_model.Assign(parts[m_index - 1]);
      // A copy: a sibling's change handler may unlink or destroy the fields.
      auto siblings = m_siblings;
      for (auto& [index, field] : siblings)
        if (index >= 1 && index <= UIIPAdressCtrl::kOctetCount) field->SetOctetText(parts[index - 1]);
      if (destroyed()) return;
    }
  }
  m_model.SetCaret(m_model.length());
  Changed();
}

UIIPAdressCtrl::UIIPAdressCtrl(UIView* parent, int32_t id, int32_t x, int32_t y, int32_t width,
                               int32_t height)
    : UIControl(parent, id, x, y, width, height) {
  // Three gaps of 10 hold the dots and the rest is divided by four. A width of 230 gives fw = 50,
  // octets at 0, 60, 120 and 180, and dots at 50, 110 and 170.
  const int32_t fw = (width - 30) / 4;
  const int32_t lefts[kOctetCount] = {0, fw + 10, 2 * fw + 20, 3 * fw + 30};
  const int32_t widths[kOctetCount] = {fw - 1, fw, fw - 1, fw - 1};
  for (int32_t i = 0; i < kOctetCount; ++i) {
    m_octets[i] = new UIIPEdit(this, 3004 + i, 0, 0, 0, 0);
    m_octets[i]->SetAnchors(lefts[i], 1, -1, -1, widths[i], height - 4);
    m_octets[i]->set_max_length(3);
    m_octets[i]->set_numeric(true);
  }
  for (int32_t i = 0; i < kOctetCount - 1; ++i) {
    m_dots[i] = new UIStatic(this, 3008 + i, (i + 1) * fw + i * 10, 1, 10, height - 4, L".");
    m_dots[i]->set_text_colour(m_dot_colour);
  }
  for (int32_t i = 0; i < kOctetCount; ++i)
    for (int32_t j = 0; j < kOctetCount; ++j)
      if (i != j) m_octets[i]->LinkSibling(j + 1, m_octets[j].get(), i + 1);
}

// An empty octet gives a text such as "10.-1.0.1", which SetAddress does not take back, since "-1"
// is not all digits.
std::wstring UIIPAdressCtrl::GetAddress() {
  std::wstring address;
  for (int32_t i = 0; i < kOctetCount; ++i) {
    if (i > 0) address += L'.';
    const std::wstring octet = m_octets[i] ? m_octets[i]->GetText() : std::wstring();
    address += octet.empty() ? L"-1" : octet;
  }
  m_address = address;
  return address;
}

void UIIPAdressCtrl::SetAddress(const std::wstring& text) {
  const std::vector<std::wstring> parts = UISplitAddress(text);
  if (parts.size() != kOctetCount) return;
  UIRef<UIView> keep(this);
  // Each octet's change handler may destroy the control, so both it and the field are tested again
  // on every round.
  for (int32_t i = 0; i < kOctetCount && !destroyed(); ++i)
    if (UIRef<UIIPEdit> field = m_octets[i]) field->SetOctetText(parts[i]);
}

void UIIPAdressCtrl::Destroy() {
  UIControl::Destroy();
  for (auto& octet : m_octets) octet.reset();
  for (auto& dot : m_dots) dot.reset();
}

void UIIPAdressCtrl::SetFocus() {
  if (m_octets[0]) m_octets[0]->SetFocus();
}

void UIIPAdressCtrl::Paint(UICanvas& canvas) {
  UISkin::OutlinedBox(canvas, m_rounded, m_corner_radius, m_border_colour, width(), height());
}

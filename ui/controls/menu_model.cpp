/*
 * Keeps the items and the hovered index, and does the arithmetic for layout and hit testing.
 * ItemAt, ItemTop and ContentSize stack the items from height 0 with the same two heights, and
 * UISkin::Menu draws them that way, so these have to change together. Indices count separators
 * too. Two free functions place a pop-up and wrap a tip's text.
 */
#include "ui/controls/menu_model.h"

#include <algorithm>

// "Save &As" is stored as "Save As" with key_index 5, and "A&&B" as "A&B" with no key. Only the
// first mark names a key, and a lone '&' at the end is kept as text.
void UIMenuModel::AddItem(std::wstring text, int32_t id, std::unique_ptr<UIImage> icon) {
  std::wstring shown;
  int32_t key_index = -1;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'&' && i + 1 < text.size()) {
      ++i;
      if (text[i] != L'&' && key_index < 0) key_index = static_cast<int32_t>(shown.size());
    }
    shown += text[i];
  }
  m_items.push_back(UIMenuItem{std::move(shown), id, false, std::move(icon), key_index});
}

void UIMenuModel::AddSeparator() {
  m_items.push_back(UIMenuItem{std::wstring(), 0, true, nullptr});
}

void UIMenuModel::Clear() {
  m_items.clear();
  m_hovered = -1;
}

int32_t UIMenuModel::ItemAt(int32_t y) const {
  int32_t top = 0;
  for (size_t i = 0; i < m_items.size(); ++i) {
    if (m_items[i].separator) {
      top += kSeparatorHeight;
      continue;
    }
    // With two text items 26 high, y = 26 hits neither and y = 27 hits the second.
    if (top < y && y < top + m_item_height) return static_cast<int32_t>(i);
    top += m_item_height;
  }
  return -1;
}

int32_t UIMenuModel::ItemTop(int32_t index) const {
  int32_t top = 0;
  for (int32_t i = 0; i < index && i < static_cast<int32_t>(m_items.size()); ++i)
    top += m_items[i].separator ? kSeparatorHeight : m_item_height;
  return top;
}

UIRect UIMenuModel::ContentSize(const std::function<int32_t(const std::wstring&)>& measure) const {
  UIRect size{0, 0, m_text_margin + kMinTextWidth, 0};
  for (const auto& item : m_items) {
    if (item.separator) {
      size.height += kSeparatorHeight;
      continue;
    }
    size.height += m_item_height;
    // With margin 30, a text 50 wide gives 80, raised to 90, so the menu is 120 wide; a text 100
    // wide makes it 160.
    const int32_t text = std::max(measure(item.text) + kTextPadding, kMinTextWidth);
    size.width = std::max(size.width, text + m_text_margin);
  }
  return size;
}

bool UIMenuModel::SetHovered(int32_t index) {
  if (index == m_hovered) return false;
  m_hovered = index;
  return true;
}

int32_t UIMenuModel::NextTextItem(int32_t step) const {
  const auto n = static_cast<int32_t>(m_items.size());
  if (n == 0) return -1;
  int32_t i = m_hovered;
  // At most n steps, so a menu of separators alone still ends. From item 0 of 3, step -1 gives (-1
  // + 3) % 3 = 2.
  for (int32_t k = 0; k < n; ++k) {
    if (i < 0)
      i = step > 0 ? 0 : n - 1;
    else
      i = ((i + step) % n + n) % n;
    if (!m_items[i].separator) return i;
  }
  return -1;
}

int32_t UIMenuModel::ItemForKey(uint32_t virtual_key) const {
  for (size_t i = 0; i < m_items.size(); ++i) {
    const UIMenuItem& item = m_items[i];
    if (item.separator || item.key_index < 0) continue;
    wchar_t c = item.text[item.key_index];
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    const bool letter_or_digit = (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9');
    if (letter_or_digit && static_cast<uint32_t>(c) == virtual_key) return static_cast<int32_t>(i);
  }
  return -1;
}

UIRect UIPlaceMenu(UIPoint at, int32_t width, int32_t height, const UIRect& work_area) {
  UIRect r{at.x, at.y, width, height};
  // In a 1920 by 1040 work area at (0, 0), a 160 by 55 menu asked for at (1900, 1030) flips to
  // (1740, 975).
  if (r.x + width > work_area.x + work_area.width) r.x -= width;
  if (r.y + height > work_area.y + work_area.height) r.y -= height;
  r.x = std::max(r.x, work_area.x);
  r.y = std::max(r.y, work_area.y);
  return r;
}

std::vector<std::pair<int32_t, int32_t>> UIWrapTipText(const std::vector<float>& widths, float max_width) {
  std::vector<std::pair<int32_t, int32_t>> lines;
  const auto n = static_cast<int32_t>(widths.size());
  int32_t first = 0;
  float sum = 0;
  for (int32_t i = 0; i < n; ++i) {
    // The test i > first lets a character wider than max_width have its own line. Widths 4, 4, 4
    // with max_width 10 give {0, 2} and {2, 3}.
    if (sum + widths[i] > max_width && i > first) {
      lines.emplace_back(first, i);
      first = i;
      sum = 0;
    }
    sum += widths[i];
  }
  if (n > first || lines.empty()) lines.emplace_back(first, n);
  return lines;
}

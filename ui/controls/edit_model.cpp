/*
 * Edits one string with the caret and selection held as indices into it, and derives a scroll
 * offset from character widths the caller passes in. Deleting or inserting moves the caret in the
 * same step, so it stays within the new text. Insert ignores the selection, so a caller that
 * replaces one runs DeleteSelection first. Repainting, scrolling after an edit and telling the
 * owner are left to the caller.
 */
#include "ui/controls/edit_model.h"

#include <algorithm>
#include <limits>

std::wstring UIEditModel::SelectedText() const {
  if (!HasSelection()) return std::wstring();
  return m_text.substr(m_sel_start, m_sel_end - m_sel_start);
}

// Assign does not apply the limit, so the text can be longer than the maximum; the result then
// stops at 0 instead of going negative.
int32_t UIEditModel::Room() const {
  if (m_max_length < 0) return std::numeric_limits<int32_t>::max();
  return std::max(0, m_max_length - length());
}

bool UIEditModel::SetText(const std::wstring& text) {
  if (text == m_text) return false;
  Assign(text);
  return true;
}

void UIEditModel::Assign(const std::wstring& text) {
  m_text = text;
  m_sel_start = m_sel_end = -1;
  m_caret = length();
}

bool UIEditModel::ClearSelection() {
  const bool had = HasSelection();
  m_sel_start = m_sel_end = -1;
  return had;
}

bool UIEditModel::DeleteSelection() {
  if (!HasSelection()) {
    m_sel_start = m_sel_end = -1;
    return false;
  }
  m_text.erase(m_sel_start, m_sel_end - m_sel_start);
  m_caret = m_sel_start;
  m_sel_start = m_sel_end = -1;
  return true;
}

bool UIEditModel::DeleteBackward() {
  if (DeleteSelection()) return true;
  if (m_caret <= 0) return false;
  m_text.erase(m_caret - 1, 1);
  --m_caret;
  return true;
}

bool UIEditModel::DeleteForward() {
  if (DeleteSelection()) return true;
  if (m_caret >= length()) return false;
  m_text.erase(m_caret, 1);
  return true;
}

int32_t UIEditModel::Insert(const std::wstring& text, bool limited) {
  const int32_t count =
      limited ? std::min(static_cast<int32_t>(text.size()), Room()) : static_cast<int32_t>(text.size());
  if (count <= 0) return 0;
  m_text.insert(m_caret, text, 0, count);
  m_caret += count;
  return count;
}

// With `extend`, the end of the selection that lies at the caret moves and the other stays. In
// "abcd" with the caret at 2, one step left selects 1 … 2; MoveRight then moves the start back to
// 2, and Normalise turns the empty range into no selection.
void UIEditModel::MoveLeft(bool extend) {
  const int32_t to = m_caret > 0 ? m_caret - 1 : m_caret;
  if (!extend) {
    m_caret = to;
    ClearSelection();
    return;
  }
  if (!HasSelection()) {
    m_sel_start = to;
    m_sel_end = m_caret;
  } else if (m_sel_end == m_caret) {
    m_sel_end = to;
  } else if (m_sel_start == m_caret) {
    m_sel_start = to;
  } else {
    m_sel_start = to;
    m_sel_end = m_caret;
  }
  m_caret = to;
  Normalise();
}

void UIEditModel::MoveRight(bool extend) {
  const int32_t to = m_caret < length() ? m_caret + 1 : m_caret;
  if (!extend) {
    m_caret = to;
    ClearSelection();
    return;
  }
  if (!HasSelection()) {
    m_sel_start = m_caret;
    m_sel_end = to;
  } else if (m_sel_start == m_caret) {
    m_sel_start = to;
  } else if (m_sel_end == m_caret) {
    m_sel_end = to;
  } else {
    m_sel_start = m_caret;
    m_sel_end = to;
  }
  m_caret = to;
  Normalise();
}

void UIEditModel::SelectAll() {
  Select(0, length(), length());
}

void UIEditModel::Select(int32_t start, int32_t end, int32_t caret) {
  m_sel_start = start;
  m_sel_end = end;
  SetCaret(caret);
  Normalise();
}

void UIEditModel::SetCaret(int32_t index) {
  m_caret = std::clamp(index, 0, length());
}

// The caret stays put as the anchor, so a drag can cross it: with the caret at 3, index 1 selects
// 1 … 3 and index 5 selects 3 … 5.
void UIEditModel::SelectTo(int32_t index) {
  index = std::clamp(index, 0, length());
  if (index < m_caret) {
    m_sel_start = index;
    m_sel_end = m_caret;
  } else if (m_caret < index) {
    m_sel_start = m_caret;
    m_sel_end = index;
  }
}

void UIEditModel::Normalise() {
  // Ends that meet (or cross) select nothing; the ends always lie within the text.
  if (m_sel_start > m_sel_end) std::swap(m_sel_start, m_sel_end);
  m_sel_start = std::clamp(m_sel_start, -1, length());
  m_sel_end = std::clamp(m_sel_end, -1, length());
  if (m_sel_start < 0 || m_sel_start >= m_sel_end) m_sel_start = m_sel_end = -1;
}

float UIEditModel::ExtentBefore(const std::vector<float>& widths, int32_t index) {
  float x = 0;
  for (int32_t i = 0; i < index && i < static_cast<int32_t>(widths.size()); ++i) x += widths[i];
  return x;
}

// For two characters 10 wide, x = 4 gives 0, x = 5 gives 1 and x = 15 gives 2.
int32_t UIEditModel::IndexAtX(const std::vector<float>& widths, float x) {
  float left = 0;
  const auto n = static_cast<int32_t>(widths.size());
  int32_t i = 0;
  while (i < n && x >= left + widths[i] / 2) left += widths[i++];
  return i;
}

void UIEditModel::EnsureCharVisible(int32_t index, const std::vector<float>& widths, int32_t line_height,
                                    int32_t width) {
  if (width < 10) {
    m_scroll = 0;
    return;
  }
  const int32_t avail = width - 6;
  const auto total = static_cast<int32_t>(ExtentBefore(widths, static_cast<int32_t>(widths.size())));
  const auto x = index < 0 ? 0 : static_cast<int32_t>(ExtentBefore(widths, index));
  // One line height is the margin that triggers scrolling, three are the space left afterwards, so
  // the next few steps need no scroll. With avail 100, line height 10, scroll 0 and x = 95, the
  // scroll becomes 95 + 30 - 100 = 25.
  if (x + line_height >= m_scroll + avail)
    m_scroll = x + 3 * line_height - avail;
  else if (x - line_height < m_scroll)
    m_scroll = std::max(0, x - 3 * line_height);
  if (total < avail) m_scroll = 0;
}

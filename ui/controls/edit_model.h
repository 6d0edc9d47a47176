// The state of a single-line text field without any drawing: text, caret, selection, the
// maximum length, and the horizontal scroll offset that keeps the caret in view. Indices are
// character positions 0 … length; the selection is start < end, or none (both -1).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class UIEditModel {
 public:
  const std::wstring& text() const { return m_text; }
  int32_t length() const { return static_cast<int32_t>(m_text.size()); }
  int32_t caret() const { return m_caret; }
  int32_t selection_start() const { return m_sel_start; }
  int32_t selection_end() const { return m_sel_end; }
  bool HasSelection() const { return m_sel_start >= 0 && m_sel_start < m_sel_end; }
  std::wstring SelectedText() const;
  // -1: unlimited.
  int32_t max_length() const { return m_max_length; }
  void set_max_length(int32_t max_length) { m_max_length = max_length < 0 ? -1 : max_length; }
  // How many characters may still be added (a large number when unlimited).
  int32_t Room() const;
  int32_t scroll() const { return m_scroll; }

  // Replaces the text, clears the selection and puts the caret at the end; false (nothing
  // changed) when the text is equal.
  bool SetText(const std::wstring& text);
  // The same without the equality test.
  void Assign(const std::wstring& text);
  // False when there was no selection.
  bool ClearSelection();
  // Removes the selection and puts the caret at its start; false when there was none.
  bool DeleteSelection();
  // Backspace and Delete: the selection, else the character before (at) the caret. False
  // when nothing was removed.
  bool DeleteBackward();
  bool DeleteForward();
  // Inserts at the caret and moves the caret behind it: the whole text, or with
  // `limited` only as much as the maximum length leaves room for. Answers how many
  // characters went in.
  int32_t Insert(const std::wstring& text, bool limited);

  // The arrows: one character left or right, clearing the selection, or with `extend`
  // growing or shrinking the selection at the caret's end.
  void MoveLeft(bool extend);
  void MoveRight(bool extend);
  void SelectAll();
  // Selects (start, end) with the caret at `caret`; an empty range selects nothing.
  void Select(int32_t start, int32_t end, int32_t caret);
  // Caret to the index (limited to 0 … length); the selection is left alone.
  void SetCaret(int32_t index);
  // The mouse selection: from the caret (where the button went down) to the index.
  void SelectTo(int32_t index);

  // Scrolls so that the character boundary at `index` is in view of a field `width` wide
  // (the text box is width - 6), for characters of the widths and the line height.
  void EnsureCharVisible(int32_t index, const std::vector<float>& widths, int32_t line_height, int32_t width);

  // The width of the characters before the index (all of them when it is beyond the end).
  static float ExtentBefore(const std::vector<float>& widths, int32_t index);
  // The character boundary nearest to x on one line of characters of the widths, x
  // measured from the line's start: a point on the left half of a character gives its
  // index, on its right half the next one.
  static int32_t IndexAtX(const std::vector<float>& widths, float x);

 private:
  void Normalise();

  std::wstring m_text;
  int32_t m_caret = 0;
  int32_t m_sel_start = -1;
  int32_t m_sel_end = -1;
  int32_t m_max_length = -1;
  int32_t m_scroll = 0;
};

// The IPv4 address field: UIIPAdressCtrl holds four octet fields (UIIPEdit) separated by
// three "." labels. An octet takes up to three digits and hands the focus on by itself: a
// full field passes further typing to the next one, the arrows and Backspace walk across the
// borders, "." and Space jump ahead, and pasting a dotted address fills all four fields.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ui/controls/edit.h"
#include "ui/controls/label.h"

// The leading parts of a dotted text that are one to three digits, each rewritten as a
// decimal number ("010" gives "10"), up to the first part that is not; an empty last part
// (a trailing ".") adds nothing. No range is checked: a part may be 0 … 999.
std::vector<std::wstring> UISplitAddress(const std::wstring& text);

class UIIPEdit : public UIEditBase {
 public:
  UIIPEdit(UIView* parent, int32_t id, int32_t x, int32_t y, int32_t width, int32_t height);

  // Replaces a different text (clears the selection, caret at the end) and tells the owner;
  // with the numeric flag, a text that is not zero to three digits changes nothing.
  void SetOctetText(const std::wstring& text);
  // Makes `field` this field's neighbour at `index`, and `own_index` this field's index.
  void LinkSibling(int32_t index, UIIPEdit* field, int32_t own_index);
  void set_numeric(bool numeric) { m_numeric = numeric; }
  int32_t index() const { return m_index; }

  void Destroy() override;
  void OnLButtonDown(int32_t x, int32_t y) override;
  void OnKeyDown(uint32_t virtual_key) override;
  void OnChar(const std::wstring& ch) override;
  void OnImeChar(const std::wstring& text) override;
  void Paste() override;

 protected:
  // An octet's text is black also when read-only.
  uint32_t TextColour() const override { return 0xFF000000; }

 private:
  UIIPEdit* Sibling(int32_t index) const;
  void Type(const std::wstring& text);
  // The arrows and Backspace hand the focus to a neighbour.
  void FocusSibling(int32_t index);

  bool m_numeric = false;
  // 1 … 4 once the control has linked its fields.
  int32_t m_index = 10;
  std::map<int32_t, UIRef<UIIPEdit>> m_siblings;
};

class UIIPAdressCtrl : public UIControl {
 public:
  static constexpr int32_t kOctetCount = 4;

  UIIPAdressCtrl(UIView* parent, int32_t id, int32_t x, int32_t y, int32_t width, int32_t height);

  // The four octets joined by ".", an empty octet written "-1"; also kept in address().
  std::wstring GetAddress();
  // Sets the four octets from a dotted text that gives exactly four parts; else nothing.
  void SetAddress(const std::wstring& text);

  void Destroy() override;
  // The first octet takes the focus.
  void SetFocus() override;
  void Paint(UICanvas& canvas) override;

  void set_rounded(bool rounded) { m_rounded = rounded; }
  void set_border_colour(uint32_t colour) { m_border_colour = colour; }
  void set_corner_radius(float radius) { m_corner_radius = radius; }
  // The octet fields, 0 … 3 from the left (null after Destroy).
  UIIPEdit* octet(int32_t i) const { return i >= 0 && i < kOctetCount ? m_octets[i].get() : nullptr; }
  UIStatic* dot(int32_t i) const { return i >= 0 && i < kOctetCount - 1 ? m_dots[i].get() : nullptr; }
  const std::wstring& address() const { return m_address; }

 private:
  std::wstring m_address;
  uint32_t m_border_colour = 0xFF000000;
  uint32_t m_dot_colour = 0xFF0F0F0F;
  float m_corner_radius = 0;
  bool m_rounded = false;
  UIRef<UIIPEdit> m_octets[kOctetCount];
  UIRef<UIStatic> m_dots[kOctetCount - 1];
};

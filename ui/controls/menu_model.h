// The item model of the pop-up menus and of the balloon tip, with the geometry that goes
// with it: the menu's size, the item under a point, keyboard movement, and where a pop-up
// opens against the work area of its monitor. Nothing here draws or needs a window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/image.h"
#include "ui/types.h"

// An item's text may name its key: "&X" shows X underlined, and typing X while the menu is
// open chooses the item; "&&" shows one '&'.
struct UIMenuItem {
  std::wstring text;  // as shown, without the key marks
  int32_t id = 0;
  bool separator = false;
  std::unique_ptr<UIImage> icon;  // UIPopMenu only; may be null
  int32_t key_index = -1;         // the index in `text` of the item's key character, or -1
};

class UIMenuModel {
 public:
  static constexpr int32_t kSeparatorHeight = 3;
  static constexpr int32_t kMinTextWidth = 90;
  static constexpr int32_t kTextPadding = 30;

  explicit UIMenuModel(int32_t text_margin, int32_t item_height = 26)
      : m_text_margin(text_margin), m_item_height(item_height) {}

  void AddItem(std::wstring text, int32_t id, std::unique_ptr<UIImage> icon = nullptr);
  void AddSeparator();
  void Clear();

  // The index of the text item that holds the height y (strictly inside it: a point on the
  // boundary of two items is in neither), or -1. Separators are never hit.
  int32_t ItemAt(int32_t y) const;
  // The top of the item, walking the items as ItemAt does.
  int32_t ItemTop(int32_t index) const;
  // The menu's size (0, 0, width, height) for item texts whose widths `measure` gives.
  UIRect ContentSize(const std::function<int32_t(const std::wstring&)>& measure) const;

  // Hover: false when it did not change.
  bool SetHovered(int32_t index);
  // The text item after (step 1) or before (step -1) the hovered one, wrapping round; with
  // nothing hovered, the first (last) text item. -1 when the menu has no text item.
  int32_t NextTextItem(int32_t step) const;
  // The first text item whose key is the virtual key (a letter or digit, as its upper-case
  // code), or -1.
  int32_t ItemForKey(uint32_t virtual_key) const;

  const std::vector<UIMenuItem>& items() const { return m_items; }
  int32_t hovered() const { return m_hovered; }
  int32_t text_margin() const { return m_text_margin; }
  int32_t item_height() const { return m_item_height; }

 private:
  int32_t m_text_margin;
  int32_t m_item_height;
  std::vector<UIMenuItem> m_items;
  int32_t m_hovered = -1;
};

// Where a pop-up of the size opens for a screen point: right of and below the point, or
// left of (above) it when it would leave the work area on the right (bottom); never
// starting left of (above) the work area.
UIRect UIPlaceMenu(UIPoint at, int32_t width, int32_t height, const UIRect& work_area);

// The lines of a tip text whose characters have the widths: a line takes characters while
// its width stays within max_width, and always at least one. An empty text is one empty
// line. Each line is {first index, end index}.
std::vector<std::pair<int32_t, int32_t>> UIWrapTipText(const std::vector<float>& widths, float max_width);

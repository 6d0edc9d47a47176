/*
 * Paints the controls' looks onto a canvas the caller supplies, with the control's top left corner
 * at (0, 0) and its size in w and h. The functions keep no control state: text, colours, selection
 * and hover come in as arguments or from the menu model. Within a function the order of calls
 * matters, as later fills cover earlier ones. Text is measured on one shared canvas, which the
 * menus also use to find their width.
 */
#include "ui/controls/skin_painter.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace UISkin {

namespace {

constexpr uint32_t kMenuHover = 0xFF2A89E0;
constexpr uint32_t kMenuOutline = 0xFF2A89CC;
constexpr uint32_t kMenuSeparator = 0xFFD3D3D3;
constexpr uint32_t kIconMenuBackground = 0xFFF2F7FD;
constexpr uint32_t kIconColumn = 0xFFE4EFE9;
constexpr int32_t kIconColumnWidth = 30;

std::unique_ptr<UIFont> FaceFont(int32_t font_size, const std::wstring& face) {
  if (face.empty()) return UICreateFont(static_cast<float>(font_size));
  return UICreateFontEx(static_cast<float>(font_size), false, face, false, false);
}

// Sums the widths in [from, to), cut to the vector's bounds; an empty or reversed range gives 0.
float Extent(const std::vector<float>& widths, int32_t from, int32_t to) {
  float sum = 0;
  for (int32_t i = std::max(from, 0); i < to && i < static_cast<int32_t>(widths.size()); ++i)
    sum += widths[i];
  return sum;
}

}  // namespace

// One pixel is enough because this canvas is used for measuring text, not for showing it. It is
// created once and shared by its callers.
UICanvas& MeasureCanvas() {
  static UICanvas canvas(1, 1);
  return canvas;
}

void StripCell(UICanvas& canvas, const UIImage* strip, int32_t cells, int32_t cell, int32_t w, int32_t h) {
  if (!strip || cells < 1) return;
  // Whole-number division: a strip 100 wide with 3 cells has cells 33 wide, and its last pixel
  // column is not used. A cell index out of range is clamped, so 5 of 3 draws cell 2 and -1 draws
  // cell 0.
  const int32_t cell_width = strip->Width() / cells;
  cell = std::clamp(cell, 0, cells - 1);
  canvas.DrawImagePart(strip, 0, 0, w, h, cell * cell_width, 0, cell_width, strip->Height());
}

void Caption(UICanvas& canvas, const std::wstring& text, uint32_t colour, int32_t font_size,
             const std::wstring& face, int32_t w, int32_t h) {
  if (text.empty()) return;
  auto font = FaceFont(font_size, face);
  canvas.DrawText(text, colour, 0, 0, w, h, kUITextCenter | kUITextVCenter, font.get());
}

// text_colour is written back to the caller in states 0 to 2. In another state the caller's colour
// is used as it stands, no background is filled, and the border is black.
void FlatButton(UICanvas& canvas, int32_t state, uint32_t background, uint32_t normal_text,
                uint32_t normal_border, uint32_t& text_colour, const std::wstring& text, int32_t font_size,
                const std::wstring& face, int32_t w, int32_t h) {
  uint32_t border = kBlack;
  switch (state) {
    case 0:
      text_colour = normal_text;
      border = normal_border;
      canvas.FillRect(background, 0, 0, w, h);
      break;
    case 1:
      text_colour = border = 0xFF53D594;
      canvas.FillRect(background, 0, 0, w, h);
      break;
    // The border is not set here, so this state keeps the black it started with.
    case 2:
      text_colour = 0xFF5A5A5A;
      canvas.FillRect(background, 0, 0, w, h);
      break;
    default:
      break;
  }
  canvas.DrawRect(1.0f, border, 0, 0, w, h);
  Caption(canvas, text, text_colour, font_size, face, w, h);
}

void FieldBackground(UICanvas& canvas, bool border, float radius, uint32_t border_colour, int32_t w,
                     int32_t h) {
  canvas.SetSmoothingMode(UISmoothingMode::AntiAlias);
  if (border) {
    canvas.FillRoundRect(radius, kWhite, 0, 0, w, h);
    canvas.DrawRoundRect(1.0f, radius, border_colour, 0, 0, w, h);
  } else {
    canvas.FillRect(kWhite, 0, 0, w, h);
  }
}

// Unlike FieldBackground, the square form here has an outline too. A rounded box with radius 0 is
// drawn square.
void OutlinedBox(UICanvas& canvas, bool rounded, float radius, uint32_t border_colour, int32_t w, int32_t h) {
  if (rounded && radius > 0) {
    canvas.FillRoundRect(radius, kWhite, 0, 0, w, h);
    canvas.DrawRoundRect(1.0f, radius, border_colour, 0, 0, w, h);
  } else {
    canvas.FillRect(kWhite, 0, 0, w, h);
    canvas.DrawRect(1.0f, border_colour, 0, 0, w, h);
  }
}

void FieldLine(UICanvas& canvas, const FieldText& text, int32_t x, int32_t line_height, const UIFont& font) {
  const auto n = static_cast<int32_t>(text.shown.size());
  // With no selection both ends stay at n, so the first run draws the whole text and the other two
  // are empty. For 5 characters and selection 1 to 3 the runs are 0-1, 1-3 and 3-5; a selection of
  // 3 to 9 is cut to 3-5.
  int32_t sel_start = n;
  int32_t sel_end = n;
  if (text.selection_start >= 0 && text.selection_start < text.selection_end) {
    sel_start = std::min(text.selection_start, n);
    sel_end = std::min(text.selection_end, n);
  }
  // Each run gets a rectangle one line height wider than its extent, so a glyph's ink past
  // its advance is not cut; the next run, drawn later, paints over that margin.
  // Text and selection are drawn on whole pixels, like the single-line text path itself.
  canvas.SaveState();
  canvas.SetSmoothingMode(UISmoothingMode::None);
  auto run = [&](int32_t from, int32_t to, uint32_t colour, uint32_t back) {
    if (from >= to) return;
    // The left edge is summed from the start of the text for each run, so rounding does not build
    // up from run to run. With widths 6.4 and 6.4, the second character starts at x + 6 and its
    // fill is 7 wide.
    const float left = Extent(text.widths, 0, from);
    const float extent = Extent(text.widths, from, to);
    const auto rx = x + static_cast<int32_t>(left);
    // The fill covers the extent alone, without the extra line height given to the text rectangle,
    // so the highlight ends with the selection.
    if (back != kWhite) canvas.FillRect(back, rx, 0, static_cast<int32_t>(std::ceil(extent)), line_height);
    canvas.DrawGdiText(text.shown.substr(from, to - from), colour, back, rx, 0,
                       static_cast<int32_t>(std::ceil(extent)) + line_height, line_height, &font);
  };
  // Left to right is required: each run has to cover the margin of the one before it.
  run(0, sel_start, text.colour, kWhite);
  run(sel_start, sel_end, kWhite, kSelection);
  run(sel_end, n, text.colour, kWhite);
  canvas.RestoreState();
}

void Caret(UICanvas& canvas, int32_t x, int32_t line_height) {
  canvas.SaveState();
  canvas.SetSmoothingMode(UISmoothingMode::None);
  canvas.FillRect(kBlack, x, 0, 1, line_height);
  canvas.RestoreState();
}

void LabelText(UICanvas& canvas, const std::wstring& text, uint32_t colour, int32_t font_size, int32_t w,
               int32_t h) {
  auto font = UICreateFont(static_cast<float>(font_size));
  canvas.DrawText(text, colour, 0, 0, w, h, kUITextVCenter, font.get());
}

void CheckBox(UICanvas& canvas, const UIImage* strip, bool checked, const std::wstring& text, uint32_t colour,
              int32_t font_size, int32_t w, int32_t h) {
  int32_t x = 0;
  if (strip) {
    // For a strip 32 by 16 in a control 20 high, the box is 16 wide and drawn at y = 2, a checked
    // box reads from x = 16 in the strip, and the text starts at 20. Without a strip the text
    // starts at 0.
    const int32_t half = strip->Width() / 2;
    const int32_t ih = strip->Height();
    canvas.DrawImagePart(strip, 0, (h - ih) / 2, half, ih, checked ? half : 0, 0, half, ih);
    x = half + 4;
  }
  if (text.empty()) return;
  auto font = UICreateFont(static_cast<float>(font_size));
  canvas.DrawText(text, colour, x, -1, w - x, h, kUITextVCenter | kUITextEllipsis, font.get());
}

// Draws the rows by the same stacking as UIMenuModel::ItemAt; if the two differed, the highlighted
// row would not be the one a click chooses. The Balloon look shares the plain white background but
// shows no hover.
void Menu(UICanvas& canvas, const UIMenuModel& model, MenuLook look, int32_t w, int32_t h) {
  const float radius = look == MenuLook::Icons ? 4.0f : 8.0f;
  // Clears to transparent, so the corners outside the rounded shape show what lies behind the
  // window.
  canvas.Clear(0);
  canvas.SetSmoothingMode(UISmoothingMode::AntiAlias);
  if (look == MenuLook::Icons) {
    canvas.FillRoundRect(radius, kIconMenuBackground, 0, 0, w, h);
    canvas.FillRoundRect(radius, kIconColumn, 0, 0, 36, h);
    // Squares off the icon column's right side.
    canvas.FillRect(kIconMenuBackground, 30, 0, 8, h);
  } else {
    canvas.FillRoundRect(radius, kWhite, 0, 0, w, h);
  }
  canvas.SaveState();
  // Keeps the hover fill of the first and last rows from spilling into the rounded corners.
  canvas.ClipRoundRect(radius, 0, 0, w, h);
  auto font = UICreateFont(12);
  const int32_t ih = model.item_height();
  const int32_t separator_left = look == MenuLook::Icons ? 32 : 0;
  int32_t y = 0;
  for (size_t i = 0; i < model.items().size(); ++i) {
    const UIMenuItem& item = model.items()[i];
    if (item.separator) {
      // The line lies inside the separator's 3-pixel row and, in the Icons look, starts right of
      // the icon column.
      canvas.DrawLine(1.0f, kMenuSeparator, separator_left, y + 2, w, y + 2);
      y += UIMenuModel::kSeparatorHeight;
      continue;
    }
    uint32_t colour = kBlack;
    if (look != MenuLook::Balloon && static_cast<int32_t>(i) == model.hovered()) {
      canvas.FillRect(kMenuHover, 0, y, w, ih);
      colour = kWhite;
    }
    if (look == MenuLook::Icons && item.icon)
      canvas.DrawImageCentered(item.icon.get(), 0, y, kIconColumnWidth, ih);
    canvas.DrawText(item.text, colour, model.text_margin(), y, w, ih, kUITextVCenter, font.get());
    if (item.key_index >= 0) {
      // The item's key is underlined, below the text's line.
      UICanvas& measure = MeasureCanvas();
      // The text before the key is measured to find where the underline starts: for "Save As" with
      // key_index 5 that is the width of "Save ".
      const int32_t left =
          model.text_margin() + measure.MeasureText(item.text.substr(0, item.key_index), font.get()).width;
      const int32_t key_width = measure.MeasureText(item.text.substr(item.key_index, 1), font.get()).width;
      // The text's line is centred in the item; the underline goes a font size and a pixel
      // below its top, clear of the letter.
      const int32_t top = y + (ih - static_cast<int32_t>(measure.GetLineHeight(font.get()))) / 2;
      // With a row 26 high, a line height of 16 and a pixel size of 12, top is y + 5 and the
      // underline lies at y + 18.
      const int32_t line = top + static_cast<int32_t>(font->pixel_size()) + 1;
      canvas.DrawLine(1.0f, colour, left, line, left + key_width - 1, line);
    }
    y += ih;
  }
  canvas.RestoreState();
  // Drawn last and outside the clip, so the row fills do not cover the outline and the clip does
  // not trim it.
  canvas.DrawRoundRect(1.0f, radius, kMenuOutline, 0, 0, w, h);
}

// Each line is a range {first, end} into text, as UIWrapTipText returns them; the ranges must
// belong to this same text, since substr throws when first lies past its end.
void Tip(UICanvas& canvas, const std::wstring& text, const std::vector<std::pair<int32_t, int32_t>>& lines,
         int32_t line_height, int32_t max_width, int32_t w, int32_t h) {
  canvas.Clear(kWhite);
  canvas.SetSmoothingMode(UISmoothingMode::AntiAlias);
  canvas.DrawRect(1.0f, kBlack, 0, 0, w, h);
  auto font = UICreateFont(12);
  // The desktop's tooltip text colour.
  const uint32_t colour = kBlack;
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto& [first, end] = lines[i];
    // An empty line draws nothing but still takes up its height, because the position comes from
    // i: with line_height 16 the third line is at 5 + 2 * 16 = 37.
    if (first >= end) continue;
    canvas.DrawText(text.substr(first, end - first), colour, 5, 5 + static_cast<int32_t>(i) * line_height,
                    max_width, line_height, kUITextVCenter, font.get());
  }
}

}  // namespace UISkin

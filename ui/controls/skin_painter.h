// How the controls look: every fill, outline, picture cell and caption of the toolkit's
// controls, menus and tips is drawn here, so the control files hold only their behaviour.
// All drawing is in the painted view's own coordinates (the canvas origin at its top-left).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ui/canvas.h"
#include "ui/controls/menu_model.h"

namespace UISkin {

// Captions of disabled controls.
constexpr uint32_t kDisabledText = 0xFF858585;
// Text of read-only fields.
constexpr uint32_t kReadOnlyText = 0xFF5A5A5A;
// The selected text's background.
constexpr uint32_t kSelection = 0xFF316AC5;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kBlack = 0xFF000000;

// The measuring canvas of the user-interface thread: text widths and line heights outside
// painting come from it, and painting measures with it too, so both agree.
UICanvas& MeasureCanvas();

// One cell of a strip of `cells` equal pictures side by side, stretched over (0, 0, w, h).
void StripCell(UICanvas& canvas, const UIImage* strip, int32_t cells, int32_t cell, int32_t w, int32_t h);
// A caption centred in (0, 0, w, h), in the face when one is given, else the default face.
void Caption(UICanvas& canvas, const std::wstring& text, uint32_t colour, int32_t font_size,
             const std::wstring& face, int32_t w, int32_t h);
// The flat button: fill, one-pixel outline and caption, by state (0 normal, 1 mouse over,
// 2 pressed). `text_colour` is the caption colour of the last paint and is updated.
void FlatButton(UICanvas& canvas, int32_t state, uint32_t background, uint32_t normal_text,
                uint32_t normal_border, uint32_t& text_colour, const std::wstring& text, int32_t font_size,
                const std::wstring& face, int32_t w, int32_t h);
// A white field, bordered (and rounded by the radius) or plain.
void FieldBackground(UICanvas& canvas, bool border, float radius, uint32_t border_colour, int32_t w,
                     int32_t h);
// A white box with an outline: rounded when the radius is above 0 and `rounded` is set.
void OutlinedBox(UICanvas& canvas, bool rounded, float radius, uint32_t border_colour, int32_t w, int32_t h);

// A single line of field text drawn from x (already shifted by the scroll offset) in the
// box's coordinates: the part before the selection, the selection, the part after it, at
// positions given by the character widths.
struct FieldText {
  std::wstring shown;
  std::vector<float> widths;
  int32_t selection_start = -1;
  int32_t selection_end = -1;
  uint32_t colour = kBlack;
};
void FieldLine(UICanvas& canvas, const FieldText& text, int32_t x, int32_t line_height, const UIFont& font);
// The caret: a one-pixel vertical line over the line's height.
void Caret(UICanvas& canvas, int32_t x, int32_t line_height);

// A label's text, left-aligned and centred vertically on one line.
void LabelText(UICanvas& canvas, const std::wstring& text, uint32_t colour, int32_t font_size, int32_t w,
               int32_t h);
// The check box: the strip's unchecked or checked half at the left, centred vertically,
// then the text, cut with an ellipsis when it does not fit.
void CheckBox(UICanvas& canvas, const UIImage* strip, bool checked, const std::wstring& text, uint32_t colour,
              int32_t font_size, int32_t w, int32_t h);

// The menus and the balloon tip.
enum class MenuLook { Plain, Icons, Balloon };
void Menu(UICanvas& canvas, const UIMenuModel& model, MenuLook look, int32_t w, int32_t h);

// The plain tip: white, a black outline, the lines of the text from (5, 5).
void Tip(UICanvas& canvas, const std::wstring& text, const std::vector<std::pair<int32_t, int32_t>>& lines,
         int32_t line_height, int32_t max_width, int32_t w, int32_t h);

}  // namespace UISkin

// The push buttons: UIButton3, drawn from a three-cell skin strip (normal | mouse over |
// pressed), fires when the left button goes down on it; UIFlatButtonEx, drawn with colours
// only, fires when the left button is released inside it after a press on it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ui/controls/control.h"
#include "ui/image.h"

// Button states.
enum UIButtonState : int32_t { kUIButtonNormal = 0, kUIButtonHover = 1, kUIButtonPressed = 2 };

class UIButton3 : public UIControl {
 public:
  // Takes the strip; with one, the button's size is one cell of it (strip width / 3 × height).
  UIButton3(UIView* parent, int32_t id, int32_t x, int32_t y, std::unique_ptr<UIImage> strip);

  void Destroy() override;
  void Paint(UICanvas& canvas) override;
  void OnLButtonDown(int32_t x, int32_t y) override;
  void OnLButtonUp(int32_t x, int32_t y) override;
  void OnMouseMove(int32_t x, int32_t y) override;
  void OnMouseLeave() override;
  void OnSetCursor(int32_t x, int32_t y) override;

  void set_click_handler(std::function<void()> handler) { m_click = std::move(handler); }
  void set_text(std::wstring text) { m_text = std::move(text); }
  void set_text_colour(uint32_t colour) { m_text_colour = colour; }
  void set_font_size(int32_t size) { m_font_size = size; }
  void set_font_face(std::wstring face) { m_font_face = std::move(face); }
  void set_hand_cursor(bool hand) { m_hand_cursor = hand; }
  int32_t state() const { return m_state; }
  bool pressed() const { return m_pressed; }
  const UIImage* strip() const { return m_strip.get(); }

 private:
  std::function<void()> m_click;
  std::unique_ptr<UIImage> m_strip;
  bool m_pressed = false;
  int32_t m_state = kUIButtonNormal;
  std::wstring m_text;
  uint32_t m_text_colour = 0xFF000000;
  int32_t m_font_size = 14;
  std::wstring m_font_face;
  bool m_hand_cursor = false;
};

class UIFlatButtonEx : public UIControl {
 public:
  UIFlatButtonEx(UIView* parent, int32_t id, int32_t x, int32_t y, int32_t width, int32_t height,
                 std::wstring text);

  void Paint(UICanvas& canvas) override;
  void OnLButtonDown(int32_t x, int32_t y) override;
  void OnLButtonUp(int32_t x, int32_t y) override;
  void OnMouseMove(int32_t x, int32_t y) override;
  void OnMouseLeave() override;
  void OnSetCursor(int32_t x, int32_t y) override;

  void set_click_handler(std::function<void()> handler) { m_click = std::move(handler); }
  // Called with the button's id when the left button goes down on it.
  void set_press_handler(std::function<void(int32_t)> handler) { m_press = std::move(handler); }
  void set_hand_cursor(bool hand) { m_hand_cursor = hand; }
  void set_text(std::wstring text) { m_text = std::move(text); }
  void set_text_colour(uint32_t colour) { m_normal_text_colour = m_text_colour = colour; }
  void set_background_colour(uint32_t colour) { m_background_colour = colour; }
  void set_border_colour(uint32_t colour) { m_border_colour = colour; }
  void set_font_size(int32_t size) { m_font_size = size; }
  void set_font_face(std::wstring face) { m_font_face = std::move(face); }
  int32_t state() const { return m_state; }
  bool pressed() const { return m_pressed; }
  int32_t button_id() const { return m_button_id; }

 private:
  std::function<void()> m_click;
  std::function<void(int32_t)> m_press;
  bool m_pressed = false;
  bool m_hand_cursor = false;
  int32_t m_state = kUIButtonNormal;
  std::wstring m_text;
  uint32_t m_normal_text_colour = 0xFF000000;
  uint32_t m_text_colour = 0xFF3888E7;  // the caption colour of the last paint
  uint32_t m_background_colour = 0xFFFFFFFF;
  uint32_t m_border_colour = 0xFFA5CDEC;
  int32_t m_font_size = 12;
  std::wstring m_font_face;
  int32_t m_button_id;
};

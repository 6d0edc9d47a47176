// UIStatic, a one-line text label that can report a click, and UICheck2, a check box drawn
// from a two-cell strip (unchecked | checked) with a text beside it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ui/controls/control.h"
#include "ui/image.h"

class UIStatic : public UIControl {
 public:
  UIStatic(UIView* parent, int32_t id, int32_t x, int32_t y, int32_t width, int32_t height,
           std::wstring text);

  void Paint(UICanvas& canvas) override;
  void OnLButtonDown(int32_t x, int32_t y) override;
  void OnLButtonUp(int32_t x, int32_t y) override;

  void set_click_handler(std::function<void()> handler) { m_click = std::move(handler); }
  void set_text(std::wstring text) { m_text = std::move(text); }
  void set_text_colour(uint32_t colour) { m_text_colour = colour; }
  void set_font_size(int32_t size) { m_font_size = size; }
  const std::wstring& text() const { return m_text; }
  uint32_t text_colour() const { return m_text_colour; }
  bool pressed() const { return m_pressed; }

 private:
  std::function<void()> m_click;
  bool m_pressed = false;
  std::wstring m_text;
  uint32_t m_text_colour = 0xFF000000;
  int32_t m_font_size = 14;
};

class UICheck2 : public UIControl {
 public:
  // Takes the strip; it may be null (the text alone is drawn).
  UICheck2(UIView* parent, int32_t id, int32_t x, int32_t y, int32_t width, int32_t height,
           std::unique_ptr<UIImage> strip);

  void Destroy() override;
  void Paint(UICanvas& canvas) override;
  void OnLButtonDown(int32_t x, int32_t y) override;
  void OnLButtonUp(int32_t x, int32_t y) override;

  // Called after a click flipped the box; the box already shows the new state.
  void set_change_handler(std::function<void()> handler) { m_change = std::move(handler); }
  bool checked() const { return m_checked; }
  // Sets the state without calling the change handler, and repaints.
  void set_checked(bool checked);
  void set_text(std::wstring text) { m_text = std::move(text); }
  void set_text_colour(uint32_t colour) { m_text_colour = colour; }
  void set_font_size(int32_t size) { m_font_size = size; }
  bool pressed() const { return m_pressed; }

 private:
  std::function<void()> m_change;
  std::unique_ptr<UIImage> m_strip;
  bool m_pressed = false;
  bool m_checked = false;
  std::wstring m_text;
  uint32_t m_text_colour = 0xFF000000;
  int32_t m_font_size = 14;
};

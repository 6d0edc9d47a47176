// Hints: UItip, a plain tip window with a wrapped text (the edit's length notice);
// UIAirTip, a balloon of text lines built on the menu's item model, shown without a loop and
// hidden by itself after 3 seconds; UITipButton, a picture that shows its own balloon while
// the mouse moves over it. Neither tip ever takes the keyboard focus.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/controls/control.h"
#include "ui/controls/menu.h"
#include "ui/controls/popup_root.h"

class UItip : public UIPopupRoot {
 public:
  static constexpr int32_t kMaxWidth = 120;
  // The window is this much larger than the text: a 5-pixel margin on every side.
  static constexpr int32_t kMargin = 10;

  UItip();

  void set_text(std::wstring text) { m_text = std::move(text); }
  const std::wstring& text() const { return m_text; }
  // Shows the tip for the screen point: above it and to its right, or below it (left of it)
  // where the work area ends. `owner` is the window the tip stays above.
  void Show(int32_t x, int32_t y, UIWindowHandle owner);
  void HideTip();
  // The text's rectangle for the point (the window adds the margin); wraps the text.
  virtual UIRect CalcPopupRect(int32_t x, int32_t y);

  void Paint(UICanvas& canvas) override;

  int32_t text_width() const { return m_width; }
  const std::vector<std::pair<int32_t, int32_t>>& lines() const { return m_lines; }

 private:
  int32_t m_width = 0;
  std::wstring m_text;
  std::vector<std::pair<int32_t, int32_t>> m_lines;
  int32_t m_max_width = kMaxWidth;
  int32_t m_line_height = 0;
};

class UIAirTip : public UIMenu {
 public:
  static constexpr uint32_t kHideTimer = 1000;
  static constexpr uint32_t kHideAfterMs = 3000;

  UIAirTip();

  // Shows the lines at the screen point and starts the 3-second timer again; answers -1.
  int32_t Show(int32_t x, int32_t y);
  // Stops the timer and hides the balloon.
  void HideTip();
  void ClearItems();
  bool shown() const { return m_running; }

  bool OnTimer(uint32_t timer_id) override;
};

class UITipButton : public UIControl {
 public:
  // Takes the picture; it may be null.
  UITipButton(UIView* parent, int32_t id, int32_t x, int32_t y, int32_t width, int32_t height,
              std::unique_ptr<UIImage> image);

  void Destroy() override;
  void Paint(UICanvas& canvas) override;
  void OnMouseMove(int32_t x, int32_t y) override;
  void OnMouseLeave() override;
  void OnSetCursor(int32_t x, int32_t y) override;

  // The owner fills the balloon's lines through it.
  UIAirTip* tip() const { return m_tip.get(); }

 private:
  std::unique_ptr<UIImage> m_image;
  UIRef<UIAirTip> m_tip;
};

// The pop-up menus: UIMenu, a plain text menu (the edit fields' copy / paste / cut menu), and
// UIPopMenu, a menu with an icon column and separators (the notification-area menu). Each
// opens at a screen point in a pop-up window of the host, holds the pointer and keyboard
// grab while it runs a nested loop, and returns the chosen item's id, or -1 when a press
// outside, a lost grab or Escape closed it. Items are chosen with the pointer, with the
// arrow keys and Return or Space, or with the key their text names ("&X", menu_model.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ui/controls/menu_model.h"
#include "ui/controls/popup_root.h"
#include "ui/controls/skin_painter.h"

class UIMenu : public UIPopupRoot {
 public:
  UIMenu();

  void AddItem(std::wstring text, int32_t id);
  // Shows the menu at the screen point and returns the chosen id, or -1. The menu and its
  // window are reused by every call. The caller must hold a counted reference to the menu;
  // the menu may be destroyed while it runs (it then returns -1).
  int32_t TrackPopup(int32_t x, int32_t y);
  // The menu's screen rectangle for the point.
  virtual UIRect CalcPopupRect(int32_t x, int32_t y);

  void Destroy() override;
  void Paint(UICanvas& canvas) override;
  void OnLButtonUp(int32_t x, int32_t y) override;
  void OnMouseMove(int32_t x, int32_t y) override;
  void OnMouseLeave() override;
  void OnKillFocus() override;
  void OnKeyDown(uint32_t virtual_key) override;

  const UIMenuModel& model() const { return m_model; }
  bool running() const { return m_running; }
  int32_t result() const { return m_result; }

 protected:
  UIMenu(UIPopupKind kind, int32_t text_margin, UISkin::MenuLook look);
  // Ends the menu with the item's id (-1: no choice) and hides it.
  void Close(int32_t result);
  bool Inside(int32_t x, int32_t y) const { return x >= 0 && x < width() && y >= 0 && y < height(); }

  UIMenuModel m_model;
  // True while TrackPopup runs its loop (the balloon tip: while it is shown).
  bool m_running = false;
  int32_t m_result = -1;

 private:
  UISkin::MenuLook m_look;
};

class UIPopMenu : public UIMenu {
 public:
  UIPopMenu();

  // The menu takes the icon; it may be null.
  void AddItem(std::wstring text, int32_t id, std::unique_ptr<UIImage> icon);
  void AddSeparator();
  void ClearItems();
};

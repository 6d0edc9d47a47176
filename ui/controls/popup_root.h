// The root view of a pop-up window (menus, tips): the tree inside the pop-up reaches its
// window through it as through a frame, for invalidation and timers; a pop-up holds no
// keyboard focus, so the focus services do nothing. The pop-up's input goes to the root view.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "ui/controls/popup_host.h"
#include "ui/frame_interface.h"
#include "ui/view.h"

class UIPopupRoot : public UIView, public UIFrameInterface, public UIPopupClient {
 public:
  explicit UIPopupRoot(UIPopupKind kind);
  ~UIPopupRoot() override;

  // Closes the window, stops its timers and tears the tree down.
  void Destroy() override;
  bool IsFrame() override { return true; }
  UIFrameInterface* GetFrameInterface() override { return this; }
  bool KillTimer(uint32_t timer_id) override;
  using UIView::SetTimer;

  // UIFrameInterface.
  void SetFocusView(UIView* /*view*/) override {}
  UIRef<UIView> GetFocusView() override { return {}; }
  bool SetTimer(UIView* view, uint32_t timer_id, uint32_t interval_ms) override;
  bool KillTimers(UIView* view) override;
  UIImage* GetBackgroundImage() override { return nullptr; }
  void SetBackgroundImage(std::unique_ptr<UIImage> /*image*/) override {}
  void ClientToView(UIPoint& point, UIView* view) override;
  void InvalidateView(UIView* view) override;
  void InvalidateAll() override;
  UIRect GetClientRect() override { return UIRect{0, 0, width(), height()}; }
  UIWindowHandle GetHwnd() override;
  UIRect GetWindowRect() override { return m_screen_rect; }
  void SetCompositionPoint(UIPoint /*client_point*/) override {}
  void SetCursor(UICursor /*cursor*/) override {}

  // UIPopupClient: the window's paint and input go to the root view.
  void PopupPaint(UICanvas& canvas) override;
  void PopupMouseMove(int32_t x, int32_t y) override { OnMouseMove(x, y); }
  void PopupMouseLeave() override { OnMouseLeave(); }
  void PopupButtonUp(int32_t x, int32_t y) override { OnLButtonUp(x, y); }
  void PopupKeyDown(uint32_t virtual_key) override { OnKeyDown(virtual_key); }
  bool PopupTimer(uint32_t timer_id) override;
  // Losing the grab is losing the focus for a pop-up.
  void PopupDismissed() override { OnKillFocus(); }

  UIPopupWindow* window() const { return m_window.get(); }
  const UIRect& screen_rect() const { return m_screen_rect; }
  bool IsShown() const { return m_window && m_window->IsShown(); }

 protected:
  // Creates the window on first use; false when there is no host or it made no window.
  bool EnsureWindow(UIWindowHandle owner);
  // Moves the window (made first) and the root view to the screen rectangle.
  void PlaceWindow(const UIRect& screen_rect);
  void HideWindow();
  bool destroyed() const { return m_destroyed; }

 private:
  UIPopupKind m_kind;
  std::unique_ptr<UIPopupWindow> m_window;
  UIRect m_screen_rect;
  std::map<uint32_t, UIRef<UIView>> m_timers;
  bool m_destroyed = false;
};

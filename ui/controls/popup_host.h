// What the toolkit's menus and tips need of the window system: small pop-up windows at a
// screen rectangle, painted by the toolkit, with an input grab for menus, and the work area
// of the monitor they open on. The platform layer provides the host; the toolkit installs it
// with UISetPopupHost and the menus and tips find it there.
//
// Contract of a pop-up window:
// - It never takes the keyboard focus and is never activated, so the window that had the
//   focus keeps it (a tip must not steal it).
// - A menu holds a pointer and keyboard grab while it is open: a press outside the pop-up,
//   or the grab taken away (another grab, the pop-up unmapped), calls PopupDismissed once.
// - Paint hands over a canvas of the pop-up's size; kinds with transparent corners get it
//   cleared to transparent, the tip kind gets it opaque.
// - Destroying the UIPopupWindow object closes the window; it may happen inside one of the
//   window's own callbacks, and no callback follows it.
// - Every call runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "ui/types.h"

class UICanvas;

enum class UIPopupKind {
  Menu,     // per-pixel alpha, takes the grab while open, gets the pointer and the keys
  Balloon,  // per-pixel alpha, gets the pointer, never grabs
  Tip,      // opaque, the pointer passes through it to the window below
};

// The toolkit's side of a pop-up window: the window calls these.
class UIPopupClient {
 public:
  virtual ~UIPopupClient() = default;
  virtual void PopupPaint(UICanvas& canvas) = 0;
  virtual void PopupMouseMove(int32_t x, int32_t y) = 0;
  virtual void PopupMouseLeave() = 0;
  virtual void PopupButtonUp(int32_t x, int32_t y) = 0;
  virtual void PopupKeyDown(uint32_t virtual_key) = 0;
  // Answering false stops the timer.
  virtual bool PopupTimer(uint32_t timer_id) = 0;
  // The grab ended without the toolkit asking for it: a press outside, or the grab lost.
  virtual void PopupDismissed() = 0;
};

class UIPopupWindow {
 public:
  virtual ~UIPopupWindow() = default;
  // Moves and sizes the window; the rectangle is in screen coordinates.
  virtual void SetRect(const UIRect& screen_rect) = 0;
  virtual void Show() = 0;
  // Hides the window and releases its grab, if any.
  virtual void Hide() = 0;
  virtual bool IsShown() = 0;
  // Takes the pointer and keyboard grab for the window (Menu kind); false when refused.
  virtual bool Grab() = 0;
  // Schedules a repaint of the whole window.
  virtual void Invalidate() = 0;
  virtual bool SetTimer(uint32_t timer_id, uint32_t interval_ms) = 0;
  virtual void KillTimer(uint32_t timer_id) = 0;
  virtual UIWindowHandle handle() = 0;
};

class UIPopupHost {
 public:
  virtual ~UIPopupHost() = default;
  // A hidden pop-up of the kind, kept above `owner` (0: no owner); null when it cannot be made.
  virtual std::unique_ptr<UIPopupWindow> CreatePopup(UIPopupKind kind, UIWindowHandle owner,
                                                     UIPopupClient* client) = 0;
  // The work area (the screen minus panels) of the monitor that holds the point, in screen
  // coordinates; it need not start at (0, 0).
  virtual UIRect WorkAreaAt(UIPoint screen_point) = 0;
  // Runs the user-interface thread's main loop nested until keep_running answers false
  // (asked before every wait) or a quit request arrives, which the loop passes on to the
  // loop outside it.
  virtual void RunNestedLoop(const std::function<bool()>& keep_running) = 0;
};

// The host the menus and tips use; null until the platform layer installs one, and then
// menus and tips show nothing (a menu returns -1).
void UISetPopupHost(UIPopupHost* host);
UIPopupHost* UIGetPopupHost();

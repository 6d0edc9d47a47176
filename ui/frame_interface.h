// The interface through which the views of a tree reach the frame window at its root.
#pragma once

#include <cstdint>
#include <memory>

#include "ui/reference.h"
#include "ui/types.h"

class UIView;
class UIImage;

class UIFrameInterface {
 public:
  virtual ~UIFrameInterface() = default;

  virtual void SetFocusView(UIView* view) = 0;
  virtual UIRef<UIView> GetFocusView() = 0;
  virtual bool SetTimer(UIView* view, uint32_t timer_id, uint32_t interval_ms) = 0;
  virtual bool KillTimers(UIView* view) = 0;
  virtual bool KillTimer(uint32_t timer_id) = 0;
  virtual UIImage* GetBackgroundImage() = 0;
  virtual void SetBackgroundImage(std::unique_ptr<UIImage> image) = 0;
  virtual void ClientToView(UIPoint& point, UIView* view) = 0;
  virtual void InvalidateView(UIView* view) = 0;
  virtual void InvalidateAll() = 0;
  virtual UIRect GetClientRect() = 0;
  virtual UIWindowHandle GetHwnd() = 0;

  // What the views need of the window system beyond the frame's own state; the frame
  // answers them for its window.
  // The window rectangle on the screen.
  virtual UIRect GetWindowRect() = 0;
  // Places the input method's composition window at a point in client coordinates.
  virtual void SetCompositionPoint(UIPoint client_point) = 0;
  // Shows the cursor shape over the window.
  virtual void SetCursor(UICursor cursor) = 0;
};

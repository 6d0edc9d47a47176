// The base of the toolkit's controls: what every control does around the handlers its owner
// sets. A handler may destroy the control that calls it (a close button closes its window,
// an Enter handler ends a dialog) or replace itself, so a control
// - holds a reference to itself over the call (UIRef<UIView> keep(this)),
// - calls a copy of the handler (Fire), and
// - touches nothing of itself after the call once destroyed() is true.
// A control is therefore always held by a counted reference (its parent's child list, or
// its creator's) before it gets input: the reference taken over a call must not be its first.
#pragma once

#include <utility>

#include "ui/view.h"

class UIControl : public UIView {
 public:
  using UIView::UIView;

  void Destroy() override {
    m_destroyed = true;
    UIView::Destroy();
  }

  bool destroyed() const { return m_destroyed; }

 protected:
  template <typename Handler, typename... Args>
  static void Fire(const Handler& handler, Args&&... args) {
    if (!handler) return;
    Handler copy = handler;
    copy(std::forward<Args>(args)...);
  }

  // Shows the cursor over the control.
  void ShowCursor(UICursor cursor) {
    if (UIFrameInterface* frame = FindFrameInterface()) frame->SetCursor(cursor);
  }

 private:
  bool m_destroyed = false;
};

// A node of the retained view tree: geometry, hit testing, anchors, and the services a view
// obtains from the frame at the root of its tree. Everything here runs on the
// user-interface thread that owns the frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/frame_interface.h"
#include "ui/reference.h"
#include "ui/types.h"

class UICanvas;
class UIFrame;

class UIView : public ReferenceObj {
 public:
  // With a parent, the view appends itself to the parent's child list; that entry is its
  // first reference.
  UIView(UIView* parent, int32_t id, int32_t x, int32_t y, int32_t width, int32_t height);
  UIView(UIView* parent, int32_t id);
  ~UIView() override;

  void Destroy() override;
  virtual bool IsFrame() { return false; }
  virtual void OnFrameCreated() {}
  virtual void SetVisible(bool visible);
  virtual void Hide();
  virtual void SetEnabled(bool enabled);
  virtual void SetClipChildren(bool clip) { m_clip = clip; }
  virtual bool SetTimer(uint32_t timer_id, uint32_t interval_ms);
  virtual bool KillTimer(uint32_t timer_id);
  virtual void SetFocus();
  virtual UIWindowHandle GetHwnd();
  virtual UIFrameInterface* GetFrameInterface() { return nullptr; }
  virtual UIFrame* GetFrameWnd() { return nullptr; }
  virtual void SetAnchors(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t width,
                          int32_t height);
  virtual void Relayout();
  virtual void OnWindowPosChanged();
  virtual void PaintBackground(UICanvas& /*canvas*/) {}
  virtual void Paint(UICanvas& /*canvas*/) {}
  virtual void PaintOverlay(UICanvas& /*canvas*/) {}
  virtual void OnLButtonDown(int32_t /*x*/, int32_t /*y*/) {}
  virtual void OnLButtonUp(int32_t /*x*/, int32_t /*y*/) {}
  virtual void OnLButtonDblClk(int32_t /*x*/, int32_t /*y*/) {}
  virtual void OnRButtonDown(int32_t /*x*/, int32_t /*y*/) {}
  virtual void OnRButtonUp(int32_t /*x*/, int32_t /*y*/) {}
  virtual void OnMouseMove(int32_t /*x*/, int32_t /*y*/) {}
  virtual void OnMouseEnter() {}
  virtual void OnMouseLeave() {}
  // delta is the wheel amount divided by -120: one notch towards the user is +1.0.
  virtual void OnMouseWheel(int32_t /*x*/, int32_t /*y*/, float /*delta*/) {}
  virtual void OnSetCursor(int32_t x, int32_t y);
  virtual void OnKeyDown(uint32_t /*virtual_key*/) {}
  virtual void OnKeyUp(uint32_t /*virtual_key*/) {}
  virtual void OnSetFocus() {}
  virtual void OnKillFocus() {}
  // Only characters with code 32 and above arrive.
  virtual void OnChar(const std::wstring& /*ch*/) {}
  virtual void OnImeChar(const std::wstring& /*ch*/) {}
  virtual void OnImeComposition() {}
  virtual bool IsDragArea(int32_t /*x*/, int32_t /*y*/) { return false; }
  // Answering false makes the frame stop the timer.
  virtual bool OnTimer(uint32_t /*timer_id*/) { return true; }
  virtual void Invalidate();
  virtual void InvalidateFrame();
  virtual void SetImePosition(int32_t x, int32_t y);
  virtual void PaintFrameBackground(UICanvas& canvas);
  virtual void PaintFrameBackgroundRect(UICanvas& canvas, int32_t x, int32_t y, int32_t width,
                                        int32_t height);

  // Stores the rectangle and relayouts the children; nothing happens when it is unchanged.
  void SetRect(int32_t x, int32_t y, int32_t width, int32_t height);
  UIRef<UIView> GetParent() const { return m_parent; }
  UIRect GetFrameRect() const;
  UIRect GetScreenRect();
  UIFrame* FindFrameWnd();
  UIRef<UIView> HitTest(int32_t x, int32_t y);
  bool IsTreeEnabled() const;
  bool IsTreeActive() const;
  void RemoveFromParent();

  // Calls OnFrameCreated on every view below this one (not on this one), each view before its
  // children; the frame does this on its root once its window exists.
  void NotifyFrameCreated();

  // The view that receives a press or move that hit `hit`: the nearest view on the way to
  // the root whose whole chain is enabled and visible, or null when there is none.
  static UIRef<UIView> DeliveryTarget(UIView* hit);

  int32_t x() const { return m_x; }
  int32_t y() const { return m_y; }
  int32_t width() const { return m_width; }
  int32_t height() const { return m_height; }
  int32_t id() const { return m_id; }
  bool visible() const { return m_visible; }
  bool enabled() const { return m_enabled; }
  bool clip() const { return m_clip; }
  const std::vector<UIRef<UIView>>& children() const { return m_children; }

 protected:
  // The frame interface of the tree's root, or null when the tree has no frame.
  UIFrameInterface* FindFrameInterface();
  // The source rectangle of the frame's background image under this view.
  bool FrameBackgroundSource(UIImage*& image, UIRect& source);

 private:
  int32_t m_x = 0;
  int32_t m_y = 0;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_id = 0;
  bool m_visible = true;
  bool m_enabled = true;
  bool m_clip = false;
  std::vector<UIRef<UIView>> m_children;
  UIRef<UIView> m_parent;
  int32_t m_anchors[6] = {-1, -1, -1, -1, -1, -1};
};

// The toolkit's top-level window: a window without a system frame whose whole client area the
// views of one tree paint on an off-screen canvas. The frame turns the window's messages into
// view calls (mouse, keys, input method, timers), keeps the focus, hover and capture views, lets
// the user drag the window by its background and resize it by its borders (both hit-tested here:
// the window system gives such a window no caption or border of its own), and paints a soft
// shadow around itself.
//
// Painting: invalidations are collected in one dirty rectangle and one repaint message; the
// repaint runs a single traversal that paints every view touching the dirty rectangle (each view,
// then its children, translated and clipped), skips the rest, and puts the dirty rectangle on
// the screen.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "ui/canvas.h"
#include "ui/frame_interface.h"
#include "ui/frame_shadow.h"
#include "ui/image.h"
#include "ui/view.h"

// Hit codes of the frame's own hit testing.
enum UIHitCode : int32_t {
  kUIHitTransparent = -1,  // the point belongs to the window below
  kUIHitNowhere = 0,
  kUIHitClient = 1,
  kUIHitCaption = 2,  // dragging here moves the window
  kUIHitLeft = 10,
  kUIHitRight = 11,
  kUIHitTop = 12,
  kUIHitTopLeft = 13,
  kUIHitTopRight = 14,
  kUIHitBottom = 15,
  kUIHitBottomLeft = 16,
  kUIHitBottomRight = 17,
};

// Private messages of the frame: a repaint (lparam: the first view invalidated since the last
// repaint, only compared, never reached; 0 for the whole window), and the frame-created walk.
constexpr uint32_t kUIRepaintMessage = 2001;
constexpr uint32_t kUIFrameCreatedMessage = 2002;

// Border resizing: corners of 12 pixels and edges of 6 pixels on a window of width × height.
// The border code at a window point (kUIHitClient inside).
int32_t UIBorderHitCode(int32_t width, int32_t height, int32_t x, int32_t y);
// The window rectangle while a border is dragged: the border `code` was grabbed at screen point
// `press` on the window rectangle `start`; the cursor is at `cursor` now. The moving edges stop
// where the window would become smaller than minimum_width × minimum_height.
UIRect UIResizeRect(int32_t code, UIPoint press, const UIRect& start, UIPoint cursor, int32_t minimum_width,
                    int32_t minimum_height);
// The cursor shown over a border.
UICursor UIBorderCursor(int32_t code);
// The shadow's rectangle for a frame rectangle: 9 pixels more to the left and top, 15 to the
// right and bottom.
UIRect UIShadowRect(const UIRect& frame_rect);

// The paint traversal: paints `view` (whose top-left corner is at the canvas origin) and its
// subtree, limited to `dirty` (a rectangle of the canvas, in absolute coordinates). A view is
// painted when it and its ancestors are visible, it is at least 1 × 1 and its rectangle touches
// the dirty rectangle; its children are visited even when it does not touch it (they may lie
// outside it), unless it clips to its own rectangle. Each painted view gets PaintBackground,
// Paint and PaintOverlay; the canvas clip holds the drawing inside `dirty`.
void UIPaintViewTree(UIView* view, UICanvas& canvas, const UIRect& dirty);

// What waits to be repainted: one dirty rectangle (client coordinates) and whether a repaint
// message is on its way. Every invalidation before the next repaint is held in the
// one rectangle, so none is lost, and only the first one asks for a repaint message.
class UIRepaintState {
 public:
  // Adds a view's frame rectangle, or the whole client area; true when a repaint message must
  // be posted (none was asked for since the last Take).
  bool AddView(const UIRect& rect);
  bool AddAll(const UIRect& client);
  // The area to paint now — what waits, or the whole client area when nothing does — within
  // the client area; afterwards nothing waits.
  UIRect Take(const UIRect& client);
  bool empty() const { return m_dirty.width < 1 || m_dirty.height < 1; }
  const UIRect& rect() const { return m_dirty; }

 private:
  UIRect m_dirty;
  bool m_message_pending = false;
};

// How CreateEx makes the window.
enum class UIWindowKind {
  TopLevel,  // an application window (in the taskbar unless ToolWindow)
  Popup,     // a pop-up (menus, tips): never gets the keyboard focus from the window system
};

struct UIFrameStyle {
  UIWindowKind kind = UIWindowKind::TopLevel;
  bool layered = false;        // per-pixel alpha: the canvas is cleared to transparent before painting
  bool takes_focus = true;     // false: the window never takes the keyboard focus
  bool topmost = false;        // stays above other windows
  bool tool_window = false;    // not in the taskbar
  bool click_through = false;  // clicks reach the window below
  UIWindowHandle owner = 0;    // the window this one belongs to
  bool modal = false;          // while shown, the program's other windows get no input
};

class UIFrame : public UIView, public UIFrameInterface {
 public:
  UIFrame();
  ~UIFrame() override;

  // A top-level window at the given screen rectangle (of the frame, without its shadow), with
  // the caption ("Main" when null) and a shadow drawn from `shadow_image` (the skin's shadow
  // picture when null). False when the window cannot be made; no shadow is made then.
  bool Create(int32_t x, int32_t y, int32_t width, int32_t height, const wchar_t* caption,
              std::unique_ptr<UIImage> shadow_image);
  // A window of the given style without a shadow (pop-ups, tips).
  bool CreateEx(const UIFrameStyle& style, int32_t x, int32_t y, int32_t width, int32_t height,
                const wchar_t* caption);
  // Shows the window and runs a nested loop until the window is hidden or destroyed, or the
  // program is asked to quit (that request stays, so the loops outside end too).
  void RunModal();

  // Window operations (the frame's own rectangle: screen coordinates without the shadow).
  void Show();
  void ShowNoActivate();
  void HideWindow();
  bool IsWindowVisible();
  void MoveWindow(const UIRect& rect);
  // Asks the frame to close: the window goes, then the view tree.
  void Close();
  bool HasFocus();
  void TakeFocus();
  // Pop-ups: every pointer and key event goes to this window until ReleaseInput, a press
  // outside included (OnOutsidePress); OnInputGrabLost when the window system takes it away.
  bool GrabInput();
  void ReleaseInput();
  bool HasInputGrab();
  // The work area of the monitor that shows the window (of the pointer's monitor without a
  // window).
  UIRect GetWorkArea();
  // The shadow margins inside the window: left, top, right, bottom (all 0 without a shadow).
  const std::array<int32_t, 4>& shadow_margins() const { return m_margins; }

  // Frame operations.
  virtual void SetLayered(bool layered);
  virtual void SetResizable(bool resizable);
  virtual void SendToBottom();
  virtual void SetKeepZOrder(bool keep);
  virtual int32_t OnNcHitTest(int32_t screen_x, int32_t screen_y);
  // The hover view gets OnMouseLeave and is forgotten.
  virtual void OnWindowMouseLeave();
  virtual int32_t HitTestBorder(int32_t x, int32_t y);
  virtual void GetShadowRect(UIRect& rect);
  virtual UIRef<UIFrameShadow> CreateShadow();
  // Paints what waits in the dirty rectangle (the whole window when nothing waits) and puts it
  // on the screen. `view` is the view the repaint was asked for, or null.
  virtual void Render(UIView* view);
  // A press outside the window while it holds the input grab (screen point).
  virtual void OnOutsidePress(int32_t /*screen_x*/, int32_t /*screen_y*/) {}
  virtual void OnInputGrabLost() {}
  // Every message of the window passes here; derived windows handle their own messages and
  // pass the rest on.
  virtual intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam);

  // The smallest size border resizing reaches (640 × 480 unless set).
  void SetMinimumSize(int32_t width, int32_t height);
  bool resizable() const { return m_resizable; }
  bool layered() const { return m_layered; }
  UICanvas* canvas() const { return m_canvas.get(); }
  UIFrameShadow* shadow() const { return m_shadow.get(); }
  const UIRect& dirty_rect() const { return m_repaint.rect(); }

  // The root view's operations.
  void Destroy() override;
  bool IsFrame() override { return true; }
  bool KillTimer(uint32_t timer_id) override;  // also the frame interface's KillTimer
  UIWindowHandle GetHwnd() override;           // also the frame interface's GetHwnd
  UIFrameInterface* GetFrameInterface() override { return this; }
  UIFrame* GetFrameWnd() override { return this; }
  bool IsDragArea(int32_t /*x*/, int32_t /*y*/) override { return true; }
  using UIView::SetTimer;

  // UIFrameInterface.
  void SetFocusView(UIView* view) override;
  UIRef<UIView> GetFocusView() override { return m_focus; }
  bool SetTimer(UIView* view, uint32_t timer_id, uint32_t interval_ms) override;
  bool KillTimers(UIView* view) override;
  UIImage* GetBackgroundImage() override { return m_background.get(); }
  void SetBackgroundImage(std::unique_ptr<UIImage> image) override { m_background = std::move(image); }
  void ClientToView(UIPoint& point, UIView* view) override;
  void InvalidateView(UIView* view) override;
  void InvalidateAll() override;
  UIRect GetClientRect() override { return UIRect{0, 0, width(), height()}; }
  UIRect GetWindowRect() override;
  void SetCompositionPoint(UIPoint client_point) override;
  void SetCursor(UICursor cursor) override;

 protected:
  // Message handling, with points in the frame's client coordinates.
  void OnLButtonDownMsg(UIPoint point, UIPoint screen);
  void OnLButtonUpMsg(UIPoint point);

 private:
  friend class UIFrameShadow;
  bool CreateWindow(const UIFrameStyle& style, const UIRect& frame_rect, const wchar_t* caption,
                    bool with_shadow);
  void OnPaintWindow(void* paint);
  // Paints the dirty rectangle (the whole client area when nothing is dirty) on the canvas and
  // empties it; the area painted.
  UIRect PaintDirty();
  void ApplyOutline();
  void OnWindowSized();
  void OnMouseMoveMsg(UIPoint point, UIPoint screen, bool left_held);
  void OnLButtonDblClkMsg(UIPoint point, UIPoint screen);
  void OnRButtonDownMsg(UIPoint point, UIPoint screen);
  void OnRButtonUpMsg(UIPoint point);
  void OnMouseWheelMsg(UIPoint point, int32_t amount);
  void OnSetFocusMsg();
  void OnKillFocusMsg();
  void OnTimerMsg(uint32_t timer_id);
  void OnWindowDestroyed();
  void ResizeStep(UIPoint cursor);
  void ForgetLostPress();
  // Whether the view is this frame's root or below it.
  bool InTree(const UIView* view) const;
  void ForgetDetached();
  void UpdateShadow();
  bool InShadowBand(UIPoint point) const;
  // The view a press or move at a client point goes to (hit test and delivery rule).
  UIRef<UIView> TargetAt(UIPoint point);
  UIPoint ToView(UIPoint client, UIView* view) const;

  uint64_t m_window = 0;
  UIRef<UIView> m_hover;
  UIRef<UIView> m_capture;
  UIRef<UIView> m_focus;
  UIRef<UIView> m_saved_focus;
  bool m_resizable = false;
  bool m_resizing = false;
  bool m_mouse_captured = false;
  bool m_border_cursor = false;  // the last hit test showed a sizing cursor
  int32_t m_border_code = kUIHitClient;
  uint32_t m_key_modifiers = 0;  // of the last key_down, for the characters it typed
  UIPoint m_press_cursor;
  UIRect m_press_rect;
  int32_t m_minimum_width = 640;
  int32_t m_minimum_height = 480;
  bool m_keep_z_order = false;
  bool m_layered = false;
  bool m_composited = false;  // the screen composes windows with per-pixel alpha
  bool m_outline_pending = false;
  bool m_takes_focus = true;
  std::unique_ptr<UIImage> m_background;
  std::unique_ptr<UICanvas> m_canvas;
  UIRepaintState m_repaint;
  UIRef<UIFrameShadow> m_shadow;
  std::array<int32_t, 4> m_margins{0, 0, 0, 0};
  std::map<uint32_t, UIRef<UIView>> m_timers;
};

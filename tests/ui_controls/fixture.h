// The test bench of the controls: a frame stand-in that delivers input the way the frame
// window does (hit test, delivery rule, capture, focus with its kill/set calls, hover, timers),
// a pop-up host whose windows record what the menus and tips ask of them and whose nested
// loop runs scripted steps, and a clipboard the test fills and reads.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/canvas.h"
#include "ui/controls/clipboard.h"
#include "ui/controls/keys.h"
#include "ui/controls/popup_host.h"
#include "ui/view.h"

namespace controls_test {

// Acts as both the root view and the frame interface that the views below it ask for, so one
// object receives the test's input and the views' requests. The input helpers take client points,
// pick a view, shift the point into it and call its handler. Requests such as invalidation, cursor
// and composition point are only recorded in public fields for the tests to read.
class TestFrame : public UIView, public UIFrameInterface {
 public:
  TestFrame(int32_t w, int32_t h) : UIView(nullptr, 0, 0, 0, w, h) {}
  using UIView::KillTimer;
  using UIView::SetTimer;

  bool IsFrame() override { return true; }
  UIFrameInterface* GetFrameInterface() override { return this; }
  bool IsDragArea(int32_t, int32_t) override { return true; }
  void Destroy() override {
    // References are released before the base class destroys the view tree, because one held here
    // would keep its view alive.
    capture.reset();
    hover.reset();
    focus.reset();
    // The timer references go through a local map, so a view that dies with its last reference can
    // call KillTimers without touching a map that is being cleared.
    auto t = std::move(timers);
    t.clear();
    UIView::Destroy();
  }

  void SetFocusView(UIView* view) override {
    // Setting the focus to the view that already has it sends no kill or set call.
    if (focus == view) return;
    // The local reference keeps the old view alive through its handler. The focus field changes
    // first, so a view that asks for the focus inside OnKillFocus already sees the new one.
    UIRef<UIView> old = focus;
    focus = view;
    if (old) {
      old->OnKillFocus();
      old->InvalidateFrame();
    }
    if (view) {
      view->OnSetFocus();
      view->InvalidateFrame();
    }
  }
  UIRef<UIView> GetFocusView() override { return focus; }
  bool SetTimer(UIView* view, uint32_t id, uint32_t interval) override {
    // Timers are keyed by id alone: setting an id again, even from another view, replaces its
    // owner. The interval is only recorded and stays readable after the timer is killed, so
    // presence in this map tells whether a timer runs.
    timers[id] = view;
    intervals[id] = interval;
    return true;
  }
  bool KillTimers(UIView* view) override {
    bool any = false;
    for (auto it = timers.begin(); it != timers.end();) {
      if (it->second == view) {
        // erase returns the next valid iterator; incrementing the erased one would be undefined.
        it = timers.erase(it);
        any = true;
      } else {
        ++it;
      }
    }
    return any;
  }
  bool KillTimer(uint32_t id) override {
    timers.erase(id);
    return true;
  }
  UIImage* GetBackgroundImage() override { return nullptr; }
  void SetBackgroundImage(std::unique_ptr<UIImage>) override {}
  void ClientToView(UIPoint& p, UIView* view) override {
    // Only the view's own origin is subtracted, so frame rectangles must be in client coordinates,
    // not relative to a parent. A view at (150, 141) gets the client point (155, 146) as (5, 5).
    const UIRect r = view->GetFrameRect();
    p.x -= r.x;
    p.y -= r.y;
  }
  void InvalidateView(UIView* view) override { invalidated.push_back(view); }
  void InvalidateAll() override { invalidated.push_back(nullptr); }
  UIRect GetClientRect() override { return UIRect{0, 0, width(), height()}; }
  UIWindowHandle GetHwnd() override { return 77; }
  UIRect GetWindowRect() override { return UIRect{window_x, window_y, width(), height()}; }
  void SetCompositionPoint(UIPoint p) override { composition = p; }
  void SetCursor(UICursor c) override { cursor = c; }

  // Input as the frame delivers it; points in client coordinates.
  UIRef<UIView> Target(int32_t x, int32_t y) { return DeliveryTarget(HitTest(x, y).get()); }
  void Down(int32_t x, int32_t y) {
    UIRef<UIView> v = Target(x, y);
    if (!v) return;
    // Capture and focus are both set before the press is delivered, so the handler already sees
    // itself focused and the old view has had its OnKillFocus.
    capture = v;
    SetFocusView(v.get());
    UIPoint p{x, y};
    ClientToView(p, v.get());
    v->OnLButtonDown(p.x, p.y);
  }
  void Up(int32_t x, int32_t y) {
    // The release goes to the view that took the press, wherever the pointer is now; the focused
    // view gets it only when nothing has the capture.
    UIRef<UIView> v = std::move(capture);
    if (!v) v = focus;
    if (!v) return;
    UIPoint p{x, y};
    ClientToView(p, v.get());
    v->OnLButtonUp(p.x, p.y);
  }
  void Click(int32_t x, int32_t y) {
    Down(x, y);
    Up(x, y);
  }
  void RightPress(int32_t x, int32_t y) {
    UIRef<UIView> v = Target(x, y);
    if (!v) return;
    SetFocusView(v.get());
    UIPoint p{x, y};
    ClientToView(p, v.get());
    v->OnRButtonDown(p.x, p.y);
  }
  void DoubleClick(int32_t x, int32_t y) {
    UIRef<UIView> v = Target(x, y);
    if (!v) return;
    SetFocusView(v.get());
    UIPoint p{x, y};
    ClientToView(p, v.get());
    v->OnLButtonDblClk(p.x, p.y);
  }
  void Move(int32_t x, int32_t y) {
    // A captured view gets the moves even outside its bounds, and hover does not change meanwhile.
    // Without capture, the old view's leave call comes before the new one's enter call.
    UIRef<UIView> v = capture;
    if (!v) {
      v = Target(x, y);
      if (v != hover.get()) {
        if (UIRef<UIView> old = std::move(hover)) old->OnMouseLeave();
        hover = v;
        if (v) v->OnMouseEnter();
      }
    }
    if (!v) return;
    UIPoint p{x, y};
    ClientToView(p, v.get());
    v->OnMouseMove(p.x, p.y);
  }
  void Leave() {
    if (UIRef<UIView> old = std::move(hover)) old->OnMouseLeave();
  }
  void Key(uint32_t vk, uint32_t modifiers = 0) {
    // Modifiers are global state, set for this one key and cleared after it. No character follows
    // the key: a test that wants both calls Type as well.
    UISetKeyModifiers(modifiers);
    if (UIRef<UIView> v = focus) v->OnKeyDown(vk);
    UISetKeyModifiers(0);
  }
  void Type(const std::wstring& text) {
    // The focus is read again for each character, so when a handler moves the focus the rest of
    // the text goes to the new view. Characters below 32 are dropped.
    for (wchar_t c : text)
      if (UIRef<UIView> v = focus; v && c >= 32) v->OnChar(std::wstring(1, c));
  }
  // The timer's view gets OnTimer; false stops the timer. False when no view has the id.
  bool FireTimer(uint32_t id) {
    auto it = timers.find(id);
    if (it == timers.end()) return false;
    // The handler may kill its own timer and erase the map entry, so the view is held here and the
    // iterator is not used again.
    UIRef<UIView> v = it->second;
    if (!v->OnTimer(id)) KillTimer(id);
    return true;
  }

  UIRef<UIView> capture;
  UIRef<UIView> hover;
  UIRef<UIView> focus;
  std::map<uint32_t, UIRef<UIView>> timers;
  std::map<uint32_t, uint32_t> intervals;
  std::vector<UIView*> invalidated;
  UIPoint composition{-1, -1};
  UICursor cursor = UICursor::Arrow;
  int32_t window_x = 300;
  int32_t window_y = 200;
};

class FakePopupHost;

class FakePopup : public UIPopupWindow {
 public:
  FakePopup(FakePopupHost* host, UIPopupKind kind, UIWindowHandle owner, UIPopupClient* client);
  ~FakePopup() override;

  void SetRect(const UIRect& r) override { rect = r; }
  void Show() override { shown = true; }
  void Hide() override {
    shown = false;
    grabbed = false;
  }
  bool IsShown() override { return shown; }
  bool Grab() override {
    if (kind != UIPopupKind::Menu) ADD_FAILURE() << "only menus take the grab";
    // A grab succeeds only on a window already shown, so Show has to come before Grab; Hide drops
    // it again.
    grabbed = !refuse_grab && shown;
    return grabbed;
  }
  void Invalidate() override { ++invalidations; }
  bool SetTimer(uint32_t timer_id, uint32_t interval) override {
    timers[timer_id] = interval;
    return true;
  }
  void KillTimer(uint32_t timer_id) override { timers.erase(timer_id); }
  UIWindowHandle handle() override { return id; }

  // The host's side: paint, input, timers.
  std::unique_ptr<UICanvas> Paint() {
    auto canvas = std::make_unique<UICanvas>(rect.width, rect.height);
    // Only a tip starts from opaque white. A menu's canvas is left as created, which lets a test
    // find see-through corners.
    if (kind == UIPopupKind::Tip) canvas->Clear(0xFFFFFFFF);
    client->PopupPaint(*canvas);
    return canvas;
  }
  void Click(int32_t x, int32_t y) {
    // The move comes first, as a real pointer would arrive, so the item is highlighted before the
    // release.
    client->PopupMouseMove(x, y);
    client->PopupButtonUp(x, y);
  }
  bool FireTimer(uint32_t timer_id) {
    if (!timers.count(timer_id)) return false;
    if (!client->PopupTimer(timer_id)) timers.erase(timer_id);
    return true;
  }

  FakePopupHost* host;
  UIPopupKind kind;
  UIWindowHandle owner;
  UIPopupClient* client;
  UIWindowHandle id;
  UIRect rect;
  bool shown = false;
  bool grabbed = false;
  bool refuse_grab = false;
  int invalidations = 0;
  std::map<uint32_t, uint32_t> timers;
};

class FakePopupHost : public UIPopupHost {
 public:
  std::unique_ptr<UIPopupWindow> CreatePopup(UIPopupKind kind, UIWindowHandle owner,
                                             UIPopupClient* client) override {
    ++created;
    auto popup = std::make_unique<FakePopup>(this, kind, owner, client);
    // The flag is copied at creation; changing it on the host later does not affect a window that
    // exists.
    popup->refuse_grab = refuse_grab;
    return popup;
  }
  UIRect WorkAreaAt(UIPoint) override { return work_area; }
  void RunNestedLoop(const std::function<bool()>& keep_running) override {
    ++loops;
    while (keep_running()) {
      // With no step left nothing could end the loop, so it fails the test and returns instead of
      // hanging.
      if (steps.empty()) {
        ADD_FAILURE() << "the nested loop would wait for ever";
        return;
      }
      // The step leaves the queue before it runs, so it may queue more steps or start another loop
      // itself.
      auto step = std::move(steps.front());
      steps.pop_front();
      step();
    }
  }
  FakePopup* last() { return popups.empty() ? nullptr : popups.back(); }

  UIRect work_area{0, 0, 1280, 1024};
  std::deque<std::function<void()>> steps;
  std::vector<FakePopup*> popups;  // the windows that exist
  bool refuse_grab = false;
  int created = 0;
  int loops = 0;
  UIWindowHandle next_id = 1000;
};

inline FakePopup::FakePopup(FakePopupHost* h, UIPopupKind k, UIWindowHandle o, UIPopupClient* c)
    : host(h), kind(k), owner(o), client(c), id(h->next_id++) {
  // The host keeps plain pointers, so each window enters itself here and takes itself out in its
  // destructor; the host must outlive its windows.
  host->popups.push_back(this);
}

inline FakePopup::~FakePopup() {
  auto& v = host->popups;
  for (auto it = v.begin(); it != v.end(); ++it)
    if (*it == this) {
      v.erase(it);
      break;
    }
}

// A frame with a pop-up host and a clipboard installed for each test.
class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame = new TestFrame(640, 480);
    UISetPopupHost(&host);
    UISetClipboard(UIClipboard{[this]() { return clipboard; },
                               [this](const std::string& text) {
                                 ++clipboard_sets;
                                 clipboard = text;
                                 return true;
                               }});
  }
  void TearDown() override {
    if (frame) frame->Destroy();
    frame.reset();
    // The installed callbacks capture this fixture, so they are replaced before it goes away.
    UISetClipboard(UIClipboard{});
    UISetPopupHost(nullptr);
    UISetKeyModifiers(0);
  }

  UIRef<TestFrame> frame;
  FakePopupHost host;
  std::optional<std::string> clipboard;
  int clipboard_sets = 0;
};

// A control whose deletion the test can see.
template <typename T>
class Watched : public T {
 public:
  using T::T;
  ~Watched() override {
    // The flag belongs to the test and must outlive the object.
    if (deleted) *deleted = true;
  }
  bool* deleted = nullptr;
};

// A picture of `cells` cells of w × h side by side, each filled with its colour.
inline std::unique_ptr<UIImage> ColourStrip(const std::vector<uint32_t>& colours, int32_t w, int32_t h) {
  UICanvas canvas(w * static_cast<int32_t>(colours.size()), h);
  for (size_t i = 0; i < colours.size(); ++i)
    canvas.FillRect(colours[i], static_cast<int32_t>(i) * w, 0, w, h);
  return canvas.DetachBitmap();
}

}  // namespace controls_test

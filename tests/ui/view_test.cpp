// The view tree on a small tree rooted in a fake frame: hit testing, the delivery rule,
// anchors, visibility, reference counting and destroy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/canvas.h"
#include "ui/image.h"
#include "ui/view.h"

namespace {

std::vector<std::string> g_events;

// A view that records its relayouts, destroys and deletion.
class Probe : public UIView {
 public:
  Probe(UIView* parent, int32_t id, int32_t x, int32_t y, int32_t w, int32_t h, std::string name)
      : UIView(parent, id, x, y, w, h), m_name(std::move(name)) {}
  ~Probe() override { g_events.push_back("delete " + m_name); }
  void Destroy() override {
    g_events.push_back("destroy " + m_name);
    UIView::Destroy();
  }
  void OnFrameCreated() override { g_events.push_back("created " + m_name); }
  void Relayout() override {
    ++relayouts;
    UIView::Relayout();
  }
  int relayouts = 0;

 private:
  std::string m_name;
};

// The root of a tree that stands for a frame window and records what the views ask of it.
class FakeFrame : public Probe, public UIFrameInterface {
 public:
  FakeFrame(int32_t w, int32_t h) : Probe(nullptr, 0, 0, 0, w, h, "frame") {}
  // The view's and the frame interface's timer calls share their names.
  using Probe::KillTimer;
  using Probe::SetTimer;
  bool IsFrame() override { return true; }
  UIFrameInterface* GetFrameInterface() override { return this; }
  bool IsDragArea(int32_t, int32_t) override { return true; }

  void SetFocusView(UIView* view) override { focus = view; }
  UIRef<UIView> GetFocusView() override { return focus; }
  bool SetTimer(UIView* view, uint32_t id, uint32_t) override {
    timers.push_back({id, view});
    return true;
  }
  bool KillTimers(UIView* view) override {
    bool any = false;
    for (auto it = timers.begin(); it != timers.end();) {
      if (it->second == view) {
        it = timers.erase(it);
        any = true;
      } else {
        ++it;
      }
    }
    return any;
  }
  bool KillTimer(uint32_t id) override {
    for (auto it = timers.begin(); it != timers.end();) it = it->first == id ? timers.erase(it) : it + 1;
    return true;
  }
  UIImage* GetBackgroundImage() override { return background.get(); }
  void SetBackgroundImage(std::unique_ptr<UIImage> image) override { background = std::move(image); }
  void ClientToView(UIPoint&, UIView*) override {}
  void InvalidateView(UIView* view) override { invalidated.push_back(view); }
  void InvalidateAll() override { invalidated.push_back(nullptr); }
  UIRect GetClientRect() override { return UIRect{0, 0, width(), height()}; }
  UIWindowHandle GetHwnd() override { return 7; }
  UIRect GetWindowRect() override { return UIRect{100, 50, width(), height()}; }
  void SetCompositionPoint(UIPoint p) override { composition = p; }
  void SetCursor(UICursor) override {}

  UIRef<UIView> focus;
  std::vector<std::pair<uint32_t, UIView*>> timers;
  std::vector<UIView*> invalidated;
  std::unique_ptr<UIImage> background;
  UIPoint composition;
};

class ViewTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_events.clear();
    frame = new FakeFrame(400, 300);
    // panel (10, 10, 200, 100) holds a and b, which overlap at x 40..59.
    panel = new Probe(frame.get(), 1, 10, 10, 200, 100, "panel");
    a = new Probe(panel.get(), 2, 0, 0, 60, 50, "a");
    b = new Probe(panel.get(), 3, 40, 0, 60, 50, "b");
  }
  void TearDown() override {
    if (frame) frame->Destroy();
  }
  UIView* Hit(int32_t x, int32_t y) {
    UIRef<UIView> hit = frame->HitTest(x, y);
    return hit.get();
  }

  UIRef<FakeFrame> frame;
  UIRef<Probe> panel;
  UIRef<Probe> a;
  UIRef<Probe> b;
};

TEST_F(ViewTreeTest, HitTestTakesTheTopmostEnabledVisibleView) {
  EXPECT_EQ(Hit(10 + 50, 10 + 10), b.get());  // inside both: the later child
  EXPECT_EQ(Hit(10 + 5, 10 + 10), a.get());
  EXPECT_EQ(Hit(10 + 150, 10 + 10), panel.get());
  EXPECT_EQ(Hit(300, 200), frame.get());
  // x = width and y = height lie outside a view.
  EXPECT_EQ(Hit(10 + 60, 10 + 5), b.get());
  EXPECT_EQ(Hit(10 + 100, 10 + 5), panel.get());
  EXPECT_EQ(Hit(10 + 5, 10 + 50), panel.get());
  EXPECT_EQ(Hit(400, 10), nullptr);
  EXPECT_EQ(Hit(-1, 10), nullptr);

  b->SetEnabled(false);  // transparent for the point: the earlier sibling is hit
  EXPECT_EQ(Hit(10 + 50, 10 + 10), a.get());
  b->SetEnabled(true);
  panel->SetVisible(false);  // a hidden view hides its subtree
  EXPECT_EQ(Hit(10 + 50, 10 + 10), frame.get());
}

TEST_F(ViewTreeTest, DeliveryGoesToTheNearestActiveAncestor) {
  panel->SetEnabled(false);
  // The enabled child inside the disabled panel is hit...
  UIRef<UIView> hit = frame->HitTest(10 + 5, 10 + 5);
  ASSERT_EQ(hit.get(), a.get());
  EXPECT_TRUE(a->enabled());
  EXPECT_FALSE(a->IsTreeEnabled());
  // ...but the press goes to the nearest view above the panel whose chain is active.
  EXPECT_EQ(UIView::DeliveryTarget(hit.get()).get(), frame.get());
  panel->SetEnabled(true);
  EXPECT_EQ(UIView::DeliveryTarget(hit.get()).get(), a.get());

  // A disabled button inside an enabled panel: the panel is hit and receives the press.
  a->SetEnabled(false);
  b->SetEnabled(false);
  hit = frame->HitTest(10 + 5, 10 + 5);
  EXPECT_EQ(UIView::DeliveryTarget(hit.get()).get(), panel.get());
  frame->SetVisible(false);
  EXPECT_EQ(UIView::DeliveryTarget(a.get()).get(), nullptr);
}

TEST_F(ViewTreeTest, AnchorsLayOutAgainstTheParent) {
  struct Case {
    int32_t anchors[6];
    UIRect start;
    UIRect expected;
  } cases[] = {
      {{-1, 10, 5, -1, 12, 12}, {0, 0, 20, 20}, {375, 10, 12, 12}},  // right-anchored, old width used
      {{10, 20, 30, 40, -1, -1}, {0, 0, 5, 5}, {10, 20, 360, 240}},  // stretched both ways
      {{7, -1, -1, 9, -1, -1}, {1, 2, 30, 40}, {7, 251, 30, 40}},    // left and bottom keep the size
      {{-1, -1, -1, -1, 50, -1}, {3, 4, 30, 40}, {3, 4, 50, 40}},    // only a width
  };
  for (const auto& c : cases) {
    UIRef<Probe> v = new Probe(frame.get(), 9, c.start.x, c.start.y, c.start.width, c.start.height, "v");
    v->SetAnchors(c.anchors[0], c.anchors[1], c.anchors[2], c.anchors[3], c.anchors[4], c.anchors[5]);
    EXPECT_EQ(v->GetFrameRect(), c.expected) << c.anchors[0] << "," << c.anchors[1] << "," << c.anchors[2];
    v->Destroy();
  }

  // A stretched child follows its parent's new size; an unchanged SetRect relayouts nothing.
  a->SetAnchors(5, 5, 5, 5, -1, -1);
  EXPECT_EQ(a->width(), 190);
  const int before = a->relayouts;
  panel->SetRect(10, 10, 200, 100);
  EXPECT_EQ(a->relayouts, before);
  panel->SetRect(10, 10, 300, 100);
  EXPECT_EQ(a->relayouts, before + 1);
  EXPECT_EQ(a->width(), 290);
  EXPECT_EQ(panel->relayouts, 0);  // SetRect relayouts the children only
}

TEST_F(ViewTreeTest, GeometryAndFrameServices) {
  EXPECT_EQ(b->GetFrameRect(), (UIRect{50, 10, 60, 50}));
  EXPECT_EQ(b->GetScreenRect(), (UIRect{150, 60, 60, 50}));
  EXPECT_EQ(b->GetHwnd(), 7u);
  b->SetImePosition(3, 4);
  EXPECT_EQ(frame->composition.x, 53);
  EXPECT_EQ(frame->composition.y, 14);

  // Hiding a child repaints its parent; disabling repaints the view itself.
  frame->invalidated.clear();
  b->SetVisible(false);
  b->SetVisible(false);
  a->SetEnabled(false);
  a->Hide();
  EXPECT_EQ(frame->invalidated, (std::vector<UIView*>{panel.get(), a.get(), panel.get()}));

  b->SetFocus();
  EXPECT_EQ(frame->focus.get(), b.get());

  // Outside a frame the services do nothing.
  UIRef<Probe> loose = new Probe(nullptr, 0, 1, 2, 3, 4, "loose");
  EXPECT_FALSE(loose->SetTimer(1, 10));
  EXPECT_EQ(loose->GetHwnd(), 0u);
  EXPECT_EQ(loose->GetScreenRect(), (UIRect{1, 2, 3, 4}));
}

TEST_F(ViewTreeTest, ReleaseDestroysBeforeDeleting) {
  {
    UIRef<Probe> solo = new Probe(nullptr, 0, 0, 0, 1, 1, "solo");
    UIRef<Probe> second = solo;
    EXPECT_EQ(solo->ref_count(), 2);
    second.reset();  // a larger count only decrements
    EXPECT_EQ(solo->ref_count(), 1);
    EXPECT_TRUE(g_events.empty());
  }
  EXPECT_EQ(g_events, (std::vector<std::string>{"destroy solo", "delete solo"}));

  // A view removed from its parent and held by nobody else goes at once.
  g_events.clear();
  Probe* c = new Probe(panel.get(), 4, 0, 0, 1, 1, "c");
  EXPECT_EQ(c->ref_count(), 1);
  EXPECT_EQ(panel->children().size(), 3u);
  c->RemoveFromParent();
  EXPECT_EQ(g_events, (std::vector<std::string>{"destroy c", "delete c"}));
  EXPECT_EQ(panel->children().size(), 2u);
  EXPECT_EQ(panel->children()[1].get(), b.get());
}

TEST_F(ViewTreeTest, DestroyTearsTheTreeDown) {
  ASSERT_TRUE(a->SetTimer(11, 100));
  ASSERT_TRUE(b->SetTimer(12, 100));
  ASSERT_TRUE(frame->SetTimer(13, 100));
  const int32_t panel_refs = panel->ref_count();  // ours, the frame's list, a's and b's parent refs
  EXPECT_EQ(panel_refs, 4);

  frame->Destroy();
  EXPECT_TRUE(frame->timers.empty());
  EXPECT_TRUE(frame->children().empty());
  EXPECT_TRUE(panel->children().empty());
  EXPECT_FALSE(a->GetParent());
  EXPECT_FALSE(panel->GetParent());
  EXPECT_EQ(panel->ref_count(), 1);  // only ours is left
  EXPECT_EQ(g_events, (std::vector<std::string>{"destroy frame", "destroy panel", "destroy a", "destroy b"}));

  // Destroy again finds nothing to do; dropping the last holders deletes every view.
  frame->Destroy();
  g_events.clear();
  a.reset();
  b.reset();
  panel.reset();
  frame.reset();
  EXPECT_EQ(g_events,
            (std::vector<std::string>{"destroy a", "delete a", "destroy b", "delete b", "destroy panel",
                                      "delete panel", "destroy frame", "delete frame"}));
}

TEST_F(ViewTreeTest, FrameCreatedReachesEveryViewBelowTheRoot) {
  UIRef<Probe> inner = new Probe(a.get(), 8, 0, 0, 1, 1, "inner");
  frame->NotifyFrameCreated();
  EXPECT_EQ(g_events, (std::vector<std::string>{"created panel", "created a", "created inner", "created b"}));
}

TEST_F(ViewTreeTest, FrameBackgroundUnderAView) {
  // A 100 × 100 background, left half red, right half blue, stretched over a 400 × 300 frame.
  UICanvas painter(100, 100);
  painter.FillRect(0xFFFF0000, 0, 0, 50, 100);
  painter.FillRect(0xFF0000FF, 50, 0, 50, 100);
  frame->SetBackgroundImage(painter.DetachBitmap());

  // A view over the frame's right half gets only blue under it.
  UIRef<Probe> right = new Probe(frame.get(), 5, 200, 0, 200, 300, "right");
  UICanvas canvas(200, 300);
  right->PaintFrameBackground(canvas);
  EXPECT_EQ(canvas.GetPixel(0, 0), 0xFF0000FFu);
  EXPECT_EQ(canvas.GetPixel(199, 299), 0xFF0000FFu);

  // Straddling the middle: red on its left half, blue on its right; the rectangle variant
  // draws only the part asked for.
  UIRef<Probe> middle = new Probe(frame.get(), 6, 100, 0, 200, 300, "middle");
  UICanvas part(200, 300);
  middle->PaintFrameBackgroundRect(part, 0, 0, 50, 300);
  EXPECT_EQ(part.GetPixel(10, 150), 0xFFFF0000u);
  EXPECT_EQ(part.GetPixel(150, 150), 0u);
  middle->PaintFrameBackground(part);
  EXPECT_EQ(part.GetPixel(150, 150), 0xFF0000FFu);
}

}  // namespace

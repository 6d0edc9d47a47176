// The frame's display-free parts: border hit codes and the resize maths, the shadow's rectangle
// and its nine-slice parts drawn on a canvas, and the paint traversal limited to a dirty
// rectangle (what it paints, what it leaves alone, and that invalidations collected before a
// repaint all get painted).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ui/canvas.h"
#include "ui/frame.h"
#include "ui/frame_shadow.h"
#include "ui/image.h"

namespace {

TEST(FrameBorder, HitCodesOfCornersEdgesAndClient) {
  struct Case {
    int x, y, code;
  };
  // A 400 × 300 window: corners of 12 pixels, edges of 6.
  const Case cases[] = {
      {3, 150, kUIHitLeft},
      {150, 3, kUIHitTop},
      {11, 11, kUIHitTopLeft},
      {395, 290, kUIHitBottomRight},
      {12, 150, kUIHitClient},
      {5, 150, kUIHitLeft},
      {6, 150, kUIHitClient},
      {394, 150, kUIHitClient},
      {395, 150, kUIHitRight},
      {150, 294, kUIHitClient},
      {150, 295, kUIHitBottom},
      {11, 289, kUIHitBottomLeft},
      {11, 288, kUIHitClient},
      {389, 5, kUIHitTopRight},
      {388, 5, kUIHitTop},
      // Points left of and above the window (a press on the shadow around it) are border too.
      {5, 288, kUIHitLeft},
      {-6, 141, kUIHitLeft},
      {-6, 6, kUIHitTopLeft},
      {410, 150, kUIHitRight},
  };
  for (const Case& c : cases)
    EXPECT_EQ(UIBorderHitCode(400, 300, c.x, c.y), c.code) << "at (" << c.x << ", " << c.y << ")";
}

TEST(FrameBorder, ResizeMovesTheGrabbedEdgesAndStopsAtTheMinimumSize) {
  const UIRect start{100, 50, 700, 500};
  const UIPoint press{100, 300};
  struct Case {
    const char* what;
    int32_t code;
    UIPoint cursor;
    UIRect expected;
  };
  const Case cases[] = {
      // Left edge 100 pixels to the right: 600 would be below 640, so the width stops at 640
      // and the right edge stays where it was.
      {"left, below minimum", kUIHitLeft, {200, 300}, {160, 50, 640, 500}},
      {"left, grows", kUIHitLeft, {60, 340}, {60, 50, 740, 500}},
      {"right, shrinks to minimum", kUIHitRight, {-200, 300}, {100, 50, 640, 500}},
      {"right, grows", kUIHitRight, {150, 300}, {100, 50, 750, 500}},
      {"top, below minimum", kUIHitTop, {100, 400}, {100, 70, 700, 480}},
      {"top, grows", kUIHitTop, {100, 250}, {100, 0, 700, 550}},
      {"bottom, shrinks to minimum", kUIHitBottom, {100, 0}, {100, 50, 700, 480}},
      {"top-left, both axes", kUIHitTopLeft, {90, 280}, {90, 30, 710, 520}},
      {"bottom-right, both axes", kUIHitBottomRight, {130, 310}, {100, 50, 730, 510}},
      {"top-right, width grows, height stops", kUIHitTopRight, {120, 500}, {100, 70, 720, 480}},
      {"bottom-left, width stops, height grows", kUIHitBottomLeft, {300, 320}, {160, 50, 640, 520}},
      {"client code changes nothing", kUIHitClient, {300, 400}, {100, 50, 700, 500}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(UIResizeRect(c.code, press, start, c.cursor, 640, 480), c.expected) << c.what;
}

TEST(FrameBorder, EachBorderShowsItsSizingCursor) {
  EXPECT_EQ(UIBorderCursor(kUIHitLeft), UICursor::SizeWE);
  EXPECT_EQ(UIBorderCursor(kUIHitBottom), UICursor::SizeNS);
  EXPECT_EQ(UIBorderCursor(kUIHitBottomRight), UICursor::SizeNWSE);
  EXPECT_EQ(UIBorderCursor(kUIHitTopRight), UICursor::SizeNESW);
  EXPECT_EQ(UIBorderCursor(kUIHitClient), UICursor::Arrow);
}

TEST(FrameShadow, ShadowRectGrowsNineUpAndLeftFifteenDownAndRight) {
  EXPECT_EQ(UIShadowRect(UIRect{100, 100, 490, 340}), (UIRect{91, 91, 514, 364}));
}

TEST(FrameShadow, NineSlicePartsStretchTheEdgesAndKeepTheCorners) {
  const auto parts = UIShadowParts(514, 364, 40, 40);
  // The top edge stretches the 10 × 15 strip at (15, 0) to 484 × 15 at (15, 0).
  EXPECT_EQ(parts[1].dest, (UIRect{15, 0, 484, 15}));
  EXPECT_EQ(parts[1].source, (UIRect{15, 0, 10, 15}));
  EXPECT_EQ(parts[0].dest, (UIRect{0, 0, 15, 15}));
  EXPECT_EQ(parts[4].dest, (UIRect{499, 349, 15, 15}));
  EXPECT_EQ(parts[4].source, (UIRect{25, 25, 15, 15}));
  EXPECT_EQ(parts[3].dest, (UIRect{499, 15, 15, 334}));
  EXPECT_EQ(parts[7].source, (UIRect{0, 15, 15, 10}));
  // Together the parts cover the band exactly once and leave the centre.
  std::vector<int> cover(514 * 364, 0);
  for (const auto& part : parts)
    for (int y = part.dest.y; y < part.dest.y + part.dest.height; ++y)
      for (int x = part.dest.x; x < part.dest.x + part.dest.width; ++x) ++cover[y * 514 + x];
  for (int y = 0; y < 364; ++y)
    for (int x = 0; x < 514; ++x) {
      const bool band = x < 15 || y < 15 || x >= 499 || y >= 349;
      ASSERT_EQ(cover[y * 514 + x], band ? 1 : 0) << "at (" << x << ", " << y << ")";
    }
}

TEST(FrameShadow, DrawnBandIsTheImageAndTheCentreStaysTransparent) {
  // A 40 × 40 image: opaque red in the band, green in the centre (which must never show).
  UICanvas picture(40, 40);
  picture.FillRect(0xFFFF0000, 0, 0, 40, 40);
  picture.FillRect(0xFF00FF00, 15, 15, 10, 10);
  UIRef<UIFrameShadow> shadow(new UIFrameShadow());
  shadow->SetImage(picture.DetachBitmap());
  UICanvas* canvas = shadow->Render(514, 364);
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(canvas->GetPixel(3, 150), 0xFFFF0000u);
  EXPECT_EQ(canvas->GetPixel(257, 360), 0xFFFF0000u);
  EXPECT_EQ(canvas->GetPixel(15, 15), 0u);
  EXPECT_EQ(canvas->GetPixel(257, 182), 0u);
  EXPECT_EQ(canvas->GetPixel(498, 348), 0u);
  // The same size keeps the canvas; a new size replaces it.
  EXPECT_EQ(shadow->Render(514, 364), canvas);
  UICanvas* bigger = shadow->Render(600, 364);
  ASSERT_NE(bigger, nullptr);
  EXPECT_EQ(bigger->Width(), 600);
  EXPECT_EQ(bigger->GetPixel(590, 150), 0xFFFF0000u);
  // Without an image the shadow is fully transparent.
  shadow->SetImage(nullptr);
  EXPECT_EQ(shadow->Render(100, 100)->GetPixel(3, 50), 0u);
  shadow->Destroy();
}

// A view that fills itself with its colour and counts its paint calls.
class Swatch : public UIView {
 public:
  Swatch(UIView* parent, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t fill, std::string name,
         std::map<std::string, int>* paints)
      : UIView(parent, 0, x, y, w, h), colour(fill), m_name(std::move(name)), m_paints(paints) {}
  void PaintBackground(UICanvas&) override { ++(*m_paints)[m_name + ".background"]; }
  void Paint(UICanvas& canvas) override {
    ++(*m_paints)[m_name];
    canvas.FillRect(colour, 0, 0, width(), height());
  }
  void PaintOverlay(UICanvas&) override { ++(*m_paints)[m_name + ".overlay"]; }
  uint32_t colour;

 private:
  std::string m_name;
  std::map<std::string, int>* m_paints;
};

class PaintTraversal : public ::testing::Test {
 protected:
  void SetUp() override {
    root = new Swatch(nullptr, 0, 0, 400, 300, kGrey, "root", &paints);
    // panel (20, 20, 200, 100) holds a (10, 10, 50, 30) and b (120, 40, 60, 40); c (250, 150,
    // 100, 100) stands on its own; d lies outside its parent e, which clips nothing.
    panel = new Swatch(root.get(), 20, 20, 200, 100, kWhite, "panel", &paints);
    a = new Swatch(panel.get(), 10, 10, 50, 30, kRed, "a", &paints);
    b = new Swatch(panel.get(), 120, 40, 60, 40, kBlue, "b", &paints);
    c = new Swatch(root.get(), 250, 150, 100, 100, kGreen, "c", &paints);
    e = new Swatch(root.get(), 20, 200, 40, 40, kWhite, "e", &paints);
    d = new Swatch(e.get(), 100, 20, 30, 30, kRed, "d", &paints);
    UIPaintViewTree(root.get(), canvas, UIRect{0, 0, 400, 300});
    paints.clear();
  }
  void TearDown() override { root->Destroy(); }

  static constexpr uint32_t kGrey = 0xFF808080, kWhite = 0xFFFFFFFF, kRed = 0xFFFF0000, kBlue = 0xFF0000FF,
                            kGreen = 0xFF00FF00, kBlack = 0xFF000000;
  std::map<std::string, int> paints;
  UICanvas canvas{400, 300};
  UIRef<Swatch> root, panel, a, b, c, d, e;
};

TEST_F(PaintTraversal, DirtyRectangleRepaintsOnlyTheViewsItTouches) {
  // Each view's colour changes; only a's rectangle (frame (30, 30, 50, 30)) is repainted.
  for (Swatch* s : {a.get(), b.get(), c.get()}) s->colour = kBlack;
  UIPaintViewTree(root.get(), canvas, a->GetFrameRect());
  EXPECT_EQ(paints["a"], 1);
  EXPECT_EQ(paints["panel"], 1);  // under a: painted first, within the dirty rectangle
  EXPECT_EQ(paints["root"], 1);
  EXPECT_EQ(paints["b"], 0);
  EXPECT_EQ(paints["c"], 0);
  EXPECT_EQ(paints["b.background"] + paints["b.overlay"] + paints["c.background"], 0);
  EXPECT_EQ(canvas.GetPixel(30, 30), kBlack);
  EXPECT_EQ(canvas.GetPixel(79, 59), kBlack);
  // Nothing outside the dirty rectangle changes, even of views that were painted.
  EXPECT_EQ(canvas.GetPixel(80, 30), kWhite);    // panel, right of a
  EXPECT_EQ(canvas.GetPixel(140, 60), kBlue);    // b keeps its old look
  EXPECT_EQ(canvas.GetPixel(300, 200), kGreen);  // c too
  EXPECT_EQ(canvas.GetPixel(5, 5), kGrey);
}

TEST_F(PaintTraversal, ChildrenOutsideANonClippingParentAreStillReached) {
  d->colour = kBlack;
  UIPaintViewTree(root.get(), canvas, d->GetFrameRect());  // (120, 220, 30, 30), outside e
  EXPECT_EQ(paints["d"], 1);
  EXPECT_EQ(paints["e"], 0);
  EXPECT_EQ(canvas.GetPixel(125, 225), kBlack);
  // A clipping parent shows no child outside itself: the traversal skips its subtree.
  paints.clear();
  e->SetClipChildren(true);
  UIPaintViewTree(root.get(), canvas, d->GetFrameRect());
  EXPECT_EQ(paints["d"], 0);
}

TEST_F(PaintTraversal, HiddenAndEmptyViewsAreNotPainted) {
  b->SetVisible(false);
  a->SetRect(10, 10, 0, 30);
  UIPaintViewTree(root.get(), canvas, UIRect{0, 0, 400, 300});
  EXPECT_EQ(paints["b"], 0);
  EXPECT_EQ(paints["a"], 0);
  EXPECT_EQ(paints["panel"], 1);
  EXPECT_EQ(canvas.GetPixel(140, 60), kWhite);  // the panel painted over b's old place
}

TEST_F(PaintTraversal, TwoViewsInvalidatedBeforeARepaintAreBothRepainted) {
  UIRepaintState repaint;
  // The first invalidation asks for the repaint message; the second joins the waiting one.
  EXPECT_TRUE(repaint.AddView(a->GetFrameRect()));
  EXPECT_FALSE(repaint.AddView(c->GetFrameRect()));
  a->colour = kBlack;
  c->colour = kBlack;
  UIPaintViewTree(root.get(), canvas, repaint.Take(UIRect{0, 0, 400, 300}));
  EXPECT_EQ(paints["a"], 1);
  EXPECT_EQ(paints["c"], 1);
  EXPECT_EQ(canvas.GetPixel(30, 30), kBlack);
  EXPECT_EQ(canvas.GetPixel(300, 200), kBlack);
  EXPECT_TRUE(repaint.empty());
  // After the repaint the next invalidation asks for a new message.
  EXPECT_TRUE(repaint.AddView(b->GetFrameRect()));
}

TEST(FrameRepaint, WholeWindowRequestsPostOnceAndCoverTheClient) {
  const UIRect client{0, 0, 300, 200};
  UIRepaintState repaint;
  EXPECT_TRUE(repaint.AddAll(client));
  EXPECT_FALSE(repaint.AddAll(client));
  EXPECT_FALSE(repaint.AddView(UIRect{10, 10, 5, 5}));
  EXPECT_EQ(repaint.Take(client), client);
  // Nothing waiting: the whole client area; a dirty part outside the client is cut off.
  EXPECT_EQ(repaint.Take(client), client);
  repaint.AddView(UIRect{280, 190, 50, 50});
  EXPECT_EQ(repaint.Take(client), (UIRect{280, 190, 20, 10}));
  // An empty view rectangle asks for the message but paints nothing more than what waits.
  EXPECT_TRUE(repaint.AddView(UIRect{5, 5, 0, 0}));
  EXPECT_FALSE(repaint.AddView(UIRect{20, 20, 10, 10}));
  EXPECT_EQ(repaint.Take(client), (UIRect{20, 20, 10, 10}));
}

}  // namespace

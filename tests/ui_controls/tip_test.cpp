// The tips: wrapping, where a tip opens against the work area, and that neither the plain tip
// nor the balloon of the tip button ever takes the keyboard focus or the grab.
#include <gtest/gtest.h>

#include "tests/ui_controls/fixture.h"
#include "ui/controls/edit.h"
#include "ui/controls/resource_image.h"
#include "ui/controls/tip.h"

namespace controls_test {
namespace {

TEST(TipWrap, LinesTakeCharactersWhileTheyFit) {
  using Lines = std::vector<std::pair<int32_t, int32_t>>;
  EXPECT_EQ(UIWrapTipText({}, 120), (Lines{{0, 0}}));
  EXPECT_EQ(UIWrapTipText(std::vector<float>(12, 10), 120), (Lines{{0, 12}}));
  EXPECT_EQ(UIWrapTipText(std::vector<float>(13, 10), 120), (Lines{{0, 12}, {12, 13}}));
  EXPECT_EQ(UIWrapTipText(std::vector<float>(30, 10), 120), (Lines{{0, 12}, {12, 24}, {24, 30}}));
  // A character wider than the tip stands on a line of its own.
  EXPECT_EQ(UIWrapTipText({10, 130, 10}, 120), (Lines{{0, 1}, {1, 2}, {2, 3}}));
  EXPECT_EQ(UIWrapTipText({130}, 120), (Lines{{0, 1}}));
}

using TipTest = ControlsTest;

TEST_F(TipTest, TipIsAlwaysAsWideAsItsMaximumAndWrapsLongTexts) {
  UIRef<UItip> tip = new UItip();
  tip->set_text(L"字符串长度超出了限制字符串");  // 13 characters of 12 pixels
  tip->Show(400, 300, 77);
  FakePopup* p = host.last();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->kind, UIPopupKind::Tip);
  EXPECT_EQ(p->owner, 77u);
  EXPECT_TRUE(p->shown);
  EXPECT_EQ(tip->text_width(), 120);
  EXPECT_EQ(p->rect.width, 130);
  ASSERT_EQ(tip->lines().size(), 2u);  // ten characters fill the 120 pixels exactly
  EXPECT_EQ(tip->lines()[0], (std::pair<int32_t, int32_t>{0, 10}));
  const int32_t line_height = (p->rect.height - 10) / 2;
  EXPECT_EQ(p->rect.y + p->rect.height, 300);
  EXPECT_EQ(p->rect.x, 400);

  // Every line fits the width; each painted line shows text, the rest is white in a black
  // outline.
  auto canvas = p->Paint();
  EXPECT_EQ(canvas->GetPixel(0, 5), 0xFF000000u);
  EXPECT_EQ(canvas->GetPixel(129, 5), 0xFF000000u);
  EXPECT_EQ(canvas->GetPixel(2, 2), 0xFFFFFFFFu);
  for (int32_t line = 0; line < 2; ++line) {
    bool ink = false;
    for (int32_t x = 5; x < 125; ++x)
      for (int32_t y = 5 + line * line_height; y < 5 + (line + 1) * line_height; ++y)
        ink = ink || canvas->GetPixel(x, y) != 0xFFFFFFFFu;
    EXPECT_TRUE(ink) << line;
  }

  tip->set_text(L"ab");
  tip->Show(400, 300, 77);
  EXPECT_EQ(tip->lines().size(), 1u);
  EXPECT_EQ(p->rect.width, 130);  // one short line is still 120 wide
  tip->HideTip();
  EXPECT_FALSE(p->shown);
  tip->Destroy();
}

TEST_F(TipTest, TipOpensWhereTheWorkAreaLeavesRoom) {
  UIRef<UItip> tip = new UItip();
  tip->set_text(L"ab");
  struct Case {
    const char* name;
    UIRect area;
    UIPoint at;
    bool left;   // opens left of the point
    bool below;  // opens below it
  };
  const std::vector<Case> cases = {
      {"room everywhere", {0, 0, 1280, 1024}, {400, 300}, false, false},
      {"right edge", {0, 0, 1280, 1024}, {1200, 300}, true, false},
      {"top edge", {0, 0, 1280, 1024}, {400, 10}, false, true},
      {"second monitor", {1920, 0, 1920, 1080}, {2000, 300}, false, false},
      {"second monitor's right edge", {1920, 0, 1920, 1080}, {3800, 300}, true, false},
      {"under a top panel", {0, 40, 1280, 984}, {400, 50}, false, true},
      {"monitor above", {0, -1080, 1920, 1050}, {400, -1070}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.work_area = c.area;
    tip->Show(c.at.x, c.at.y, 77);
    const UIRect r = host.last()->rect;
    EXPECT_EQ(r.x, c.left ? c.at.x - 120 : c.at.x);
    if (c.below) {
      EXPECT_EQ(r.y, c.at.y - 10);
    } else {
      EXPECT_EQ(r.y + r.height, c.at.y);
    }
    // The window stays inside the work area.
    EXPECT_GE(r.x, c.area.x);
    EXPECT_LE(r.x + r.width, c.area.x + c.area.width);
    if (!c.below) {
      EXPECT_GE(r.y, c.area.y);
    }
  }
  tip->Destroy();
}

TEST_F(TipTest, TipButtonShowsItsBalloonWithoutTakingTheFocus) {
  UIRef<UIEdit> edit = new UIEdit(frame.get(), 1022, 150, 176, 230, 26);
  UIRef<UITipButton> button =
      new UITipButton(frame.get(), 0, 388, 176, 22, 32, ColourStrip({0xFF2878DC}, 16, 16));
  UIAirTip* tip = button->tip();
  tip->ClearItems();
  tip->AddItem(L"one", 1);
  tip->AddItem(L"two", 2);
  tip->AddItem(L"three", 3);
  frame->SetFocusView(edit.get());
  int focus_changes = 0;
  edit->set_change_handler([&] { ++focus_changes; });

  frame->Move(395, 180);
  FakePopup* p = host.last();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->kind, UIPopupKind::Balloon);
  EXPECT_TRUE(p->shown);
  EXPECT_FALSE(p->grabbed);
  EXPECT_TRUE(tip->shown());
  EXPECT_EQ(p->rect.x, frame->window_x + 388);
  EXPECT_EQ(p->rect.y, frame->window_y + 176 + 24);
  EXPECT_EQ(p->rect.height, 78);
  // The field keeps the focus, and typing still goes to it.
  EXPECT_EQ(frame->focus.get(), edit.get());
  EXPECT_TRUE(edit->focused());
  frame->Type(L"a");
  EXPECT_EQ(edit->GetText(), L"a");

  // It hides 3 seconds after the last move over the button.
  EXPECT_EQ(p->timers[UIAirTip::kHideTimer], 3000u);
  EXPECT_TRUE(p->FireTimer(UIAirTip::kHideTimer));
  EXPECT_FALSE(p->shown);
  EXPECT_FALSE(tip->shown());
  EXPECT_FALSE(p->timers.count(UIAirTip::kHideTimer));

  // Leaving the button hides it at once; a click on a line too.
  frame->Move(396, 181);
  EXPECT_TRUE(p->shown);
  frame->Move(10, 10);
  EXPECT_FALSE(p->shown);
  EXPECT_FALSE(p->timers.count(UIAirTip::kHideTimer));
  frame->Move(396, 181);
  p->Click(50, 30);
  EXPECT_FALSE(p->shown);

  // Every line is black on white; nothing is highlighted.
  auto canvas = p->Paint();
  EXPECT_EQ(canvas->GetPixel(100, 30), 0xFFFFFFFFu);
  EXPECT_EQ(host.created, 1);
  // The balloon's window goes with the button.
  button->Destroy();
  EXPECT_TRUE(host.popups.empty());
}

TEST_F(TipTest, TipButtonPaintsItsPictureAndShowsTheHand) {
  UIRef<UITipButton> button =
      new UITipButton(frame.get(), 0, 0, 0, 22, 32, ColourStrip({0xFF2878DC}, 16, 16));
  UICanvas canvas(22, 32);
  button->Paint(canvas);
  EXPECT_EQ(canvas.GetPixel(8, 16), 0xFF2878DCu);  // centred in (0, 0, 16, 32)
  EXPECT_EQ(canvas.GetPixel(8, 7), 0u);
  button->OnSetCursor(5, 5);
  EXPECT_EQ(frame->cursor, UICursor::Hand);
  button->OnSetCursor(30, 5);
  EXPECT_EQ(frame->cursor, UICursor::Arrow);
}

TEST(ResourceImage, DecodesTheRegisteredPictureAnewEachTime) {
  EXPECT_EQ(UILoadResourceImage(), nullptr);
  // A 1 × 1 PNG of one opaque red pixel.
  const uint8_t png[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                         0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                         0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78,
                         0xDA, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x56, 0xC7,
                         0x2F, 0x0D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  UIRegisterResource(132, "PNG", png, sizeof(png));
  EXPECT_EQ(UILoadResourceImage(), nullptr);  // another type
  UIRegisterResource(132, "GIF", png, 10);
  EXPECT_EQ(UILoadResourceImage(), nullptr);  // does not decode
  UIRegisterResource(132, "GIF", png, sizeof(png));
  auto a = UILoadResourceImage();
  auto b = UILoadResourceImage();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(a->GetPixel(0, 0), 0xFFFF0000u);
}

TEST(Keys, KeySymbolsBecomeTheControlsKeyCodes) {
  struct Case {
    uint32_t keysym;
    uint32_t key;
  };
  const std::vector<Case> cases = {
      {'a', kUIKeyA},
      {'A', kUIKeyA},
      {'v', kUIKeyV},
      {'5', 53},
      {0xFF08, kUIKeyBack},
      {0xFFFF, kUIKeyDelete},
      {0xFF0D, kUIKeyReturn},
      {0xFF8D, kUIKeyReturn},
      {0xFF1B, kUIKeyEscape},
      {0xFF51, kUIKeyLeft},
      {0xFF53, kUIKeyRight},
      {0xFF52, kUIKeyUp},
      {0xFF54, kUIKeyDown},
      {' ', kUIKeySpace},
      {'.', kUIKeyPeriod},
      {0xFFAE, kUIKeyDecimal},
      {0xFFE1, kUIKeyShift},
      {0xFFE4, kUIKeyControl},
      {0x00E9, 0},
      {0xFFBE, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(UIVirtualKeyFromKeysym(c.keysym), c.key) << std::hex << c.keysym;
}

}  // namespace
}  // namespace controls_test

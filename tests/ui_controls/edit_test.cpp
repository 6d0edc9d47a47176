// The text field: its model (caret, selection, limit, scrolling) with given widths, and the
// field in a frame: typing, keys, the length tip, the clipboard, the mouse on the layout it
// paints, the context menu, password and read-only modes.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/ui_controls/fixture.h"
#include "ui/controls/edit.h"
#include "ui/controls/ip_edit.h"

namespace controls_test {
namespace {

UIEditModel ModelWith(const std::wstring& text, int32_t caret) {
  UIEditModel m;
  m.SetText(text);
  m.SetCaret(caret);
  return m;
}

TEST(EditModel, ShiftArrowsGrowAndShrinkTheSelectionAtTheCaret) {
  struct Step {
    bool right;
    int32_t start, end, caret;
  };
  struct Case {
    const char* name;
    int32_t caret;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"right before the last character", 3, {{true, 3, 4, 4}}},
      {"left at the start selects nothing", 0, {{false, -1, -1, 0}}},
      {"right at the end selects nothing", 4, {{true, -1, -1, 4}}},
      {"left twice, then back right until the ends meet",
       2,
       {{false, 1, 2, 1}, {false, 0, 2, 0}, {true, 1, 2, 1}, {true, -1, -1, 2}}},
      {"right then left from the middle", 1, {{true, 1, 2, 2}, {true, 1, 3, 3}, {false, 1, 2, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UIEditModel m = ModelWith(L"abcd", c.caret);
    for (const Step& s : c.steps) {
      if (s.right)
        m.MoveRight(true);
      else
        m.MoveLeft(true);
      EXPECT_EQ(m.selection_start(), s.start);
      EXPECT_EQ(m.selection_end(), s.end);
      EXPECT_EQ(m.caret(), s.caret);
    }
  }
}

TEST(EditModel, EditingKeepsCaretAndSelectionWithinTheText) {
  UIEditModel m = ModelWith(L"abcdef", 6);
  m.Select(1, 4, 4);
  EXPECT_EQ(m.SelectedText(), L"bcd");
  EXPECT_TRUE(m.DeleteBackward());  // the selection goes, the caret to its start
  EXPECT_EQ(m.text(), L"aef");
  EXPECT_EQ(m.caret(), 1);
  EXPECT_FALSE(m.HasSelection());
  EXPECT_TRUE(m.DeleteForward());
  EXPECT_EQ(m.text(), L"af");
  m.SetCaret(0);
  EXPECT_FALSE(m.DeleteBackward());
  m.SetCaret(99);
  EXPECT_EQ(m.caret(), 2);
  EXPECT_FALSE(m.DeleteForward());
  m.MoveRight(false);
  EXPECT_EQ(m.caret(), 2);

  m.set_max_length(5);
  EXPECT_EQ(m.Insert(L"1234", true), 3);
  EXPECT_EQ(m.text(), L"af123");
  EXPECT_EQ(m.Insert(L"x", true), 0);
  EXPECT_EQ(m.Insert(L"", true), 0);
  m.Select(1, 3, 3);
  m.DeleteSelection();
  EXPECT_EQ(m.Insert(L"XYZ", true), 2);
  EXPECT_EQ(m.text(), L"aXY23");
  EXPECT_EQ(m.caret(), 3);
  // A selection outside the text selects nothing.
  m.Select(3, 9, 9);
  EXPECT_EQ(m.selection_end(), 5);
  m.Select(4, 4, 4);
  EXPECT_FALSE(m.HasSelection());
}

TEST(EditModel, IndexAtXTakesTheNearerBoundary) {
  const std::vector<float> widths(4, 10.0f);
  EXPECT_EQ(UIEditModel::IndexAtX(widths, 14), 1);
  EXPECT_EQ(UIEditModel::IndexAtX(widths, 15), 2);
  EXPECT_EQ(UIEditModel::IndexAtX(widths, -3), 0);
  EXPECT_EQ(UIEditModel::IndexAtX(widths, 1000), 4);
  EXPECT_EQ(UIEditModel::IndexAtX({}, 5), 0);
}

TEST(EditModel, ScrollKeepsTheIndexThreeLineHeightsFromTheEdge) {
  UIEditModel m;
  const std::vector<float> widths(50, 10.0f);  // 500 pixels of text
  m.EnsureCharVisible(50, widths, 16, 206);    // box 200 wide
  EXPECT_EQ(m.scroll(), 500 + 48 - 200);
  m.EnsureCharVisible(45, widths, 16, 206);  // still in view: no change
  EXPECT_EQ(m.scroll(), 348);
  m.EnsureCharVisible(30, widths, 16, 206);  // 300 - 16 < 348: scroll back
  EXPECT_EQ(m.scroll(), 300 - 48);
  m.EnsureCharVisible(0, widths, 16, 206);
  EXPECT_EQ(m.scroll(), 0);
  m.EnsureCharVisible(50, std::vector<float>(5, 10.0f), 16, 206);  // a short text never scrolls
  EXPECT_EQ(m.scroll(), 0);
  m.EnsureCharVisible(50, widths, 16, 9);
  EXPECT_EQ(m.scroll(), 0);
}

class EditTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    edit = new UIEdit(frame.get(), 1022, 150, 176, 230, 26);
    edit->set_border(true);
    edit->set_border_colour(0xFFBBBBBB);
  }
  void Focus() { frame->SetFocusView(edit.get()); }
  // The x of the caret line in a paint of the field, or -1.
  int32_t PaintedCaret() {
    UICanvas canvas(edit->width(), edit->height());
    edit->Paint(canvas);
    const UIEditBase::Layout layout = edit->MakeLayout();
    for (int32_t x = layout.box.x; x < layout.box.x + layout.box.width; ++x) {
      bool line = true;
      for (int32_t y = layout.box.y; y < layout.box.y + layout.line_height && line; ++y)
        line = canvas.GetPixel(x, y) == 0xFF000000u;
      if (line) return x;
    }
    return -1;
  }

  UIRef<UIEdit> edit;
};

TEST_F(EditTest, TypingUpToTheLimitThenTheTipTellsTheUser) {
  edit->set_max_length(20);
  int changes = 0;
  edit->set_change_handler([&] { ++changes; });
  Focus();
  frame->Type(L"abcdefghijklmnopqrst");
  EXPECT_EQ(edit->GetText(), L"abcdefghijklmnopqrst");
  EXPECT_EQ(changes, 20);
  const int32_t painted_caret = PaintedCaret();
  EXPECT_EQ(edit->tip_anchor(), painted_caret);  // the caret's x in the field

  frame->Type(L"u");
  EXPECT_EQ(edit->GetText(), L"abcdefghijklmnopqrst");
  EXPECT_EQ(changes, 20);
  ASSERT_NE(edit->length_tip(), nullptr);
  EXPECT_EQ(edit->length_tip()->text(), L"字符串长度超出了限制");
  FakePopup* tip = host.last();
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->kind, UIPopupKind::Tip);
  EXPECT_EQ(tip->owner, 77u);
  EXPECT_TRUE(tip->shown);
  // Right of the caret, above the middle of the field (the window's bottom edge).
  const UIRect screen = edit->GetScreenRect();
  EXPECT_EQ(tip->rect.x, screen.x + edit->tip_anchor() + 5);
  EXPECT_EQ(tip->rect.y + tip->rect.height, screen.y + 13);
  EXPECT_EQ(tip->rect.width, 130);
  // The field keeps the focus, and its timer 1 hides the tip after 3 seconds.
  EXPECT_EQ(frame->focus.get(), edit.get());
  EXPECT_TRUE(edit->focused());
  EXPECT_EQ(frame->intervals[1], 3000u);
  EXPECT_TRUE(frame->FireTimer(1));
  EXPECT_FALSE(tip->shown);
  EXPECT_FALSE(frame->timers.count(1));

  // Any key hides it, and so does losing the focus.
  frame->Type(L"u");
  EXPECT_TRUE(tip->shown);
  frame->Key(kUIKeyLeft);
  EXPECT_FALSE(tip->shown);
  frame->Key(kUIKeyRight);
  frame->Type(L"u");
  EXPECT_TRUE(tip->shown);
  frame->SetFocusView(nullptr);
  EXPECT_FALSE(tip->shown);
  EXPECT_EQ(host.created, 1);  // one tip window, reused
}

TEST_F(EditTest, PasteTakesTheClipboardTextAsAFieldTakesIt) {
  struct Case {
    const char* name;
    std::optional<std::string> clipboard;
    std::wstring text;
    int32_t selection_start, selection_end;
    int32_t max_length;
    std::wstring expected;
    bool tip;
  };
  const std::string thirty(30, 'x');
  const std::vector<Case> cases = {
      {"thirty characters into twenty", thirty, L"", -1, -1, 20, std::wstring(20, L'x'), true},
      {"unlimited", thirty, L"", -1, -1, -1, std::wstring(30, L'x'), false},
      {"empty data", std::string(), L"ab", -1, -1, 20, L"ab", false},
      {"one byte", std::string("7"), L"ab", -1, -1, 20, L"ab7", false},
      {"one byte that is no text", std::string("\xFF"), L"ab", -1, -1, 20, L"ab\uFFFD", false},
      {"line breaks and tabs removed", std::string("a\r\nb\tc\n"), L"", -1, -1, 20, L"abc", false},
      {"ends at a zero", std::string("ab\0cd", 5), L"", -1, -1, 20, L"ab", false},
      {"over a selection in a full field", std::string("XYZW"), L"0123456789", 2, 5, 10, L"01XYZ56789", true},
      {"full field", std::string("a"), L"0123456789", -1, -1, 10, L"0123456789", true},
      {"no text on the clipboard", std::nullopt, L"0123", 1, 3, 10, L"0123", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    edit->set_max_length(-1);
    edit->SetText(c.text);
    edit->set_max_length(c.max_length);
    Focus();
    if (c.selection_start >= 0) {
      // Select with Shift+Left from the selection's end.
      frame->Key(kUIKeyRight);
      for (int32_t i = edit->model().caret(); i > c.selection_end; --i) frame->Key(kUIKeyLeft);
      for (int32_t i = c.selection_end; i > c.selection_start; --i) frame->Key(kUIKeyLeft, kUIModShift);
      ASSERT_EQ(edit->model().selection_start(), c.selection_start);
    }
    clipboard = c.clipboard;
    frame->Key(kUIKeyV, kUIModControl);
    EXPECT_EQ(edit->GetText(), c.expected);
    EXPECT_LE(edit->model().caret(), edit->model().length());
    const bool tip_shown = edit->length_tip() && edit->length_tip()->IsShown();
    EXPECT_EQ(tip_shown, c.tip);
    if (c.clipboard) {
      EXPECT_FALSE(edit->model().HasSelection());
    }
    frame->Key(kUIKeyEscape);  // hides the tip
  }
}

TEST_F(EditTest, CopyCutAndTheControlKeys) {
  edit->SetText(L"hello world");
  Focus();
  frame->Key(kUIKeyC, kUIModControl);  // nothing selected: an empty text
  EXPECT_EQ(clipboard, std::string());
  EXPECT_EQ(clipboard_sets, 1);
  frame->Key(kUIKeyA);  // without Ctrl: nothing
  EXPECT_FALSE(edit->model().HasSelection());
  frame->Key(kUIKeyA, kUIModControl);
  EXPECT_EQ(edit->model().caret(), 11);
  frame->Key(kUIKeyC, kUIModControl);
  EXPECT_EQ(clipboard, "hello world");
  for (int i = 0; i < 6; ++i) frame->Key(kUIKeyLeft);
  for (int i = 0; i < 5; ++i) frame->Key(kUIKeyLeft, kUIModShift);
  frame->Key(kUIKeyX, kUIModControl);
  EXPECT_EQ(clipboard, "hello");
  EXPECT_EQ(edit->GetText(), L" world");
  EXPECT_EQ(edit->model().caret(), 0);
  frame->Key(kUIKeyX, kUIModControl);  // nothing selected: no cut
  EXPECT_EQ(clipboard, "hello");
  frame->Key(kUIKeyDelete);
  frame->Key(kUIKeyRight);
  frame->Key(kUIKeyBack);
  EXPECT_EQ(edit->GetText(), L"orld");

  int enters = 0;
  edit->set_enter_handler([&] { ++enters; });
  frame->Key(kUIKeyReturn);
  EXPECT_EQ(enters, 1);
  // Ctrl held: typed characters are not text.
  UISetKeyModifiers(kUIModControl);
  edit->OnChar(L"v");
  UISetKeyModifiers(0);
  EXPECT_EQ(edit->GetText(), L"orld");
}

TEST_F(EditTest, PasswordFieldShowsBulletsAndGivesNothingAway) {
  edit->set_password(true);
  edit->SetText(L"secret");
  EXPECT_EQ(edit->MakeLayout().shown, std::wstring(6, L'\u25CF'));
  Focus();
  frame->Key(kUIKeyA, kUIModControl);
  frame->Key(kUIKeyC, kUIModControl);
  frame->Key(kUIKeyX, kUIModControl);
  EXPECT_EQ(clipboard_sets, 0);
  EXPECT_EQ(edit->GetText(), L"secret");
  // The mouse is looked up on the bullets: the middle of the third bullet's right half.
  const UIEditBase::Layout layout = edit->MakeLayout();
  const float bullet = layout.widths[0];
  const UIRect r = edit->GetFrameRect();
  frame->Click(r.x + layout.box.x + static_cast<int32_t>(bullet * 2.75f), r.y + 13);
  EXPECT_EQ(edit->model().caret(), 3);
}

TEST_F(EditTest, ReadOnlyFieldSelectsAndCopiesButDoesNotChange) {
  edit->SetText(L"\u2588\u2588\u2588\u2588");
  edit->set_editable(false);
  Focus();
  frame->Type(L"x");
  frame->Key(kUIKeyBack);
  frame->Key(kUIKeyDelete);
  frame->Key(kUIKeyLeft);
  frame->Key(kUIKeyBack);
  clipboard = "paste";
  frame->Key(kUIKeyV, kUIModControl);
  EXPECT_EQ(edit->GetText(), L"\u2588\u2588\u2588\u2588");
  const UIRect r = edit->GetFrameRect();
  frame->DoubleClick(r.x + 20, r.y + 13);
  EXPECT_EQ(edit->model().selection_end(), 4);
  frame->Key(kUIKeyX, kUIModControl);
  EXPECT_EQ(edit->GetText(), L"\u2588\u2588\u2588\u2588");
  frame->Key(kUIKeyC, kUIModControl);
  EXPECT_EQ(clipboard, "\u2588\u2588\u2588\u2588");

  // Its text is grey, an editable field's black.
  frame->Key(kUIKeyEscape);
  auto darkest = [&] {
    UICanvas canvas(edit->width(), edit->height());
    edit->Paint(canvas);
    uint32_t found = 0xFFFFFFFF;
    const UIEditBase::Layout layout = edit->MakeLayout();
    for (int32_t x = layout.box.x + 2; x < layout.box.x + 20; ++x)
      for (int32_t y = layout.box.y; y < layout.box.y + layout.line_height; ++y)
        if ((canvas.GetPixel(x, y) & 0xFF) < (found & 0xFF)) found = canvas.GetPixel(x, y);
    return found;
  };
  frame->SetFocusView(nullptr);
  EXPECT_EQ(darkest(), 0xFF5A5A5Au);
  edit->set_editable(true);
  EXPECT_EQ(darkest(), 0xFF000000u);
}

TEST_F(EditTest, AClickFindsTheCharacterWhereTheScrolledLineIsPainted) {
  // A text far wider than the field, scrolled to its end: the click is looked up on the one
  // line the field paints, so the caret lands under the pointer.
  std::wstring text;
  for (int i = 0; i < 60; ++i) text += static_cast<wchar_t>(L'a' + i % 26);
  edit->SetText(text);
  Focus();
  ASSERT_GT(edit->model().scroll(), 0);
  const UIRect r = edit->GetFrameRect();
  for (int32_t x : {20, 100, 180}) {
    SCOPED_TRACE(x);
    frame->Click(r.x + x, r.y + 13);
    const int32_t caret = PaintedCaret();
    ASSERT_GE(caret, 0);
    EXPECT_LE(std::abs(caret - x), 7);  // within half of the widest character
    EXPECT_GT(edit->model().caret(), 20);
  }
}

TEST_F(EditTest, MouseSelectsFromWhereTheButtonWentDown) {
  edit->SetText(L"WWWWWW");
  Focus();
  const UIEditBase::Layout layout = edit->MakeLayout();
  const float w = layout.widths[0];
  const UIRect r = edit->GetFrameRect();
  auto at = [&](float chars) { return r.x + layout.box.x + static_cast<int32_t>(w * chars); };
  frame->Down(at(1.25f), r.y + 13);  // the left half of the second character
  EXPECT_EQ(edit->model().caret(), 1);
  frame->Move(at(3.75f), r.y + 13);  // the right half of the fourth
  EXPECT_EQ(edit->model().selection_start(), 1);
  EXPECT_EQ(edit->model().selection_end(), 4);
  frame->Move(at(0.1f), r.y + 13);
  EXPECT_EQ(edit->model().selection_start(), 0);
  EXPECT_EQ(edit->model().selection_end(), 1);
  EXPECT_EQ(edit->model().caret(), 1);
  frame->Up(at(0.1f), r.y + 13);
  frame->Move(at(5.0f), r.y + 13);  // no longer dragging
  EXPECT_EQ(edit->model().selection_end(), 1);

  // The selected run is painted white on blue.
  UICanvas canvas(edit->width(), edit->height());
  edit->Paint(canvas);
  EXPECT_EQ(canvas.GetPixel(layout.box.x + 1, layout.box.y + layout.line_height - 1) | 0xFF000000u,
            0xFF316AC5u);
}

TEST_F(EditTest, TypingAtTheEndScrollsTheCaretThreeLinesFromTheRightEdge) {
  Focus();
  frame->Type(std::wstring(80, L'm'));
  const UIEditBase::Layout layout = edit->MakeLayout();
  const auto caret = static_cast<int32_t>(UIEditModel::ExtentBefore(layout.widths, 80));
  // The caret walks right until it comes within a line height of the edge, then the text
  // jumps to put it three line heights from it.
  EXPECT_GE(caret - edit->model().scroll(), (edit->width() - 6) - 3 * layout.line_height);
  EXPECT_LT(caret - edit->model().scroll(), (edit->width() - 6) - layout.line_height);
  EXPECT_EQ(PaintedCaret(), layout.box.x + caret - edit->model().scroll());
  // The composition window goes to the caret, at the bottom of the field.
  edit->OnImeComposition();
  const UIRect r = edit->GetFrameRect();
  EXPECT_EQ(frame->composition.x, r.x + layout.box.x + caret - edit->model().scroll());
  EXPECT_EQ(frame->composition.y, r.y + edit->height());
}

TEST_F(EditTest, ContextMenuRunsTheChosenCommandAtThePointer) {
  edit->SetText(L"abc");
  const UIRect r = edit->GetFrameRect();
  host.steps.push_back([&] { host.last()->Click(50, 26 + 13); });  // the second item: paste
  clipboard = "XY";
  frame->RightPress(r.x + 10, r.y + 5);
  EXPECT_EQ(edit->GetText(), L"abcXY");
  FakePopup* menu = host.last();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->kind, UIPopupKind::Menu);
  EXPECT_EQ(menu->rect.x, frame->window_x + r.x + 10);
  EXPECT_EQ(menu->rect.y, frame->window_y + r.y + 5);
  EXPECT_FALSE(menu->shown);

  // A press outside closes it without a command.
  host.steps.push_back([&] { host.last()->client->PopupDismissed(); });
  frame->RightPress(r.x + 10, r.y + 5);
  EXPECT_EQ(edit->GetText(), L"abcXY");
  EXPECT_EQ(host.created, 1);
}

TEST_F(EditTest, FieldDestroyedWhileItsMenuRunsIsNotTouched) {
  bool deleted = false;
  bool deleted_in_loop = true;
  auto* raw = new Watched<UIEdit>(frame.get(), 1, 10, 10, 100, 26);
  raw->deleted = &deleted;
  UIRef<UIEdit> owner = raw;
  clipboard = "XY";
  // The window closes while the menu is open (a message from elsewhere).
  host.steps.push_back([&] {
    frame->Destroy();
    owner.reset();
    deleted_in_loop = deleted;
  });
  // Called as the frame would once the window's own references are gone with it.
  raw->OnRButtonDown(10, 10);
  EXPECT_FALSE(deleted_in_loop);
  EXPECT_TRUE(deleted);
  EXPECT_TRUE(host.popups.empty());  // the menu's window went with the field
}

TEST_F(EditTest, ChangeHandlerThatDestroysTheFieldLeavesNoFreedAccess) {
  bool deleted = false;
  bool deleted_in_handler = true;
  auto* raw = new Watched<UIEdit>(frame.get(), 1, 10, 10, 100, 26);
  raw->deleted = &deleted;
  raw->set_max_length(1);
  UIRef<UIEdit> owner = raw;
  raw->set_change_handler([&] {
    frame->Destroy();
    owner.reset();
    deleted_in_handler = deleted;
  });
  clipboard = "abc";  // more than fits: the tip would follow the change
  UISetKeyModifiers(kUIModControl);
  raw->OnKeyDown(kUIKeyV);
  UISetKeyModifiers(0);
  EXPECT_FALSE(deleted_in_handler);
  EXPECT_TRUE(deleted);
  EXPECT_TRUE(host.popups.empty());
}

TEST_F(EditTest, FieldDestroyedWhileTheClipboardIsReadTakesNothing) {
  // Reading the desktop clipboard runs the main loop until its owner answers; here the window
  // closes meanwhile. The edit and an octet of the IP control, each held only by its tree.
  for (const bool octet : {false, true}) {
    SCOPED_TRACE(octet ? "octet" : "edit");
    UIRef<TestFrame> window = new TestFrame(640, 480);
    UIRef<UIIPAdressCtrl> ip = octet ? new UIIPAdressCtrl(window.get(), 1, 10, 10, 230, 26) : nullptr;
    UIRef<UIEditBase> field = octet ? static_cast<UIEditBase*>(ip->octet(0))
                                    : static_cast<UIEditBase*>(new UIEdit(window.get(), 2, 10, 10, 100, 26));
    ip.reset();
    int changes = 0;
    field->set_change_handler([&] { ++changes; });
    window->SetFocusView(field.get());
    UISetClipboard(UIClipboard{[&]() -> std::optional<std::string> {
                                 window->Destroy();
                                 return std::string("12");
                               },
                               nullptr});
    window->Key(kUIKeyV, kUIModControl);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(field->GetText(), L"");
    window.reset();
  }
}

TEST_F(EditTest, SetTextChangesOnlyADifferentText) {
  int changes = 0;
  edit->set_change_handler([&] { ++changes; });
  edit->SetText(L"abc");
  edit->SetText(L"abc");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(edit->model().caret(), 3);
  // An empty field without the focus shows only its background.
  edit->SetText(L"");
  UICanvas canvas(edit->width(), edit->height());
  edit->Paint(canvas);
  EXPECT_EQ(canvas.GetPixel(10, 13), 0xFFFFFFFFu);
  EXPECT_EQ(PaintedCaret(), -1);
  Focus();
  EXPECT_EQ(PaintedCaret(), edit->MakeLayout().box.x);
}

}  // namespace
}  // namespace controls_test

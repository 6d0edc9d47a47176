// The IP address control: splitting dotted texts, the address in and out, typing across the
// octet fields, the keys that walk between them, and pasting an address into any of them.
#include <gtest/gtest.h>

#include "tests/ui_controls/fixture.h"
#include "ui/controls/ip_edit.h"
#include "ui/text_util.h"

namespace controls_test {
namespace {

// Splitting stops at the first bad part and keeps those before it: "1..2.3" gives just "1", since
// its second part is empty. A part of four digits is bad, leading zeros are dropped ("010" becomes
// "10", "000" becomes "0"), and neither 255 nor a count of four is a limit here.
TEST(SplitAddress, TakesTheGoodPartsUpToTheFirstBadOne) {
  struct Case {
    std::wstring text;
    std::vector<std::wstring> parts;
  };
  const std::vector<Case> cases = {
      {L"", {}},
      {L"192.168.1.10", {L"192", L"168", L"1", L"10"}},
      {L"192.168.1.10.", {L"192", L"168", L"1", L"10"}},
      {L"192.168.1.10.x", {L"192", L"168", L"1", L"10"}},
      {L"192.168.1.1.5", {L"192", L"168", L"1", L"1", L"5"}},
      {L"192.168.1", {L"192", L"168", L"1"}},
      {L"1..2.3", {L"1"}},
      {L"1234.1.1.1", {}},
      {L"010.001.0.9", {L"10", L"1", L"0", L"9"}},
      {L"999.0.0.000", {L"999", L"0", L"0", L"0"}},
      {L"7", {L"7"}},
      {L"7.", {L"7"}},
      {L"7.x", {L"7"}},
      {L".7", {}},
      {L"abc", {}},
      {L"-1.2.3.4", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(UISplitAddress(c.text), c.parts) << UIWideToUtf8(c.text);
}

class IPTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    // The control sits away from the frame's origin, so the field rectangles expected below, which
    // are in client coordinates, include the 150 and 140.
    ip = new UIIPAdressCtrl(frame.get(), 1, 150, 140, 230, 26);
  }
  UIIPEdit* Octet(int i) { return ip->octet(i); }
  std::vector<std::wstring> Texts() {
    std::vector<std::wstring> t;
    for (int i = 0; i < 4; ++i) t.push_back(Octet(i)->GetText());
    return t;
  }
  UIView* Focused() { return frame->focus.get(); }

  UIRef<UIIPAdressCtrl> ip;
};

TEST_F(IPTest, FieldsAndDotsAreLaidOutOnce) {
  const int32_t xs[4] = {0, 60, 120, 180};
  const int32_t ws[4] = {49, 50, 49, 49};
  for (int i = 0; i < 4; ++i) {
    // Fields start every 60 pixels with a 10-pixel dot between them: the second starts at 150 + 60
    // = 210, and the first dot at 150 + 50 = 200. Accessors count from 0, while index() counts
    // from 1.
    EXPECT_EQ(Octet(i)->GetFrameRect(), (UIRect{150 + xs[i], 141, ws[i], 22}));
    EXPECT_EQ(Octet(i)->id(), 3004 + i);
    EXPECT_EQ(Octet(i)->index(), i + 1);
    EXPECT_EQ(Octet(i)->model().max_length(), 3);
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ip->dot(i)->GetFrameRect(), (UIRect{150 + 50 + 60 * i, 141, 10, 22}));
    EXPECT_EQ(ip->dot(i)->text(), L".");
    EXPECT_EQ(ip->dot(i)->text_colour(), 0xFF0F0F0Fu);
  }
  // Focus given to the control passes on to its first field.
  ip->SetFocus();
  EXPECT_EQ(Focused(), Octet(0));
}

TEST_F(IPTest, AddressInAndOut) {
  // An empty field reads as -1, so the text has four parts even when nothing is filled in.
  EXPECT_EQ(ip->GetAddress(), L"-1.-1.-1.-1");
  ip->SetAddress(L"192.168.1.1");
  Octet(2)->SetOctetText(L"");
  EXPECT_EQ(ip->GetAddress(), L"192.168.-1.1");
  EXPECT_EQ(ip->address(), L"192.168.-1.1");

  struct Case {
    std::wstring text;
    std::wstring address;  // after SetAddress over 1.2.3.4
  };
  // SetAddress takes a text only if it splits into exactly four parts; with three or five, every
  // field keeps its old value. "192.168.1.10.x" passes because its four good parts come before the
  // bad one.
  const std::vector<Case> cases = {
      {L"192.168.1.10", L"192.168.1.10"},
      {L"192.168.1.10.", L"192.168.1.10"},
      {L"192.168.1.10.x", L"192.168.1.10"},
      {L"192.168.1", L"1.2.3.4"},
      {L"1..2.3", L"1.2.3.4"},
      {L"192.168.1.1.5", L"1.2.3.4"},
      {L"1921.168.1.1", L"1.2.3.4"},
      {L"010.001.0.9", L"10.1.0.9"},
  };
  for (const Case& c : cases) {
    ip->SetAddress(L"1.2.3.4");
    ip->SetAddress(c.text);
    EXPECT_EQ(ip->GetAddress(), c.address) << UIWideToUtf8(c.text);
  }
}

TEST_F(IPTest, TypingRunsOnAcrossTheFields) {
  ip->SetFocus();
  // The third digit fills the first field and moves the focus on, so the fourth character, 1,
  // lands in the second field.
  frame->Type(L"1921");
  EXPECT_EQ(Texts(), (std::vector<std::wstring>{L"192", L"1", L"", L""}));
  EXPECT_EQ(Focused(), Octet(1));
  // The digits 68 complete 168, then 255 and 100 fill the last two fields. The final 0 finds the
  // fourth field full and is dropped.
  frame->Type(L"68a-2551000");  // letters and signs are not taken
  EXPECT_EQ(Texts(), (std::vector<std::wstring>{L"192", L"168", L"255", L"100"}));
  EXPECT_EQ(Focused(), Octet(3));
  frame->Type(L"9");  // the fourth field is full: nothing more
  EXPECT_EQ(Texts()[3], L"100");
  EXPECT_EQ(ip->GetAddress(), L"192.168.255.100");
  // 999 is an octet too.
  frame->Key(kUIKeyA, kUIModControl);
  // The text is selected by now, so the first 9 replaces it; without the selection the full field
  // would refuse the digit.
  frame->Type(L"999");
  EXPECT_EQ(Texts()[3], L"999");
}

TEST_F(IPTest, DotAndSpaceJumpToTheNextFieldWithItsTextSelected) {
  ip->SetAddress(L"1.168.3.4");
  // The field is emptied separately because SetAddress would refuse a text with an empty part.
  Octet(0)->SetOctetText(L"");
  ip->SetFocus();
  frame->Key(kUIKeyPeriod);  // an empty field does not jump
  EXPECT_EQ(Focused(), Octet(0));
  frame->Type(L"192");
  frame->Key(kUIKeyPeriod);
  // The key press has already moved the focus, so this character reaches the second field. It must
  // neither jump again nor replace the selected 168.
  frame->Type(L".");
  EXPECT_EQ(Focused(), Octet(1));
  EXPECT_EQ(Octet(1)->model().selection_start(), 0);
  EXPECT_EQ(Octet(1)->model().selection_end(), 3);
  frame->Type(L"10");  // replaces the selected text
  EXPECT_EQ(Octet(1)->GetText(), L"10");
  // Two digits do not fill a field, so the focus is still here and the key has to move it.
  frame->Key(kUIKeySpace);
  EXPECT_EQ(Focused(), Octet(2));
  frame->Key(kUIKeyDecimal);
  EXPECT_EQ(Focused(), Octet(3));
  frame->Key(kUIKeyPeriod);  // the last field has no next one
  EXPECT_EQ(Focused(), Octet(3));
  EXPECT_EQ(ip->GetAddress(), L"192.10.3.4");
}

TEST_F(IPTest, ArrowsAndBackspaceWalkAcrossTheBorders) {
  ip->SetAddress(L"11.22.33.44");
  Octet(1)->SetFocus();
  frame->Key(kUIKeyLeft);  // caret 2 -> 1
  frame->Key(kUIKeyLeft);  // 1 -> 0
  EXPECT_EQ(Focused(), Octet(1));
  frame->Key(kUIKeyLeft);  // at 0: the previous field
  EXPECT_EQ(Focused(), Octet(0));
  frame->Key(kUIKeyRight);  // the first field's caret is at its end
  EXPECT_EQ(Focused(), Octet(1));
  frame->Key(kUIKeyBack);  // caret 0 in the second field: to the first
  EXPECT_EQ(Focused(), Octet(0));
  // Backspace at the start of a field only crosses the border; it deletes nothing on either side.
  EXPECT_EQ(Octet(1)->GetText(), L"22");
  frame->Key(kUIKeyBack);  // caret 2: deletes as a field does
  EXPECT_EQ(Octet(0)->GetText(), L"1");
  // Shift+arrows select within the field.
  frame->Key(kUIKeyLeft, kUIModShift);
  EXPECT_EQ(Focused(), Octet(0));
  // One character is left, so the first Shift+Left selects 0 to 1 and the second is pressed with
  // the caret already at 0.
  EXPECT_EQ(Octet(0)->model().selection_end(), 1);
  frame->Key(kUIKeyLeft, kUIModShift);
  EXPECT_EQ(Focused(), Octet(0));
  // Clicking a field clears the others' selections.
  Octet(3)->SetFocus();
  frame->Key(kUIKeyA, kUIModControl);
  const UIRect r = Octet(2)->GetFrameRect();
  // The rectangle is in client coordinates, as Click expects, so 5 pixels in from its corner hits
  // the third field.
  frame->Click(r.x + 5, r.y + 5);
  EXPECT_EQ(Focused(), Octet(2));
  EXPECT_FALSE(Octet(3)->model().HasSelection());
}

TEST_F(IPTest, PastingAnAddressFillsAllFields) {
  struct Case {
    const char* clipboard;
    int field;
    std::vector<std::wstring> texts;  // over 1.2.3.4
  };
  const std::vector<Case> cases = {
      {"10.0.0.1", 2, {L"10", L"0", L"0", L"1"}},
      {"10.0.0.1", 0, {L"10", L"0", L"0", L"1"}},
      {" 10.0.0.1", 0, {L"1", L"2", L"3", L"4"}},
      {"10.0.0.1\r\n", 3, {L"10", L"0", L"0", L"1"}},
      {"7", 1, {L"1", L"7", L"3", L"4"}},
      {"7.", 1, {L"1", L"7", L"3", L"4"}},
      {"7.x", 1, {L"1", L"7", L"3", L"4"}},
      {"abc", 1, {L"1", L"2", L"3", L"4"}},
      {"10.0.0", 1, {L"1", L"2", L"3", L"4"}},
      {"10.0.0.1        x", 1, {L"1", L"2", L"3", L"4"}},  // 16 or more characters
      {"", 1, {L"1", L"2", L"3", L"4"}},
      {"\xC3", 1, {L"1", L"2", L"3", L"4"}},
      {"999.999.999.999", 1, {L"999", L"999", L"999", L"999"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clipboard);
    ip->SetAddress(L"1.2.3.4");
    Octet(c.field)->SetFocus();
    clipboard = c.clipboard;
    frame->Key(kUIKeyV, kUIModControl);
    EXPECT_EQ(Texts(), c.texts);
    // The caret ends up behind the text even when the paste was refused.
    EXPECT_EQ(Octet(c.field)->model().caret(), Octet(c.field)->model().length());
  }
}

TEST_F(IPTest, ReadOnlyFieldsSelectAndCopyOnly) {
  ip->SetAddress(L"10.20.30.40");
  for (int i = 0; i < 4; ++i) Octet(i)->set_editable(false);
  Octet(1)->SetFocus();
  frame->Type(L"5");
  frame->Key(kUIKeyBack);
  frame->Key(kUIKeyDelete);
  // Pasted into an editable field, this would fill all four, so the unchanged address below covers
  // every field and not just the focused one.
  clipboard = "1.1.1.1";
  frame->Key(kUIKeyV, kUIModControl);
  frame->Key(kUIKeyA, kUIModControl);
  frame->Key(kUIKeyX, kUIModControl);
  EXPECT_EQ(ip->GetAddress(), L"10.20.30.40");
  frame->Key(kUIKeyC, kUIModControl);
  EXPECT_EQ(clipboard, "20");
}

TEST_F(IPTest, ControlPaintsAWhiteBoxWithItsOutline) {
  ip->set_border_colour(0xFFBBBBBB);
  // The canvas has the control's size and starts at its own corner: row 0 is the outline, row 13
  // the middle of the box.
  UICanvas canvas(230, 26);
  ip->Paint(canvas);
  EXPECT_EQ(canvas.GetPixel(100, 0), 0xFFBBBBBBu);
  EXPECT_EQ(canvas.GetPixel(100, 13), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace controls_test

// The single-line text fields. UIEditBase holds what UIEdit (the toolkit's text field, with
// a password mode and a length limit told by a tip) and UIIPEdit (an octet of the IP address
// control) share: the text model, the one-line layout that painting, hit testing and
// scrolling all use, the mouse, the keys, the clipboard and the copy / paste / cut menu.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/controls/control.h"
#include "ui/controls/edit_model.h"
#include "ui/controls/menu.h"
#include "ui/controls/tip.h"
#include "ui/font.h"

// The context menu's commands.
enum UIEditCommand : int32_t { kUIEditCopy = 3001, kUIEditPaste = 3002, kUIEditCut = 3003 };

class UIEditBase : public UIControl {
 public:
  // The one-line layout of the field's text.
  struct Layout {
    UIRect box;  // the text box in the field's coordinates
    int32_t line_height = 0;
    std::wstring shown;  // the text as displayed
    std::vector<float> widths;
  };

  UIEditBase(UIView* parent, int32_t id, int32_t x, int32_t y, int32_t width, int32_t height);

  void Destroy() override;
  void Relayout() override;
  void Paint(UICanvas& canvas) override;
  void OnLButtonDown(int32_t x, int32_t y) override;
  void OnLButtonUp(int32_t x, int32_t y) override;
  void OnLButtonDblClk(int32_t x, int32_t y) override;
  void OnRButtonDown(int32_t x, int32_t y) override;
  void OnMouseMove(int32_t x, int32_t y) override;
  void OnSetCursor(int32_t x, int32_t y) override;
  void OnKeyDown(uint32_t virtual_key) override;
  void OnSetFocus() override;
  void OnKillFocus() override;
  void OnChar(const std::wstring& ch) override;
  void OnImeChar(const std::wstring& text) override;
  void OnImeComposition() override;
  // The field is single-line throughout.
  virtual bool IsMultiLine() { return false; }
  virtual void EnsureCaretVisible() { EnsureCharVisible(m_model.caret()); }
  virtual void EnsureCharVisible(int32_t index);
  virtual bool AllowsLineBreaks() { return false; }

  std::wstring GetText() const { return m_model.text(); }
  const UIEditModel& model() const { return m_model; }
  Layout MakeLayout() const;
  // The character boundary under a point of the field, on the layout it paints.
  int32_t IndexAtPoint(int32_t x, int32_t y) const;

  void set_max_length(int32_t max_length) { m_model.set_max_length(max_length); }
  void set_editable(bool editable) { m_editable = editable; }
  bool editable() const { return m_editable; }
  void set_border(bool border) { m_border = border; }
  void set_border_colour(uint32_t colour) { m_border_colour = colour; }
  void set_corner_radius(float radius) { m_corner_radius = radius; }
  bool focused() const { return m_focused; }
  void set_enter_handler(std::function<void()> handler) { m_enter = std::move(handler); }
  void set_change_handler(std::function<void()> handler) { m_change = std::move(handler); }
  UIMenu* context_menu() const { return m_menu.get(); }

  void Copy();
  void Cut();
  virtual void Paste();

 protected:
  // What the two fields do differently.
  virtual std::wstring ShownText() const { return m_model.text(); }
  virtual uint32_t TextColour() const;
  virtual bool CopyAllowed() const { return true; }
  // Typed text did not fit (all or part of it).
  virtual void OnLimitReached() {}
  // A key that may close a notice; the field's own keys follow.
  virtual void BeforeKey() {}

  // After a change of the text: scroll to the caret, repaint, tell the owner. Answers
  // whether the field is still alive (the change handler may destroy it).
  bool Changed();
  // Deletes the selection and inserts the text at the caret (limited by the maximum
  // length), then Changed; tells OnLimitReached when not all of it fitted.
  bool InsertText(const std::wstring& text);

  UIEditModel m_model;
  std::unique_ptr<UIFont> m_font;
  bool m_border = false;
  uint32_t m_border_colour = 0xFF000000;
  float m_corner_radius = 0;
  bool m_dragging = false;
  bool m_focused = false;
  bool m_editable = true;
  // The caret's x in the field at the last paint, + 5; 0 when no caret was drawn.
  int32_t m_tip_anchor = 0;
  std::function<void()> m_enter;
  std::function<void()> m_change;
  UIRef<UIMenu> m_menu;
};

class UIEdit : public UIEditBase {
 public:
  static constexpr uint32_t kTipTimer = 1;
  static constexpr uint32_t kTipShownMs = 3000;

  UIEdit(UIView* parent, int32_t id, int32_t x, int32_t y, int32_t width, int32_t height);

  // Replaces a different text (clears the selection, caret at the end) and tells the owner.
  void SetText(const std::wstring& text);
  void set_password(bool password) { m_password = password; }

  void Destroy() override;
  void OnWindowPosChanged() override;
  void OnKillFocus() override;
  bool OnTimer(uint32_t timer_id) override;

  UItip* length_tip() const { return m_tip.get(); }
  int32_t tip_anchor() const { return m_tip_anchor; }

 protected:
  std::wstring ShownText() const override;
  bool CopyAllowed() const override { return !m_password; }
  void OnLimitReached() override;
  void BeforeKey() override { HideTip(); }

 private:
  void HideTip();

  bool m_password = false;
  UIRef<UItip> m_tip;
};

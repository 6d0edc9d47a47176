/*
 * Shows the program's about box and the small window menu that offers it. run_window_menu() only
 * returns the choice, and run_about_box() creates the box, shows it and holds the caller in a
 * modal loop until it closes. Both buttons and the plain Return, Space and Esc keys end in the
 * same Close().
 */
#include "tallyra/about_box.h"

#include "ui/canvas.h"
#include "ui/controls/menu.h"

namespace tovik::tallyra {
namespace pf = platform;

namespace {

constexpr const wchar_t* caption_text = L"关于 Vemora-排行榜";
constexpr const wchar_t* version_text = L"Vemora-排行榜，1.0 版";
constexpr const wchar_t* rights_text = L"版权所有 (C) Vemora";

constexpr uint32_t band_colour = 0xFFEAECED;
constexpr uint32_t outline_colour = 0xFFB4B8BB;
constexpr uint32_t text_colour = 0xFF000000;

}  // namespace

// Centres the box on its owner by adding half the difference in size to the owner's position. An
// owner smaller than the box makes that half negative, and the box then overhangs it evenly on
// both sides. False means that no buttons were made.
bool about_box_t::create(pf::window_id_t owner) {
  const pf::rect_t r = pf::window_rect(owner);
  UIFrameStyle style;
  style.owner = owner;
  style.modal = true;
  style.tool_window = true;
  if (!CreateEx(style, r.x + (r.width - box_width) / 2, r.y + (r.height - box_height) / 2, box_width,
                box_height, caption_text))
    return false;
  m_ok = new UIFlatButtonEx(this, 1, 0, 0, 88, 30, L"确定");
  m_ok->SetAnchors(-1, -1, 16, 14, 88, 30);
  m_ok->set_font_size(14);
  m_ok->set_text_colour(0xFFFCFCFC);
  m_ok->set_background_colour(0xFF01A2CA);
  m_ok->set_border_colour(0xFF01A2CA);
  m_ok->set_click_handler([this] { Close(); });
  // Inside the box's outline.
  m_close = new UIFlatButtonEx(this, 2, 0, 0, caption_height - 1, caption_height - 1, L"×");
  m_close->SetAnchors(-1, 1, 1, -1, caption_height - 1, caption_height - 1);
  m_close->set_font_size(18);
  m_close->set_text_colour(0xFF505050);
  // Background and border take the band's colour, so the button blends into the caption that
  // Paint() draws.
  m_close->set_background_colour(band_colour);
  m_close->set_border_colour(band_colour);
  m_close->set_click_handler([this] { Close(); });
  // The buttons are made at (0, 0); this puts them where their anchors say, so it comes after both
  // are set up.
  Relayout();
  return true;
}

void about_box_t::Paint(UICanvas& canvas) {
  const int32_t w = width();
  const int32_t h = height();
  canvas.FillRect(0xFFFFFFFF, 0, 0, w, h);
  canvas.FillRect(band_colour, 0, 0, w, caption_height);
  // Drawn after the two fills, which would otherwise cover the outline.
  canvas.DrawRect(1.0f, outline_colour, 0, 0, w, h);
  const auto caption_font = UICreateFont(13);
  // The text starts at 14 and its room ends at w - caption_height, so a long caption is cut with
  // an ellipsis before it reaches the close button.
  canvas.DrawText(caption_text, text_colour, 14, 0, w - 14 - caption_height, caption_height,
                  kUITextVCenter | kUITextEllipsis, caption_font.get());
  const auto font = UICreateFont(14);
  // Each line is 22 high and the next starts 28 lower, which leaves a gap of 6; w - 56 keeps 28
  // free on either side.
  canvas.DrawText(version_text, text_colour, 28, caption_height + 22, w - 56, 22,
                  kUITextVCenter | kUITextEllipsis, font.get());
  canvas.DrawText(rights_text, text_colour, 28, caption_height + 50, w - 56, 22,
                  kUITextVCenter | kUITextEllipsis, font.get());
}

void about_box_t::Destroy() {
  // The frame is taken down first, while the box still holds its references to the buttons.
  UIFrame::Destroy();
  m_ok.reset();
  m_close.reset();
}

intptr_t about_box_t::WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  if (message == pf::msg::key_down) {
    // "确定" holds the focus: Return and Space press it, Esc cancels; the box has no other
    // keys (the Alt+Space of a window it holds up lands here too, and does nothing).
    const bool plain = (static_cast<unsigned>(lparam) & (pf::mod_alt | pf::mod_control)) == 0;
    // Only Alt and Control are tested, so Shift+Return closes the box too. Other keys go on to the
    // frame.
    if (plain && (wparam == pf::key_return || wparam == pf::key_space || wparam == pf::key_escape)) {
      Close();
      return 0;
    }
  }
  return UIFrame::WindowProc(message, wparam, lparam);
}

// Opens the menu at the owner's top left corner and hands back the choice; acting on it is up to
// the caller.
int32_t run_window_menu(pf::window_id_t owner) {
  const pf::rect_t r = pf::window_rect(owner);
  UIRef<UIPopMenu> menu(new UIPopMenu());
  menu->AddItem(about_item_text, about_command, nullptr);
  const int32_t choice = menu->TrackPopup(r.x, r.y);
  menu->Destroy();
  return choice;
}

void run_about_box(pf::window_id_t owner) {
  UIRef<about_box_t> box(new about_box_t());
  if (!box->create(owner)) {
    // A box that could not be created still goes through Destroy() before its reference is
    // dropped.
    box->Destroy();
    return;
  }
  box->Show();
  box->TakeFocus();
  box->RunModal();
  // Ended by a quit of the program, the box is still there.
  if (box->GetHwnd()) box->Close();
}

}  // namespace tovik::tallyra

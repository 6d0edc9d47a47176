// The display window's About box and the window menu that offers it.
//
// The window menu: a pop-up menu of the toolkit at the display window's top-left corner with
// the one item "关于 Vemora-排行榜(&A)..." (Alt+Space opens it; the window manager's own menu is
// not ours to extend).
//
// The About box: a toolkit dialog centred on its owner with the caption "关于 Vemora-排行榜",
// the text "Vemora-排行榜，1.0 版", the rights line and the button "确定". It is modal: while it
// is open the program's other windows get no input and their close requests are dropped. The
// button, Return, Space, Esc, its close button and a close request close it; so does a quit of
// the program.
//
// UI thread only; the toolkit must be started (UIStartToolkit) for the menu to show.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window.h"
#include "ui/controls/button.h"
#include "ui/frame.h"

namespace tovik::tallyra {

// The window menu's About item.
constexpr int32_t about_command = 0x10;
constexpr const wchar_t* about_item_text = L"关于 Vemora-排行榜(&A)...";

class about_box_t : public UIFrame {
 public:
  static constexpr int32_t box_width = 360;
  static constexpr int32_t box_height = 170;
  static constexpr int32_t caption_height = 32;

  // Makes the box's window (hidden) centred on the owner's rectangle, owned by it and modal.
  bool create(platform::window_id_t owner);

  void Paint(UICanvas& canvas) override;
  void Destroy() override;
  intptr_t WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) override;

 private:
  UIRef<UIFlatButtonEx> m_ok;
  UIRef<UIFlatButtonEx> m_close;
};

// Shows the window menu at the owner's top-left corner; the command chosen, or -1.
int32_t run_window_menu(platform::window_id_t owner);
// Shows the About box over the owner and returns when it is closed.
void run_about_box(platform::window_id_t owner);

}  // namespace tovik::tallyra

// The toolkit's start-up: a program that shows toolkit windows calls UIStartToolkit once on its
// user-interface thread, before it creates its first control. It installs what the controls
// need of the desktop:
// - the pop-up host of the menus and tips (ui/controls/popup_host.h) on the platform's pop-up
//   windows: menus take the pointer and keyboard grab and close on a press outside or a lost
//   grab; balloons get the pointer and never grab; tips let clicks through; none of them ever
//   takes the keyboard focus;
// - the edit controls' clipboard (ui/controls/clipboard.h) on the desktop clipboard.
// Frames (ui/frame.h) need no start-up of their own.
#pragma once

// False when no display can be opened; nothing is installed then (menus return -1, tips show
// nothing, the clipboard is empty). Calling it again does nothing more.
bool UIStartToolkit();

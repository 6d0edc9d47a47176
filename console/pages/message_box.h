// A message box that does not hold anything up: it shows a text with an OK button in a window
// of its own and returns at once. One box at a time: a text that arrives while the box is
// open replaces the one shown. UI thread only.
#pragma once

#include <string>

#include "platform/message_layer.h"

namespace tovik {

// Shows the text (UTF-8; bytes that are not become U+FFFD) under the caption "Error".
void show_message_box(const std::string& text);
// The box's window while it is open, and the text it shows; for tests.
platform::window_id_t message_box_window();
std::string message_box_text();
// Closes the box, if open.
void close_message_box();

}  // namespace tovik

// The desktop clipboard's text (UTF-8). UI thread only.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tovik::platform {

// Puts the text on the clipboard (an empty text is a text too); false without a display.
bool set_clipboard_text(const std::string& utf8);
// The clipboard's text; nothing when the clipboard offers no text, or when its owner does not
// answer within the limit. The UI thread's main loop runs while it waits.
std::optional<std::string> clipboard_text(std::chrono::milliseconds limit = std::chrono::milliseconds(2000));

}  // namespace tovik::platform

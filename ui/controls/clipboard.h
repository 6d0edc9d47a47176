// The desktop clipboard as the edit controls use it: text in, text out. The platform layer
// installs the functions that reach the real clipboard; until then (and in tests that do not
// install their own) the clipboard holds no text and refuses to take any.
#pragma once

#include <functional>
#include <optional>
#include <string>

struct UIClipboard {
  // The clipboard's text as UTF-8 bytes exactly as the clipboard holds them, or nothing when
  // it offers no text (or cannot be read).
  std::function<std::optional<std::string>()> get_text;
  // Replaces the clipboard's content with the text; false when the clipboard refused it.
  std::function<bool(const std::string& utf8)> set_text;
};

void UISetClipboard(UIClipboard clipboard);
std::optional<std::string> UIClipboardGetText();
bool UIClipboardSetText(const std::wstring& text);

// The clipboard's text made ready for a single-line field: decoded from UTF-8 (a byte
// sequence that is not UTF-8 becomes U+FFFD), cut at the first zero character, with every
// CR, LF and Tab removed. Empty for empty data.
std::wstring UIClipboardTextForField(const std::string& utf8);

/*
 * Keeps one process-wide pair of clipboard functions, which the accessors look up at each call,
 * and cleans clipboard bytes for a single-line field.
 */
#include "ui/controls/clipboard.h"

#include <algorithm>
#include <utility>

#include "ui/text_util.h"

namespace {

// Built on first use, so installing functions works even during static initialisation.
UIClipboard& Current() {
  static UIClipboard clipboard;
  return clipboard;
}

}  // namespace

void UISetClipboard(UIClipboard clipboard) {
  Current() = std::move(clipboard);
}

std::optional<std::string> UIClipboardGetText() {
  const UIClipboard& c = Current();
  if (!c.get_text) return std::nullopt;
  return c.get_text();
}

bool UIClipboardSetText(const std::wstring& text) {
  const UIClipboard& c = Current();
  // Without an installed setter this yields false before any conversion.
  return c.set_text && c.set_text(UIWideToUtf8(text));
}

std::wstring UIClipboardTextForField(const std::string& utf8) {
  std::wstring text = UIUtf8ToWide(utf8);
  // Clipboard text ends at its terminator, wherever the data's size says it ends.
  const size_t zero = text.find(L'\0');
  // Cutting comes first, so "ab", CR, zero, "cd" gives "ab".
  if (zero != std::wstring::npos) text.resize(zero);
  text.erase(std::remove_if(text.begin(), text.end(),
                            [](wchar_t c) { return c == L'\r' || c == L'\n' || c == L'\t'; }),
             text.end());
  return text;
}

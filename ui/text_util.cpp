/*
 * Converts text between UTF-8 and wide strings and reads whole files, leaving UTF-8 decoding and
 * file access to the framework and encoding UTF-8 itself.
 */
#include "ui/text_util.h"

#include <cstdint>

#include "framework/text/text.h"
#include "framework/util/file_io.h"

std::wstring UIUtf8ToWide(const std::string& text) {
  return utf8_to_wstring(text);
}

std::string UIWideToUtf8(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t wc : text) {
    auto c = static_cast<uint32_t>(wc);
    // Surrogates are replaced one by one, so a surrogate pair gives two U+FFFD and is not joined
    // into one character.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // U+20AC, for example, becomes the bytes E2 82 AC.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::unique_ptr<std::vector<char>> UIReadWholeFile(const std::string& path) {
  std::string bytes;
  if (!read_whole_file(path, bytes, nullptr, kUIMaxFileBytes)) return nullptr;
  auto result = std::make_unique<std::vector<char>>(bytes.begin(), bytes.end());
  // The added zero counts in size(), so callers subtract one to get the file's length.
  result->push_back('\0');
  return result;
}

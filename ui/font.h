// Fonts of the toolkit. A font is a face name, a size in pixels and style bits; the canvas
// resolves the face through the system's font configuration, where the Windows face names
// the toolkit uses are mapped to installed fonts (CJK faces to WenQuanYi Zen Hei) and an
// unknown face falls back to the generic sans-serif family.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

enum UIFontStyle : uint32_t {
  kUIFontRegular = 0,
  kUIFontBold = 1,
  kUIFontItalic = 2,
  kUIFontUnderline = 4,
};

class UIFont {
 public:
  UIFont(std::wstring face, float pixel_size, uint32_t style)
      : m_face(std::move(face)), m_pixel_size(pixel_size), m_style(style) {}

  const std::wstring& face() const { return m_face; }
  float pixel_size() const { return m_pixel_size; }
  uint32_t style() const { return m_style; }

 private:
  std::wstring m_face;
  float m_pixel_size;
  uint32_t m_style;
};

// The default face "SimSun", regular, `pixel_size` pixels.
std::unique_ptr<UIFont> UICreateFont(float pixel_size);
std::unique_ptr<UIFont> UICreateFontEx(float pixel_size, bool bold, const std::wstring& face, bool italic,
                                       bool underline);
// The font of the single-line text path: "SimSun", 12 pixels, regular.
std::unique_ptr<UIFont> UICreateGdiFont();
// The installed family the face resolves to (UTF-8), as the canvas will draw it.
std::string UIResolveFontFamily(const std::wstring& face);

// Loads the font configuration and the default face on a helper thread while the program does
// other start-up work (the toolkit's start, its first window): the first thread that draws
// text after it started (the UI thread) takes the helper's font map, with the face loaded, and
// so its first text costs it little; it waits for the helper if that still runs. As the object
// goes it waits for the helper; a font map nobody took goes with it. One at a time.
class UIFontWarmUp {
 public:
  UIFontWarmUp();
  ~UIFontWarmUp();
  UIFontWarmUp(const UIFontWarmUp&) = delete;
  UIFontWarmUp& operator=(const UIFontWarmUp&) = delete;

 private:
  std::thread m_thread;
};

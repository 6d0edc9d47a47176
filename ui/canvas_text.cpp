// The text services of UICanvas on Pango, and the toolkit's fonts on fontconfig.
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <condition_variable>
#include <mutex>

#include "ui/canvas.h"
#include "ui/text_util.h"

namespace {

// The Windows faces the toolkit and its users name, mapped to installed families. A face
// not listed here and not installed resolves to the generic sans-serif family.
const char kFontAliases[] = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <alias binding="same"><family>SimSun</family><prefer><family>WenQuanYi Zen Hei</family></prefer></alias>
  <alias binding="same"><family>NSimSun</family><prefer><family>WenQuanYi Zen Hei</family></prefer></alias>
  <alias binding="same"><family>宋体</family><prefer><family>WenQuanYi Zen Hei</family></prefer></alias>
  <alias binding="same"><family>新宋体</family><prefer><family>WenQuanYi Zen Hei</family></prefer></alias>
  <alias binding="same"><family>SimHei</family><prefer><family>WenQuanYi Zen Hei</family></prefer></alias>
  <alias binding="same"><family>黑体</family><prefer><family>WenQuanYi Zen Hei</family></prefer></alias>
  <alias binding="same"><family>Microsoft YaHei</family><prefer><family>WenQuanYi Zen Hei</family></prefer></alias>
  <alias binding="same"><family>微软雅黑</family><prefer><family>WenQuanYi Zen Hei</family></prefer></alias>
  <alias binding="same"><family>Tahoma</family><prefer><family>DejaVu Sans</family></prefer></alias>
  <alias binding="same"><family>Arial</family><prefer><family>DejaVu Sans</family></prefer></alias>
  <alias binding="same"><family>Segoe UI</family><prefer><family>DejaVu Sans</family></prefer></alias>
</fontconfig>
)";

// Adds the aliases to the font configuration before the first font is looked up.
void EnsureFontAliases() {
  static std::once_flag once;
  std::call_once(once, [] {
    FcInit();
    FcConfigParseAndLoadFromMemory(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(kFontAliases),
                                   FcFalse);
  });
}

// The font map a warm-up (UIFontWarmUp) prepares: the first thread that draws text after it
// started takes it as its own (Pango keeps a default font map per thread), with its fonts
// loaded. The helper has let go of it before it is handed over, so no two threads use it at
// once.
struct WarmFontMap {
  std::mutex mutex;
  std::condition_variable done;
  bool pending = false;  // a warm-up started and nobody took its map yet
  bool ready = false;    // the helper has finished
  PangoFontMap* map = nullptr;
};

WarmFontMap& Warm() {
  static WarmFontMap warm;
  return warm;
}

// Whether this thread has drawn text (or is the warm-up's helper).
thread_local bool t_has_font_map = false;

// Before a thread's first text: takes the warm-up's font map when one waits, waiting for the
// helper when it still runs.
void TakeWarmFontMap() {
  if (t_has_font_map) return;
  t_has_font_map = true;
  WarmFontMap& warm = Warm();
  std::unique_lock<std::mutex> lock(warm.mutex);
  if (!warm.pending) return;
  warm.done.wait(lock, [&] { return warm.ready; });
  warm.pending = false;
  if (warm.map) {
    pango_cairo_font_map_set_default(PANGO_CAIRO_FONT_MAP(warm.map));
    g_object_unref(warm.map);
    warm.map = nullptr;
  }
}

void SetColour(cairo_t* cr, uint32_t colour) {
  cairo_set_source_rgba(cr, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                        (colour & 0xFF) / 255.0, (colour >> 24) / 255.0);
}

// A layout of the text in the font, owning what it allocated.
class Layout {
 public:
  Layout(void* context, const std::wstring& text, const UIFont& font) {
    EnsureFontAliases();
    TakeWarmFontMap();
    m_layout = pango_cairo_create_layout(static_cast<cairo_t*>(context));
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, UIWideToUtf8(font.face()).c_str());
    pango_font_description_set_absolute_size(desc, font.pixel_size() * PANGO_SCALE);
    pango_font_description_set_weight(desc,
                                      (font.style() & kUIFontBold) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(
        desc, (font.style() & kUIFontItalic) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_layout_set_font_description(m_layout, desc);
    pango_font_description_free(desc);
    if (font.style() & kUIFontUnderline) {
      PangoAttrList* attrs = pango_attr_list_new();
      pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
      pango_layout_set_attributes(m_layout, attrs);
      pango_attr_list_unref(attrs);
    }
    const std::string utf8 = UIWideToUtf8(text);
    pango_layout_set_text(m_layout, utf8.data(), static_cast<int>(utf8.size()));
  }
  ~Layout() { g_object_unref(m_layout); }
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;

  PangoLayout* get() const { return m_layout; }
  // The logical extents in pixels, as floats.
  void Extents(double& x, double& y, double& w, double& h) const {
    PangoRectangle logical;
    pango_layout_get_extents(m_layout, nullptr, &logical);
    x = static_cast<double>(logical.x) / PANGO_SCALE;
    y = static_cast<double>(logical.y) / PANGO_SCALE;
    w = static_cast<double>(logical.width) / PANGO_SCALE;
    h = static_cast<double>(logical.height) / PANGO_SCALE;
  }

 private:
  PangoLayout* m_layout;
};

// The font of a call: the given one, or the default the caller names.
struct FontOrDefault {
  FontOrDefault(const UIFont* font, std::unique_ptr<UIFont> (*make_default)())
      : owned(font ? nullptr : make_default()), use(font ? font : owned.get()) {}
  std::unique_ptr<UIFont> owned;
  const UIFont* use;
};

std::unique_ptr<UIFont> DefaultFont() {
  return UICreateFont(14);
}

// A font size that the font libraries can take: a size beyond this leaves the face's shared
// state broken for every later text of the process.
bool FontFits(const UIFont& font) {
  return font.pixel_size() > 0 && font.pixel_size() <= UICanvas::kMaxFontPixels;
}

}  // namespace

UIFontWarmUp::UIFontWarmUp() {
  WarmFontMap& warm = Warm();
  {
    std::lock_guard<std::mutex> lock(warm.mutex);
    if (warm.pending) return;  // one warm-up at a time
    warm.pending = true;
    warm.ready = false;
  }
  m_thread = std::thread([&warm] {
    // The configuration with the toolkit's aliases, then one text in the default face, CJK and
    // Latin, through a font map of its own: the faces are loaded into it.
    t_has_font_map = true;
    EnsureFontAliases();
    PangoFontMap* map = pango_cairo_font_map_new();
    pango_cairo_font_map_set_default(PANGO_CAIRO_FONT_MAP(map));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    {
      Layout layout(cr, L"中文 ABC abc 0123", *UICreateGdiFont());
      double x, y, w, h;
      layout.Extents(x, y, w, h);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    pango_cairo_font_map_set_default(nullptr);  // this thread lets go of it
    std::lock_guard<std::mutex> lock(warm.mutex);
    warm.map = map;
    warm.ready = true;
    warm.done.notify_all();
  });
}

UIFontWarmUp::~UIFontWarmUp() {
  if (!m_thread.joinable()) return;
  m_thread.join();
  WarmFontMap& warm = Warm();
  std::lock_guard<std::mutex> lock(warm.mutex);
  warm.pending = false;
  if (warm.map) g_object_unref(warm.map);
  warm.map = nullptr;
}

std::unique_ptr<UIFont> UICreateFont(float pixel_size) {
  return std::make_unique<UIFont>(L"SimSun", pixel_size, kUIFontRegular);
}

std::unique_ptr<UIFont> UICreateFontEx(float pixel_size, bool bold, const std::wstring& face, bool italic,
                                       bool underline) {
  uint32_t style = (bold ? uint32_t{kUIFontBold} : 0u) | (italic ? uint32_t{kUIFontItalic} : 0u) |
                   (underline ? uint32_t{kUIFontUnderline} : 0u);
  return std::make_unique<UIFont>(face, pixel_size, style);
}

std::unique_ptr<UIFont> UICreateGdiFont() {
  return std::make_unique<UIFont>(L"SimSun", 12, kUIFontRegular);
}

std::string UIResolveFontFamily(const std::wstring& face) {
  EnsureFontAliases();
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(UIWideToUtf8(face).c_str()));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  std::string family;
  FcChar8* name = nullptr;
  if (match && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch)
    family = reinterpret_cast<char*>(name);
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return family;
}

void UICanvas::DrawText(const std::wstring& text, uint32_t colour, int32_t x, int32_t y, int32_t w, int32_t h,
                        uint32_t flags, const UIFont* font) {
  FontOrDefault f(font, DefaultFont);
  if (!FontFits(*f.use) || !Fits(x, y, w, h)) return;
  Layout layout(m_context, text, *f.use);
  // One line always; trimming shortens it to the rectangle's width.
  pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
  if ((flags & kUITextEllipsis) && w > 0) {
    pango_layout_set_width(layout.get(), w * PANGO_SCALE);
    pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
  }
  double lx, ly, lw, lh;
  layout.Extents(lx, ly, lw, lh);
  double dx = 0;
  if (flags & kUITextRight)
    dx = w - lw;
  else if (flags & kUITextCenter)
    dx = (w - lw) / 2;
  const double dy = (flags & kUITextVCenter) ? (h - lh) / 2 : 0;
  cairo_t* cr = static_cast<cairo_t*>(m_context);
  cairo_save(cr);
  SetColour(cr, colour);
  cairo_move_to(cr, m_origin_x + x + dx - lx, m_origin_y + y + dy - ly);
  pango_cairo_show_layout(cr, layout.get());
  cairo_restore(cr);
}

void UICanvas::DrawGdiText(const std::wstring& text, uint32_t text_colour, uint32_t back_colour, int32_t x,
                           int32_t y, int32_t w, int32_t h, const UIFont* font) {
  FontOrDefault f(font, UICreateGdiFont);
  if (!FontFits(*f.use) || !Fits(x, y, w, h)) return;
  Layout layout(m_context, text, *f.use);
  pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
  double lx, ly, lw, lh;
  layout.Extents(lx, ly, lw, lh);
  cairo_t* cr = static_cast<cairo_t*>(m_context);
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_rectangle(cr, m_origin_x + x, m_origin_y + y, w > 0 ? w : 0, h > 0 ? h : 0);
  cairo_clip(cr);
  // The single-line path draws opaque: the text's cell gets the background colour, and
  // neither colour carries alpha.
  SetColour(cr, back_colour | 0xFF000000u);
  cairo_rectangle(cr, m_origin_x + x, m_origin_y + y, std::ceil(lw), std::ceil(lh));
  cairo_fill(cr);
  SetColour(cr, text_colour | 0xFF000000u);
  cairo_move_to(cr, m_origin_x + x - lx, m_origin_y + y - ly);
  pango_cairo_show_layout(cr, layout.get());
  cairo_restore(cr);
}

UIRect UICanvas::MeasureText(const std::wstring& text, const UIFont* font) {
  FontOrDefault f(font, DefaultFont);
  if (!FontFits(*f.use)) return UIRect{};
  Layout layout(m_context, text, *f.use);
  double lx, ly, lw, lh;
  layout.Extents(lx, ly, lw, lh);
  return UIRect{0, 0, static_cast<int32_t>(lw), static_cast<int32_t>(lh)};
}

std::vector<float> UICanvas::MeasureCharWidths(const std::wstring& text, const UIFont* font) {
  FontOrDefault f(font, UICreateGdiFont);
  if (!FontFits(*f.use)) return std::vector<float>(text.size(), 0.0f);
  std::vector<float> widths;
  widths.reserve(text.size());
  for (wchar_t c : text) {
    Layout layout(m_context, std::wstring(1, c), *f.use);
    double lx, ly, lw, lh;
    layout.Extents(lx, ly, lw, lh);
    widths.push_back(static_cast<float>(std::round(lw)));
  }
  return widths;
}

std::vector<float> UICanvas::MeasureCharWidthsGdip(const std::wstring& text, const UIFont* font) {
  FontOrDefault f(font, DefaultFont);
  if (!FontFits(*f.use)) return std::vector<float>(text.size(), 0.0f);
  std::vector<float> widths;
  widths.reserve(text.size());
  for (wchar_t c : text) {
    Layout layout(m_context, std::wstring(1, c), *f.use);
    double lx, ly, lw, lh;
    layout.Extents(lx, ly, lw, lh);
    widths.push_back(static_cast<float>(lw));
  }
  return widths;
}

float UICanvas::GetLineHeight(const UIFont* font) {
  FontOrDefault f(font, DefaultFont);
  if (!FontFits(*f.use)) return 0;
  Layout layout(m_context, L"A", *f.use);
  double lx, ly, lw, lh;
  layout.Extents(lx, ly, lw, lh);
  return static_cast<float>(lh);
}

float UICanvas::GetGdiLineHeight(const UIFont* font) {
  FontOrDefault f(font, UICreateGdiFont);
  if (!FontFits(*f.use)) return 0;
  Layout layout(m_context, L"A", *f.use);
  double lx, ly, lw, lh;
  layout.Extents(lx, ly, lw, lh);
  return static_cast<float>(std::ceil(lh));
}

int32_t UICanvas::CharIndexAtPoint(const std::wstring& text, int32_t x0, int32_t y0, int32_t wrap_width,
                                   int32_t px, int32_t py, const UIFont* font) {
  const auto widths = MeasureCharWidths(text, font);
  const auto line_height = static_cast<int32_t>(GetGdiLineHeight(font));
  return CharIndexAtPoint(text, widths, line_height, x0, y0, wrap_width, px, py);
}

UIPoint UICanvas::CaretPosAtIndex(const std::wstring& text, int32_t x0, int32_t y0, int32_t wrap_width,
                                  int32_t index, const UIFont* font) {
  const auto widths = MeasureCharWidths(text, font);
  const auto line_height = static_cast<int32_t>(GetGdiLineHeight(font));
  return CaretPosAtIndex(text, widths, line_height, x0, y0, wrap_width, index);
}

UIRect UICanvas::TextExtent(const std::wstring& text, int32_t x0, int32_t y0, int32_t wrap_width,
                            const UIFont* font) {
  const auto widths = MeasureCharWidths(text, font);
  const auto line_height = static_cast<int32_t>(GetGdiLineHeight(font));
  return TextExtent(text, widths, line_height, x0, y0, wrap_width);
}

/*
 * Shows one picture in a window that belongs to another and takes no focus. Create() makes the
 * window; its first paint decodes the picture and scales it once into a bitmap, and later paints
 * just copy that. m_window is the shared state: it is reset both by Destroy() and when the window
 * is destroyed from elsewhere.
 */
#include "console/pages/loading_window.h"

#include "ui/canvas.h"
#include "ui/controls/resource_image.h"

namespace tovik {
namespace pf = platform;
namespace {

constexpr int picture_width = 1200;
constexpr int picture_height = 691;

}  // namespace

CLoadingWnd::~CLoadingWnd() {
  Destroy();
}

void CLoadingWnd::LoadPicture() {
  // Set before the attempt, so a missing picture is not looked for again at each paint.
  m_picture_loaded = true;
  if (const std::shared_ptr<UIImage> source = UILoadResourceImage()) {
    UICanvas canvas(picture_width, picture_height);
    canvas.DrawImage(source.get(), 0, 0, picture_width, picture_height);
    m_picture = canvas.DetachBitmap();
  }
}

bool CLoadingWnd::Create(pf::window_id_t owner, const screen_rect_t& rect) {
  pf::require_ui_thread("CLoadingWnd::Create");
  pf::window_options_t options;
  options.kind = pf::window_kind_t::top_level;
  options.owner = owner;
  options.skip_taskbar = true;
  options.takes_focus = false;
  options.rect = pf::rect_t{rect.left, rect.top, rect.width(), rect.height()};
  // The picture is decoded when the window first paints, not before: the console's start
  // goes on (its pages start loading) meanwhile.
  options.paint = [this](pf::paint_t& paint) {
    if (!m_picture_loaded) LoadPicture();
    if (m_picture) paint.blit(m_picture->NativeSurface(), 0, 0);
  };
  m_window = pf::create_window(options, [this](unsigned message, pf::wparam_t, pf::lparam_t) -> pf::result_t {
    // The window may go without Destroy(), for example with its owner; forgetting the id keeps
    // Destroy() from using it again.
    if (message == pf::msg::destroyed) m_window = pf::no_window;
    return 0;
  });
  return m_window != pf::no_window;
}

void CLoadingWnd::Move(const screen_rect_t& rect) {
  pf::move_window(m_window, pf::rect_t{rect.left, rect.top, rect.width(), rect.height()});
}

void CLoadingWnd::Show() {
  pf::show_window(m_window, pf::show_t::show_inactive);
}

void CLoadingWnd::Hide() {
  pf::show_window(m_window, pf::show_t::hide);
}

void CLoadingWnd::Destroy() {
  if (m_window == pf::no_window) return;
  const pf::window_id_t window = m_window;
  // Cleared first, so anything that runs during the destruction already finds no window.
  m_window = pf::no_window;
  pf::destroy_window(window);
}

}  // namespace tovik

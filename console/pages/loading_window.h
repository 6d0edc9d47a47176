// CLoadingWnd, the loading overlay: a window owned by the main window that shows one picture
// (the program's resource 132) over it until the home page has loaded. The picture is drawn
// stretched to 1200 × 691 from the window's top-left corner, whatever the window's size.
//
// UI thread only.
#pragma once

#include <memory>

#include "page_window/page_geometry.h"
#include "platform/window.h"
#include "ui/image.h"

namespace tovik {

class CLoadingWnd {
 public:
  CLoadingWnd() = default;
  ~CLoadingWnd();
  CLoadingWnd(const CLoadingWnd&) = delete;
  CLoadingWnd& operator=(const CLoadingWnd&) = delete;

  // Makes the (hidden) window above `owner`; its picture is loaded when it first paints
  // (without one the window stays unpainted). False when the window cannot be made.
  bool Create(platform::window_id_t owner, const screen_rect_t& rect);
  void Move(const screen_rect_t& rect);
  void Show();
  void Hide();
  // The window goes; Show and Hide then do nothing.
  void Destroy();

  platform::window_id_t window() const { return m_window; }
  bool has_picture() const { return m_picture != nullptr; }

 private:
  void LoadPicture();

  platform::window_id_t m_window = platform::no_window;
  // The picture at the size it is drawn.
  std::unique_ptr<UIImage> m_picture;
  bool m_picture_loaded = false;
};

}  // namespace tovik

#include "glimmet/ovla_dlg.h"

#include <utility>

#include "browser/policy.h"
#include "centerlink/center.h"
#include "framework/logger/masked_text.h"
#include "glimmet/app.h"
#include "page_window/page_window.h"
#include "platform/message_layer.h"
#include "platform/window.h"
#include "ui/canvas.h"
#include "ui/text_util.h"

namespace tovik::glimmet {

namespace pf = platform;

namespace {

// The window's outline: the rectangle from (6, 6) to (width - 3, height - 3) without its four
// corner pixels.
constexpr int k_outline_left_top = 6;
constexpr int k_outline_right_bottom = 3;

// The window's icon: a rounded square in the colours of the page windows.
std::unique_ptr<UIImage> draw_icon() {
  UICanvas canvas(32, 32);
  canvas.SetSmoothingMode(UISmoothingMode::AntiAlias);
  canvas.FillRoundRect(6.0f, 0xFF2878DC, 1, 1, 30, 30);
  canvas.FillRect(0xFFFFFFFF, 8, 9, 16, 3);
  canvas.FillRect(0xFFFFFFFF, 8, 15, 16, 3);
  canvas.FillRect(0xFFFFFFFF, 8, 21, 10, 3);
  return canvas.DetachBitmap();
}

}  // namespace

CefOvlaDlg::CefOvlaDlg(CGlimmetApp& app, cef::web_t& web, logger::log_fn_t log,
                       const std::optional<std::string>& argument)
    : m_app(app), m_web(web), m_log(std::move(log)) {
  if (!argument) {
    write_log(m_log, logger::error, "app input params is empty.");
    return;
  }
  m_params = parse_ovla_params(*argument);
  if (is_web_address(m_params.url)) {
    m_url = m_params.url;
  } else if (!m_params.url.empty()) {
    write_log(m_log, logger::error, "url[%s] refused: only http and https addresses are shown",
              logged_address(m_params.url));
  }
}

CefOvlaDlg::~CefOvlaDlg() = default;

bool CefOvlaDlg::CreateCentered() {
  const pf::rect_t screen = pf::work_area_at(pf::point_t{0, 0});
  const pf::rect_t r = centred_rect(screen, m_params.width, m_params.height);
  const std::wstring caption = UIUtf8ToWide(k_caption_prefix + m_params.app_name);
  // A plain top-level window: not kept on top, and without the toolkit's shadow, which is drawn
  // inside the window here and would be cut away by the rounded outline.
  UIFrameStyle style;
  style.kind = UIWindowKind::TopLevel;
  if (!CreateEx(style, r.x, r.y, r.width, r.height, caption.c_str())) return false;
  OnCreate();
  return true;
}

void CefOvlaDlg::OnCreate() {
  m_icon = draw_icon();
  if (m_icon) pf::set_icon(GetHwnd(), m_icon->NativeSurface());
  m_app.start_worker();
  Relayout();
  // The browser names itself "web_main_view" through browser_created_message before it loads.
  m_web.create_browser(GetHwnd(), m_url.empty() ? std::string("about:blank") : m_url, 0, 0, width(),
                       height());
}

void CefOvlaDlg::BringToFront() {
  const pf::window_id_t id = GetHwnd();
  if (!id) return;
  Show();
  pf::minimize_window(id, false);
  // Above the others once, not kept on top: a raise.
  pf::raise_window(id);
  pf::focus_window(id);
}

void CefOvlaDlg::OnExecStartParam() {
  BringToFront();
}

void CefOvlaDlg::Relayout() {
  UIFrame::Relayout();
  ApplyRoundOutline();
}

void CefOvlaDlg::ApplyRoundOutline() {
  const pf::window_id_t id = GetHwnd();
  if (!id || (width() == m_outline_width && height() == m_outline_height)) return;
  const int inner_width = width() - k_outline_left_top - k_outline_right_bottom;
  const int inner_height = height() - k_outline_left_top - k_outline_right_bottom;
  if (inner_width < 3 || inner_height < 3) return;
  UICanvas mask(width(), height());
  const int l = k_outline_left_top;
  mask.FillRect(0xFF000000, l + 1, l, inner_width - 2, 1);
  mask.FillRect(0xFF000000, l, l + 1, inner_width, inner_height - 2);
  mask.FillRect(0xFF000000, l + 1, l + inner_height - 1, inner_width - 2, 1);
  if (pf::set_outline(id, pf::input_shape_t::opaque_pixels, mask.Bitmap().NativeSurface())) {
    m_outline_width = width();
    m_outline_height = height();
  }
}

void CefOvlaDlg::PaintBackground(UICanvas& canvas) {
  // What shows before the page paints.
  canvas.FillRect(0xFFFFFFFF, 0, 0, width(), height());
}

void CefOvlaDlg::Destroy() {
  UIFrame::Destroy();
}

void CefOvlaDlg::OnClose() {
  UIRef<CefOvlaDlg> keep(this);
  HideWindow();
  pf::quit();
  m_web.client().show_browser(m_browser_name, false);
  Destroy();
}

bool CefOvlaDlg::HandleDrag(unsigned message, intptr_t lparam) {
  // While the page is shown it takes the pointer: the messages are its copies, each with its
  // screen point. Otherwise they are the frame's own, whose point is their event's.
  const pf::point_t screen =
      page_copies_mouse(m_web, m_browser_name) ? mouse_copy_screen_point(lparam) : pf::message_screen_point();
  const UIRect r = GetWindowRect();
  const drag_outcome_t out = m_drag.on_mouse(message, screen, pf::rect_t{r.x, r.y, r.width, r.height});
  if (out.move) {
    MoveWindow(UIRect{out.x, out.y, r.width, r.height});
  }
  return out.consumed;
}

intptr_t CefOvlaDlg::WindowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  UIRef<CefOvlaDlg> keep(this);
  switch (message) {
    case cef::browser_created_message:
      if (wparam) *reinterpret_cast<std::string*>(wparam) = m_browser_name;
      return 0;
    case WM_NAVIGATE_PAGE:
      m_web.client().load_url(m_browser_name, m_url.empty() ? std::string("about:blank") : m_url);
      return 0;
    case cef::load_end_message:
    case WM_HTTP_PORT_READY:
    case WM_CORE_CONNECTION:
      return 0;
    case pf::msg::close:
      OnClose();
      return 0;
    case pf::msg::set_focus:
      UIFrame::WindowProc(message, wparam, lparam);
      m_web.client().set_focus(m_browser_name);
      return 0;
    case pf::msg::resized:
      UIFrame::WindowProc(message, wparam, lparam);
      m_web.client().notify_resized(m_browser_name);
      return 0;
    default:
      break;
  }
  // The pointer's messages, the page's copies or the frame's own: the drag strip.
  if (message >= pf::msg::mouse_move && message <= 0x020E && HandleDrag(message, lparam)) return 0;
  // Esc closes the window: on the frame itself, or typed into the page and handed back by it
  // (the page's keys arrive as the display's key values).
  if (message >= pf::msg::key_down && message <= 0x0109 &&
      (wparam == pf::key_escape || wparam == cef::key_escape)) {
    pf::post(GetHwnd(), pf::msg::close);
    return 0;
  }
  return UIFrame::WindowProc(message, wparam, lparam);
}

}  // namespace tovik::glimmet

/*
 * Turns window messages into what the user sees of the message centre: connection changes pick the
 * tray picture, tray clicks show the window or open the menu, and a timer makes the icon blink.
 * The tray picture follows from m_connected, m_blinking and m_icon_shown together. Page loads run
 * through one method, which asks the centre for its address each time. A close message hides the
 * window, takes the icon away and asks the application to end the message loop.
 */
#include "hubrello/main_window.h"

#include <cstddef>
#include <utility>

#include "bridge/origin.h"
#include "centerlink/center.h"
#include "hubrello/app.h"
#include "page_window/menu_host.h"
#include "platform/message_layer.h"
#include "platform/window.h"
#include "ui/canvas.h"
#include "ui/controls/menu.h"

namespace tovik::hubrello {

namespace pictures {
extern const unsigned char connected_icon[];
extern const std::size_t connected_icon_size;
extern const unsigned char disconnected_icon[];
extern const std::size_t disconnected_icon_size;
}  // namespace pictures

namespace pf = platform;

namespace {

// The tray menu's one command: the framework's exit command.
constexpr int k_menu_exit = 0xE141;

glimmet_settings_t window_settings(std::function<void()> on_browser_created) {
  glimmet_settings_t settings;
  settings.browser_name = k_browser_name;
  settings.first_page = k_first_page;
  settings.visible_on_create = false;
  settings.frame_border = 4;
  settings.escape_hides = true;
  settings.on_browser_created = std::move(on_browser_created);
  return settings;
}

}  // namespace

// The base class is built before m_app is set, so the callback captures the parameter app and not
// the member. The application must outlive the window, as both hold it by reference.
CMainWnd::CMainWnd(CConsoleSarvelloApp& app, cef::web_t& web, logger::log_fn_t log)
    : Glimmet(web, "about:blank", {}, window_settings([&app] { app.on_browser_created(); })),
      m_app(app),
      m_log(std::move(log)) {
  m_connected_picture = UIImage::FromPng(pictures::connected_icon, pictures::connected_icon_size);
  m_disconnected_picture = UIImage::FromPng(pictures::disconnected_icon, pictures::disconnected_icon_size);
  // What the blinking icon shows between its pictures: nothing.
  m_blank_picture = UICanvas(32, 32).DetachBitmap();
}

CMainWnd::~CMainWnd() {
  // OnClose resets m_tray after removing the icon, so this removes it only when the window goes
  // without having been closed.
  if (m_tray != pf::no_tray_icon) pf::remove_tray_icon(m_tray);
}

bool CMainWnd::CreateCentered() {
  // Sizes are in the toolkit's logical pixels, which follow the screen's scale by themselves.
  const pf::rect_t screen = pf::work_area_at(pf::point_t{0, 0});
  // On a work area at 0,0 of 1920 x 1040 this gives left (1920 - 510) / 2 = 705 and top (1040 -
  // 361) / 2 = 339, the half pixel dropped.
  const int left = screen.x + (screen.width - k_window_width) / 2;
  const int top = screen.y + (screen.height - k_window_height) / 2;
  return Create(screen_rect_t{left, top, left + k_window_width, top + k_window_height});
}

bool CMainWnd::OnInitDialog() {
  pf::set_title(window(), k_window_title);
  if (const UIImage* picture = CurrentPicture()) pf::set_icon(window(), picture->NativeSurface());
  AddTrayIcon();
  return true;
}

// May be null when a picture could not be read, so callers test the result before using it.
const UIImage* CMainWnd::CurrentPicture() const {
  return m_connected ? m_connected_picture.get() : m_disconnected_picture.get();
}

void CMainWnd::AddTrayIcon() {
  // An icon that is already there is kept. Once m_closed is set, a later hide can no longer bring
  // the icon back.
  if (m_tray != pf::no_tray_icon || m_closed) return;
  // An icon added in the empty half of a blink starts empty, so the next Blink still changes what
  // is seen.
  const UIImage* picture = m_blinking && !m_icon_shown ? m_blank_picture.get() : CurrentPicture();
  m_tray = pf::add_tray_icon(window(), WM_TRAY_NOTIFY, picture ? picture->NativeSurface() : nullptr,
                             k_window_title);
}

void CMainWnd::SetConnected(bool connected) {
  // The state is stored before the picture is tested, so connected() is right even without a
  // picture.
  m_connected = connected;
  const UIImage* picture = CurrentPicture();
  if (!picture) return;
  // The new picture shows at once, blinking or not; the blinking goes on with it.
  m_icon_shown = true;
  if (m_tray != pf::no_tray_icon) pf::set_tray_image(m_tray, picture->NativeSurface());
  pf::set_icon(window(), picture->NativeSurface());
}

void CMainWnd::flash() {
  if (pf::is_visible(window()) && !pf::is_minimized(window())) return;
  if (m_blinking) return;  // already blinking: the rhythm stays
  m_blinking = true;
  // m_icon_shown is true here, so the tick at 250 ms empties the icon and the one at 500 ms brings
  // the picture back.
  pf::set_timer(window(), k_flash_timer, k_flash_period_ms);
}

void CMainWnd::Blink() {
  if (m_tray == pf::no_tray_icon) return;
  m_icon_shown = !m_icon_shown;
  const UIImage* picture = m_icon_shown ? CurrentPicture() : m_blank_picture.get();
  if (picture) pf::set_tray_image(m_tray, picture->NativeSurface());
}

// Also runs when nothing blinks, as on a click or at close; it then just sets the current picture
// again.
void CMainWnd::StopBlinking() {
  pf::kill_timer(window(), k_flash_timer);
  m_blinking = false;
  m_icon_shown = true;
  const UIImage* picture = CurrentPicture();
  if (m_tray != pf::no_tray_icon && picture) pf::set_tray_image(m_tray, picture->NativeSurface());
}

void CMainWnd::hide_to_tray() {
  // The icon comes before the hiding, so the hidden window can be reached again. The base class's
  // Hide is named in full because the plain Hide() is overridden to call this method and would
  // recurse without end.
  AddTrayIcon();
  Glimmet::Hide();
}

void CMainWnd::OnTrayNotify(pf::lparam_t what) {
  switch (static_cast<unsigned>(what)) {
    case pf::msg::left_down:
    case pf::msg::left_double:
      Show();
      pf::raise_window(window());
      pf::focus_window(window());
      StopBlinking();
      break;
    case pf::msg::right_down:
      ShowTrayMenu();
      break;
    default:
      break;
  }
}

void CMainWnd::ShowTrayMenu() {
  // The menu needs a pop-up host before it can open; calling this for each menu is harmless.
  install_menu_host();
  UIRef<UIPopMenu> menu(new UIPopMenu());
  menu->AddItem(L"退出", k_menu_exit, nullptr);
  const pf::point_t at = pf::cursor_position();
  const int32_t choice = menu->TrackPopup(at.x, at.y);
  menu->Destroy();
  // The exit command closes the window, as a close request does.
  if (choice == k_menu_exit) pf::post(window(), pf::msg::close);
}

void CMainWnd::BringToFront() {
  // In front of the others for a moment, without staying on top; the blinking goes on.
  Show();
  pf::minimize_window(window(), false);
  pf::set_topmost(window(), true);
  pf::set_topmost(window(), false);
  pf::raise_window(window());
  pf::focus_window(window());
}

void CMainWnd::LoadCenterPage() {
  center_t* center = m_app.context() ? m_app.context()->center() : nullptr;
  if (!center) return;
  // The address is asked for on each load because the web port can change while the program runs.
  // The origin is set before the load, so the page has its functions from the start.
  const std::string url = center->center_url();
  // Only the centre page's own web server gets the page functions.
  web().set_bridge_origin(bridge::url_origin(url));
  web().client().load_url(browser_name(), url);
}

void CMainWnd::OnClose() {
  // This may add the icon once more, as m_closed is still false; the removal below then takes it
  // away.
  hide_to_tray();
  StopBlinking();
  m_closed = true;
  if (m_tray != pf::no_tray_icon) {
    pf::remove_tray_icon(m_tray);
    m_tray = pf::no_tray_icon;
  }
  m_app.quit();
}

pf::result_t CMainWnd::WindowProc(unsigned message, pf::wparam_t wparam, pf::lparam_t lparam) {
  switch (message) {
    case WM_HTTP_PORT_READY:
      // Rearmed before the load, so that this load pushes the new values. WM_NAVIGATE_PAGE must
      // not rearm: it is posted after such a push, and each load would then cause another.
      m_app.rearm_first_load();
      LoadCenterPage();
      return 0;
    case WM_CORE_CONNECTION:
      SetConnected(wparam != 0);
      return 0;
    case WM_NAVIGATE_PAGE:
      LoadCenterPage();
      return 0;
    case WM_TRAY_NOTIFY:
      OnTrayNotify(lparam);
      return 0;
    case WM_BRING_TO_FRONT:
      BringToFront();
      return 0;
    case pf::timer_message:
      // The test of m_blinking drops a tick that was already waiting when the blinking stopped.
      if (wparam == k_flash_timer && m_blinking) Blink();
      return 0;
    case pf::msg::close:
      OnClose();
      return 0;
    case pf::msg::set_focus:
      web().client().set_focus(browser_name());
      return 0;
    default:
      return Glimmet::WindowProc(message, wparam, lparam);
  }
}

}  // namespace tovik::hubrello

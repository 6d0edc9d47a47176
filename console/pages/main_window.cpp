/*
 * Runs the console's main window together with its tray icon, the hidden cache view, the loading
 * overlay and the pop windows that pages ask for. OnInitDialog() sets these up and posts the first
 * commands; OnMainCommand() then carries the start on from the cache page to the home page, whose
 * arrival hides the overlay. Logging out is handed to a worker, and what follows it comes back as
 * a posted task or ends the main loop. Work that may finish after the window has gone holds a weak
 * reference to m_alive and checks it before touching the window.
 */
#include "console/pages/main_window.h"

#include <json/json.h>

#include <exception>
#include <utility>

#include "console/core/console_context.h"
#include "console/core/constants.h"
#include "console/core/data.h"
#include "console/core/data_transfer_impl.h"
#include "console/pages/console_pictures.h"
#include "console/pages/web_bridge.h"
#include "framework/logger/masked_text.h"
#include "framework/util/util.h"
#include "page_window/menu_host.h"
#include "ui/controls/menu.h"
#include "ui/lang.h"
#include "ui/res_manager.h"

namespace tovik {
namespace pf = platform;
namespace {

// A page's window size beyond anything a screen shows is taken as this.
constexpr int max_pop_size = 16384;

// Keeps sizes from a page within 0 to 16384: -5 becomes 0 and 20000 becomes 16384, so the later
// rectangle arithmetic stays in range.
int clamp_size(int size) {
  return size < 0 ? 0 : size > max_pop_size ? max_pop_size : size;
}

// The console's own browser names are never taken by a pop window.
bool reserved_browser_name(const std::string& id) {
  return id == k_main_view || id == k_hide_view;
}

// False for malformed text. Text that parses but is no object, such as [1], passes here and makes
// the member helpers throw, so their callers keep them inside a try block.
bool parse_json(const std::string& text, Json::Value& value) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  return reader->parse(text.data(), text.data() + text.size(), &value, &errors);
}

// A missing or null member gives an empty string and a number is turned into text, so a wnd_id of
// 7 becomes "7". An array or object throws.
std::string member_text(const Json::Value& value, const char* name) {
  const Json::Value& member = value[name];
  return member.isNull() ? std::string() : member.asString();
}

// A missing or null member gives 0. A string throws even when it holds digits, as does a number
// outside the range of int.
int member_int(const Json::Value& value, const char* name) {
  const Json::Value& member = value[name];
  return member.isNull() ? 0 : member.asInt();
}

}  // namespace

CMainWnd::CMainWnd(console_context_t& context, main_window_services_t services)
    : Glimmet(context.bridge()->web()),
      m_context(context),
      m_bridge(*context.bridge()),
      m_services(std::move(services)),
      m_icon(k_icon_connected) {
  // Done before the overlay can paint, since its picture is looked up among the registered
  // resources.
  register_console_pictures();
}

CMainWnd::~CMainWnd() {
  RemoveTrayIcon();
  m_pops.clear();
  m_cache.reset();
  m_loading.Destroy();
  // Cleared just when it still names this window, so the entry of another main window is left
  // alone.
  if (m_context.data()->main_window() == window()) m_context.data()->set_main_window(pf::no_window);
}

screen_rect_t CMainWnd::ConsoleRect() const {
  // A rectangle supplied by the services wins; otherwise the console fills the work area of the
  // monitor under the cursor.
  if (m_services.console_rect) return m_services.console_rect();
  const pf::rect_t area = pf::work_area_at(pf::cursor_position());
  return {area.x, area.y, area.x + area.width, area.y + area.height};
}

bool CMainWnd::OnInitDialog() {
  const logger::log_fn_t& log = m_context.log();
  const screen_rect_t box = ConsoleRect();
  if (auto picture = load_console_icon(m_icon)) pf::set_icon(window(), picture->NativeSurface());
  SetConnected(false);
  AddTrayIcon();
  pf::set_title(window(), k_console_title);
  m_context.data()->set_main_window(window());
  // The connection may have changed before this window was registered, so the present state is
  // posted to bring the icons in line with it.
  pf::post(window(), WM_MAIN_COMMAND, MAIN_CONNECTION_STATE, m_context.data()->connected() ? 1 : 0);
  // Posted, not called, because m_cache is created further down and the command needs it.
  pf::post(window(), WM_MAIN_COMMAND, MAIN_LOAD_CACHE_PAGE, 0);

  m_cache = std::make_shared<CCefGlimmet>(&web());
  // A failure is logged and the start goes on.
  if (!m_cache->Create({0, 0, 1, 1}, "about:blank"))
    write_log(log, logger::error, "%s", to_gbk_text("CefGlimmet初始化失败"));
  pf::show_window(m_cache->window(), pf::show_t::hide);
  web().client().show_browser(k_hide_view, false);

  if (m_loading.Create(window(), box)) {
    m_loading.Move(box);
    m_loading.Show();
  }
  return true;
}

void CMainWnd::Show() {
  Glimmet::Show();
  // The overlay stays above the window until the home page has loaded.
  if (pf::is_visible(m_loading.window())) pf::raise_window(m_loading.window());
}

void CMainWnd::ShowMain() {
  if (pf::is_minimized(window()))
    pf::minimize_window(window(), false);
  else
    pf::show_window(window(), pf::show_t::show);
  // The place is worked out anew each time, so without a supplied rectangle the console moves to
  // the monitor where the cursor is.
  MoveWindow(ConsoleRect());
  pf::raise_window(window());
  pf::focus_window(window());
  if (pf::is_visible(m_loading.window())) pf::raise_window(m_loading.window());
}

void CMainWnd::Hide() {
  RemoveTrayIcon();
  pf::show_window(window(), pf::show_t::hide);
  web().client().show_browser(browser_name(), false);
}

void CMainWnd::Exit() {
  RemoveTrayIcon();
  // The tray menu, a command and the close message can all lead here; the flag lets a single
  // logout and quit be started.
  if (m_exiting) return;
  m_exiting = true;
  // The main loop ends once the logout is done, whether or not the window is still there.
  data_transfer_t::impl* link = &m_context.transfer()->get_impl();
  link->run_worker([link] {
    link->logout();
    pf::quit(0);
  });
}

// The close message is not passed on to Glimmet: the window is hidden and stays until the main
// loop ends after the logout.
void CMainWnd::OnClose() {
  m_loading.Destroy();
  Hide();
  // Closed by the window manager: the console logs out and ends as by its exit command.
  Exit();
}

// Logs out on a worker, then runs `then` from a task posted back to the main loop. The task is
// dropped if the window has gone meanwhile, which is why a caller may capture `this` in `then`. An
// empty `then` is allowed.
void CMainWnd::LogoutThen(std::function<void()> then) {
  data_transfer_t::impl* link = &m_context.transfer()->get_impl();
  std::weak_ptr<int> alive = m_alive;
  link->run_worker([link, alive, then = std::move(then)] {
    link->logout();
    pf::post_task([alive, then] {
      if (alive.lock() && then) then();
    });
  });
}

void CMainWnd::AddTrayIcon() {
  if (m_tray != pf::no_tray_icon) return;
  // The icon starts as disconnected; the connection state command posted by OnInitDialog()
  // corrects it if needed.
  m_icon = k_icon_disconnected;
  auto picture = load_console_icon(m_icon);
  m_tray = pf::add_tray_icon(window(), WM_CONSOLE_TRAY_NOTIFY, picture ? picture->NativeSurface() : nullptr,
                             k_console_title);
}

void CMainWnd::RemoveTrayIcon() {
  // Several ways of closing call this one after another; the reset id makes the repeats do
  // nothing.
  if (m_tray == pf::no_tray_icon) return;
  pf::remove_tray_icon(m_tray);
  m_tray = pf::no_tray_icon;
}

void CMainWnd::SetConnected(bool connected) {
  // Icons are replaced on a change of state alone. The new state is recorded before the picture is
  // loaded, so it holds even when there is no picture.
  if (connected == m_connected) return;
  m_connected = connected;
  m_icon = connected ? k_icon_connected : k_icon_disconnected;
  auto picture = load_console_icon(m_icon);
  if (!picture) return;
  if (m_tray != pf::no_tray_icon) pf::set_tray_image(m_tray, picture->NativeSurface());
  pf::set_icon(window(), picture->NativeSurface());
}

pf::result_t CMainWnd::OnTrayNotify(pf::wparam_t, pf::lparam_t lparam) {
  // The tray passes the mouse message in lparam.
  switch (static_cast<unsigned>(lparam)) {
    case pf::msg::left_down:
    case pf::msg::left_double:
      ShowMain();
      break;
    case pf::msg::right_down:
      ShowTrayMenu();
      break;
    default:
      break;
  }
  return 0;
}

void CMainWnd::ShowTrayMenu() {
  install_menu_host();
  UIRef<UIPopMenu> menu(new UIPopMenu());
  UILang& lang = UILang::Global();
  menu->AddItem(lang.GetText(L"显示首页"), k_menu_show, UIResManager::Instance().LoadImage(L"menu/open.png"));
  menu->AddSeparator();
  menu->AddItem(lang.GetText(L"退出"), k_menu_exit, nullptr);

  const pf::point_t cursor = pf::cursor_position();
  pf::point_t at = cursor;
  const pf::rect_t button = pf::tray_button_rect_at(cursor.x, cursor.y);
  // A width below 1 means that no tray button was found at the cursor; the menu then opens at the
  // cursor itself.
  if (button.width >= 1) {
    screen_rect_t r{button.x, button.y, button.x + button.width, button.y + button.height};
    if (r.width() > 16) {
      // Shrunk about its centre to 16 × 16.
      const int dx = (r.width() - 16) / 2, dy = (r.height() - 16) / 2;
      r = {r.left + dx, r.top + dy, r.right - dx, r.bottom - dy};
    }
    // A 24 × 24 button at (100, 10) shrinks by 4 on each side to left 104, top 14, right 120,
    // bottom 30, so the menu opens at (117, 14).
    at = {r.right - 3, r.top};
  }
  const int32_t choice = menu->TrackPopup(at.x, at.y);
  // The menu is taken down before the choice is acted on; a result that matches neither id does
  // nothing.
  menu->Destroy();
  if (choice == k_menu_exit)
    Exit();
  else if (choice == k_menu_show)
    ShowMain();
}

void CMainWnd::LoadHomePage() {
  pf::invalidate(window());
  write_log(m_context.log(), logger::info, "%s", to_gbk_text("初始化主页面"));
  std::weak_ptr<int> alive = m_alive;
  CLoadingWnd* loading = &m_loading;
  // The overlay goes when an address containing the home page's path is reported, so another page
  // leaves it up. `loading` points into this window, hence the check of `alive` before it is used.
  web().client().load_main_view(m_context.get_url(k_url_index), [alive, loading](const std::string& url) {
    if (alive.lock() && url.find("/html/console/dist/index.html") != std::string::npos) loading->Hide();
  });
}

// Carries out commands posted to the window. The services are optional, and calling an empty
// std::function would throw, so each is tested before its call.
pf::result_t CMainWnd::OnMainCommand(pf::wparam_t code, pf::lparam_t value) {
  const logger::log_fn_t& log = m_context.log();
  switch (code) {
    case MAIN_SHOW_RELOGIN:
      if (m_services.show_relogin_dialog) m_services.show_relogin_dialog();
      break;
    case MAIN_EXIT:
      Exit();
      break;
    case MAIN_SHOW:
      ShowMain();
      break;
    case MAIN_ACCOUNT_ERROR:
      if (m_services.show_account_dialog) m_services.show_account_dialog();
      break;
    case MAIN_CONNECTION_STATE:
      // Just the value 1 counts as connected, matching the 1 or 0 that OnInitDialog() posts.
      SetConnected(value == 1);
      break;
    case MAIN_BLANK_LOADED:
      LoadHomePage();
      break;
    case MAIN_LOGIN_RESULT:
      // A non-zero value means that the logon succeeded, and the session values are sent to the
      // pages' side; 0 brings up the logon dialog again.
      if (value != 0) {
        write_log(log, logger::info, "%s", to_gbk_text("刷新缓存"));
        m_bridge.push_session_values();
      } else if (m_services.show_relogin_dialog) {
        m_services.show_relogin_dialog();
      }
      break;
    case MAIN_LOAD_CACHE_PAGE:
      write_log(log, logger::info, "%s", to_gbk_text("初始化缓存页面"));
      // If the view's browser is not ready yet, the address waits in the view's queue.
      if (m_cache) m_cache->LoadUrl(m_context.get_url(k_url_blank));
      web().client().show_browser(k_hide_view, false);
      break;
    case MAIN_USER_RELOGIN:
      // The dialog comes up after the logout has finished, so the old session's end cannot cut
      // into a new logon.
      LogoutThen([this] {
        if (m_services.show_relogin_dialog) m_services.show_relogin_dialog();
      });
      break;
    case MAIN_SERVER_CHANGED:
      web().reload(k_main_view);
      break;
    default:
      break;
  }
  return 0;
}

bool CMainWnd::PreTranslateMessage(unsigned message, pf::wparam_t wparam, pf::lparam_t lparam) {
  // A press on the window itself, where no page covers it, is hit-tested for its borders.
  if (message == pf::msg::left_down && !IsPageCopy(lparam)) {
    const pf::point_t p = ScreenPointOf(lparam, false);
    const pf::rect_t r = pf::window_rect(window());
    const border_hit_t hit = main_window_hit_test(p.x, p.y, {r.x, r.y, r.x + r.width, r.y + r.height});
    // Indexed by the value of border_hit_t, so the order here must follow that enum. `client` has
    // no edge and is excluded before the lookup.
    static const pf::edge_t edges[] = {
        pf::edge_t::left,     pf::edge_t::right,     pf::edge_t::top,         pf::edge_t::bottom,
        pf::edge_t::top_left, pf::edge_t::top_right, pf::edge_t::bottom_left, pf::edge_t::bottom_right};
    if (hit != border_hit_t::client) {
      pf::begin_resize_drag(window(), edges[static_cast<int>(hit)], 1, p);
      // The press is used up by the resize and goes no further.
      return true;
    }
  }
  return Glimmet::PreTranslateMessage(message, wparam, lparam);
}

pf::result_t CMainWnd::WindowProc(unsigned message, pf::wparam_t wparam, pf::lparam_t lparam) {
  switch (message) {
    case WM_CONSOLE_TRAY_NOTIFY:
      return OnTrayNotify(wparam, lparam);
    case WM_MAIN_COMMAND:
      return OnMainCommand(wparam, lparam);
    case pf::msg::close:
      OnClose();
      return 0;
    case pf::msg::set_focus:
      web().client().set_focus(browser_name());
      return 0;
    case pf::msg::destroyed:
      // The icon belongs to this window, so it is removed before Glimmet handles the destruction.
      RemoveTrayIcon();
      return Glimmet::WindowProc(message, wparam, lparam);
    default:
      return Glimmet::WindowProc(message, wparam, lparam);
  }
}

// ----- pop windows

std::shared_ptr<CefWebDlg>& CMainWnd::PopEntry(const std::string& id) {
  // An unknown id gets a new, empty entry, which counts towards k_pop_window_limit. Callers
  // therefore check the reserved names and the limit first, and must expect a null pointer in the
  // entry.
  return m_pops[id];
}

CefWebDlg* CMainWnd::pop_window(const std::string& id) const {
  // Looks up without adding an entry, unlike PopEntry().
  auto it = m_pops.find(id);
  return it == m_pops.end() ? nullptr : it->second.get();
}

void CMainWnd::PopWnd(const std::string& text) {
  const logger::log_fn_t& log = m_context.log();
  Json::Value value;
  if (!parse_json(text, value)) {
    write_log(log, logger::error, "pop_wnd->parser json err:%s}",
              logger::utf8_text(logger::masked_text(text)));
    return;
  }
  // Covers members of the wrong type as well as JSON that is no object; the request is then logged
  // and dropped.
  try {
    const std::string id = member_text(value, "wnd_id");
    const std::string url = member_text(value, "url");
    const std::string location = member_text(value, "location");
    const int width = clamp_size(member_int(value, "width"));
    const int height = clamp_size(member_int(value, "height"));
    // The work area of the monitor that shows the console.
    const pf::rect_t area = pf::work_area_of(window());
    OpenPopWindow(
        id,
        pop_window_rect(location, width, height, {area.x, area.y, area.x + area.width, area.y + area.height}),
        url);
  } catch (const std::exception& e) {
    write_log(log, logger::error, "pop_wnd->parser json excetion:[%s]%s}", e.what(),
              logger::utf8_text(logger::masked_text(text)));
  }
}

void CMainWnd::OpenPopWindow(const std::string& id, const screen_rect_t& rect, const std::string& url) {
  const logger::log_fn_t& log = m_context.log();
  if (reserved_browser_name(id)) {
    write_log(log, logger::error, "pop_wnd refused: the window id %s is the console's own",
              logger::utf8_text(id));
    return;
  }
  // The limit applies to new ids; a window already in the list can be asked for again when the
  // list is full.
  if (!m_pops.count(id) && m_pops.size() >= k_pop_window_limit) {
    write_log(log, logger::error, "pop_wnd refused: too many pop windows [wnd_id=%s]", logger::utf8_text(id));
    return;
  }
  std::shared_ptr<CefWebDlg>& entry = PopEntry(id);
  if (entry) {
    // An existing window keeps its browser, which is reloaded; `url` is used when a window is
    // first made.
    web().reload(id);
  } else {
    auto pop = std::make_shared<CefWebDlg>(web(), "about:blank");
    // On failure the entry stays empty, so a later request with the same id tries again.
    if (!pop->Create(rect, id, url, [](const std::string&) {})) {
      write_log(log, logger::error, "pop_wnd: the window %s cannot be made", logger::utf8_text(id));
      return;
    }
    // Dragging stays off until DragWnd() supplies a zone.
    pop->set_drag_enabled(false);
    entry = pop;
  }
  // A chat window is made (or reloaded) hidden; its page shows it.
  if (id != "chat") entry->ShowAt(true, rect.left, rect.top, rect.right, rect.bottom);
}

void CMainWnd::ShowPopWnd(const std::string& id) {
  if (reserved_browser_name(id)) return;
  // The same check as in OpenPopWindow(), because PopEntry() below adds an entry even when there
  // is no window to show.
  if (!m_pops.count(id) && m_pops.size() >= k_pop_window_limit) return;
  if (std::shared_ptr<CefWebDlg>& entry = PopEntry(id)) entry->ShowAt(true, 0, 0, 0, 0);
}

void CMainWnd::ClosePopWnd(const std::string& id) {
  // The window is hidden and its entry kept, so ShowPopWnd() can bring it back.
  if (CefWebDlg* pop = pop_window(id)) pf::show_window(pop->window(), pf::show_t::hide);
}

// Takes a JSON request such as {"wnd_id":"a","x":0,"y":0,"w":300,"h":40} and gives window "a" the
// drag zone {0, 0, 300, 40}. Left-out numbers count as 0, and an id without a window changes no
// zone.
void CMainWnd::DragWnd(const std::string& text) {
  const logger::log_fn_t& log = m_context.log();
  Json::Value value;
  if (!parse_json(text, value)) {
    write_log(log, logger::error, "drag_wnd->parser json err:%s}",
              logger::utf8_text(logger::masked_text(text)));
    return;
  }
  try {
    const std::string id = member_text(value, "wnd_id");
    const int x = member_int(value, "x"), y = member_int(value, "y");
    const int w = member_int(value, "w"), h = member_int(value, "h");
    if (reserved_browser_name(id)) return;
    if (!m_pops.count(id) && m_pops.size() >= k_pop_window_limit) return;
    if (std::shared_ptr<CefWebDlg>& entry = PopEntry(id)) {
      entry->set_drag_enabled(true);
      entry->set_drag_zone({x, y, w, h});
    }
  } catch (const std::exception& e) {
    write_log(log, logger::error, "drag_wnd->parser json excetion:[%s]%s}", e.what(),
              logger::utf8_text(logger::masked_text(text)));
  }
}

}  // namespace tovik

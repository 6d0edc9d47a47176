/*
 * Binds the names that pages call to member functions which take the page's text and answer with
 * an empty one. Calls are forwarded to the main window, posted to it as a command, or turned into
 * a started program or an opened link. The main window is held weakly, so calls that need it do
 * nothing before it is set or after it has gone. The registered functions share ownership of the
 * object they run on.
 */
#include "console/pages/page_interfaces.h"

#include <utility>

#include "bridge/origin.h"
#include "console/core/console_context.h"
#include "console/core/constants.h"
#include "console/core/data.h"
#include "console/core/data_transfer_impl.h"
#include "console/pages/main_window.h"
#include "console/pages/web_bridge.h"
#include "framework/logger/masked_text.h"

namespace tovik {
namespace pf = platform;

// Without the leading slash a path could run on into the base's host or port: a base ending in
// port 80 followed by "80/x" would read as port 8080. The origin is compared on the joined address
// because that is what gets loaded. A base without an origin refuses every path.
std::string main_window_address(const std::string& base, const std::string& path) {
  if (path.empty() || path[0] != '/') return {};
  const std::string origin = bridge::url_origin(base);
  const std::string url = base + path;
  if (origin.empty() || bridge::url_origin(url) != origin) return {};
  return url;
}

page_interfaces_t::page_interfaces_t(console_context_t& context)
    : m_context(context), m_launcher(context.log()) {}

page_interfaces_t::~page_interfaces_t() = default;

void page_interfaces_t::set_main_window(std::weak_ptr<CMainWnd> window) {
  m_main = std::move(window);
}

std::shared_ptr<CMainWnd> page_interfaces_t::main_window() const {
  // The caller holds the shared pointer for the whole call, so the window cannot go while a member
  // of it is running.
  return m_main.lock();
}

std::string page_interfaces_t::close_main_wnd(const std::string&) {
  // The tray icon stays and the page's browser is not told.
  if (auto main = main_window()) pf::show_window(main->window(), pf::show_t::hide);
  return {};
}

std::string page_interfaces_t::show_minsized(const std::string&) {
  if (auto main = main_window()) pf::minimize_window(main->window(), true);
  return {};
}

std::string page_interfaces_t::open_main_win(const std::string& param) {
  const std::string url = main_window_address(m_context.get_url(k_url_web_base), param);
  if (url.empty()) {
    write_log(m_context.log(), logger::warning,
              "[interface=open_main_win][refused: not a path of the web server]");
    return {};
  }
  // The load goes through the page bridge, not the window, so it is requested even when no main
  // window is set; only the showing is skipped then.
  m_context.bridge()->web().client().load_url(k_main_view, url);
  if (auto main = main_window()) main->ShowMain();
  return {};
}

std::string page_interfaces_t::pop_wnd(const std::string& param) {
  if (auto main = main_window()) main->PopWnd(param);
  return {};
}

std::string page_interfaces_t::close_pop_wnd(const std::string& param) {
  if (auto main = main_window()) main->ClosePopWnd(param);
  return {};
}

std::string page_interfaces_t::show_pop_wnd(const std::string& param) {
  if (auto main = main_window()) main->ShowPopWnd(param);
  return {};
}

std::string page_interfaces_t::drag_wnd(const std::string& param) {
  if (auto main = main_window()) main->DragWnd(param);
  return {};
}

std::string page_interfaces_t::user_relogin(const std::string&) {
  // Addressed by the window id in the session data, not by m_main. It is posted, so the page's
  // call returns without waiting for the relogon.
  post_command(m_context.data()->main_window(), WM_MAIN_COMMAND, MAIN_USER_RELOGIN, 0);
  return {};
}

// Builds one text of name=value fields separated by "|". The server pair is joined with a colon,
// so "host" and "9100" end the text as svr_info=host:9100.
std::string page_interfaces_t::print_argument() {
  const auto server = m_context.transfer()->get_print_server();
  return "url=" + m_context.get_url(k_url_print) + "|h=230|w=330" + "|title=" + "打印小票" +
         "|svr_info=" + server.first + ":" + server.second;
}

std::string page_interfaces_t::set_print_content(const std::string& param) {
  const logger::log_fn_t& log = m_context.log();
  // The page's text goes only into the log, masked. The program gets its argument from
  // print_argument instead.
  write_log(log, logger::info, "%s", logger::utf8_text(logger::masked_text(param)));
  // Only the receipt program this console started is ended, never another program's.
  end_started_process(m_print);
  const std::string program = m_context.data()->program_dir() + "print";
  // A vector of one element keeps the whole text, with its "|" separators, a single argument.
  m_print = launch_process(program, std::vector<std::string>{print_argument()});
  if (!m_print.handle)
    write_log(log, logger::error, "[interface=set_print_content][%s cannot start]",
              logger::utf8_text(program));
  return {};
}

std::string page_interfaces_t::dorvel(const std::string&) {
  const std::string program = m_context.data()->program_dir() + "dorvel";
  // The record is local and used only to report a failed start, so unlike the receipt program this
  // one is not ended by a later call.
  const process_record_t started = launch_process(program, std::vector<std::string>{"kestrine"});
  if (!started.handle)
    write_log(m_context.log(), logger::error, "[interface=dorvel][%s cannot start]",
              logger::utf8_text(program));
  return {};
}

std::string page_interfaces_t::open_in_default_browser(const std::string& param) {
  m_launcher.open(param);
  return {};
}

std::shared_ptr<page_interfaces_t> register_page_interfaces(console_context_t& context) {
  auto interfaces = std::make_shared<page_interfaces_t>(context);
  using member_t = std::string (page_interfaces_t::*)(const std::string&);
  // Paired with k_names by index, so both lists must keep the same order. The assertion below
  // checks only their lengths: two swapped entries would compile and answer to each other's names.
  static constexpr member_t members[] = {&page_interfaces_t::close_main_wnd,
                                         &page_interfaces_t::show_minsized,
                                         &page_interfaces_t::open_main_win,
                                         &page_interfaces_t::pop_wnd,
                                         &page_interfaces_t::close_pop_wnd,
                                         &page_interfaces_t::show_pop_wnd,
                                         &page_interfaces_t::drag_wnd,
                                         &page_interfaces_t::user_relogin,
                                         &page_interfaces_t::set_print_content,
                                         &page_interfaces_t::dorvel,
                                         &page_interfaces_t::open_in_default_browser};
  static_assert(std::size(members) == std::size(page_interfaces_t::k_names), "one function per name");
  web_bridge_t* bridge = context.bridge();
  for (std::size_t i = 0; i < std::size(members); ++i) {
    const member_t member = members[i];
    // Both captures are copies: the shared pointer keeps the object alive as long as the function
    // is registered, and each function keeps its own member.
    bridge->register_interface(page_interfaces_t::k_names[i], [interfaces, member](const std::string& param) {
      return ((*interfaces).*member)(param);
    });
  }
  return interfaces;
}

}  // namespace tovik

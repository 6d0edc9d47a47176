/*
 * Turns window events and posted messages into calls on the display window and remembers whether
 * the full-screen look is on. A venue message stores the page address and loads it; the first load
 * end and a caption double-click give the page its is_full value and have the scheduler post a
 * reload, which comes back through handle(). set_window_id must come before those posts, which go
 * to m_id.
 */
#include "tallyra/display.h"

namespace tovik::tallyra {

display_controller_t::display_controller_t(app_core_t& app, display_window_t& window)
    : m_app(app), m_window(window) {}

void display_controller_t::init() {
  const launch_t& launch = m_app.launch();
  if (!starts_full_screen(launch)) {
    m_window.apply_style(m_styles.normal);
    m_window.resize(client_width, client_height);
  } else {
    m_window.apply_style(m_styles.full_screen);
    // Set before the window is maximised, so a size event raised by that call writes the new
    // value.
    m_is_full = true;
    m_window.show_maximized();
  }
  m_window.set_title(window_title(launch));
}

std::optional<platform::result_t> display_controller_t::handle(unsigned message, platform::wparam_t,
                                                               platform::lparam_t) {
  switch (message) {
    case netbar_info_ready_message:
      on_netbar_info_ready();
      return 0;
    case reload_page_message:
      reload();
      return 0;
    case show_normal_message:
      restore_normal();
      return 0;
    default:
      // An empty answer tells the caller the message was not handled here, unlike the result 0.
      return std::nullopt;
  }
}

void display_controller_t::on_netbar_info_ready() {
  const std::optional<page_t> page = m_app.current_page();
  if (!page) {
    // The page follows when the web port arrives.
    write_log(m_app.log(), logger::debug, "venue page not known yet");
    return;
  }
  m_app.write_dorvel(page->kind == page_kind_t::seat_map);
  {
    std::lock_guard<std::mutex> guard(m_page_lock);
    m_page_address = page->url;
  }
  m_window.load_page(page->url);
}

void display_controller_t::on_load_end() {
  // The scheduled reload ends in another load end; without this check each one would schedule the
  // next and the page would reload forever.
  if (!m_first_load) return;
  m_first_load = false;
  write_is_full();
  schedule_reload();
}

void display_controller_t::on_size() {
  write_is_full();
}

void display_controller_t::on_caption_double_click() {
  if (m_window.is_maximized()) return;
  m_window.apply_style(m_styles.full_screen);
  m_is_full = true;
  m_window.set_local_storage("is_full", "true");
  schedule_reload();
}

void display_controller_t::on_maximize_command() {
  enter_full_screen();
}

void display_controller_t::on_cancel() {
  if (m_window.is_maximized()) {
    restore_normal();
    return;
  }
  if (m_close_allowed) m_window.end();
}

void display_controller_t::on_close() {
  m_app.write_dorvel(false);
  // Stays set: on a maximised window this request only restores it, and the next Esc or close
  // request ends it.
  m_close_allowed = true;
  on_cancel();
}

std::string display_controller_t::show_normal(const std::string&) {
  platform::post(m_id, show_normal_message);
  return "";
}

std::string display_controller_t::page_address() const {
  std::lock_guard<std::mutex> guard(m_page_lock);
  return m_page_address;
}

void display_controller_t::enter_full_screen() {
  m_window.apply_style(m_styles.full_screen);
  m_is_full = true;
}

void display_controller_t::restore_normal() {
  m_window.apply_style(m_styles.normal);
  // As in init(), changed before the window is resized so that on_size writes false.
  m_is_full = false;
  m_window.restore_to(normal_rect(m_window.desktop()));
}

void display_controller_t::write_is_full() {
  m_window.set_local_storage("is_full", m_is_full ? "true" : "false");
}

void display_controller_t::schedule_reload() {
  // The scheduler's worker never touches the window: it posts the reload to it, and a window
  // that is gone by then drops it.
  const platform::window_id_t id = m_id;
  // The lambda copies the id rather than this, so it can run after the controller is gone.
  m_app.scheduler().post_once([id] { platform::post(id, reload_page_message); }, reload_delay);
}

void display_controller_t::reload() {
  const std::string address = page_address();
  // Before the first venue identity the window stays on its blank page.
  if (!address.empty()) m_window.load_page(address);
}

}  // namespace tovik::tallyra

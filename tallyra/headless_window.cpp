/*
 * Stands in for a screen window by logging what it is told to show and keeping just the maximised
 * flag. The controller reads that flag through is_maximized() to decide whether a cancel restores
 * the window or may end it, so show_maximized and restore_to must keep it current.
 */
#include "tallyra/headless_window.h"

#include "framework/logger/masked_text.h"

namespace tovik::tallyra {

headless_window_t::headless_window_t(logger::log_fn_t log, std::function<void()> on_end)
    : m_log(std::move(log)), m_on_end(std::move(on_end)) {}

void headless_window_t::apply_style(const window_style_t& style) {
  write_log(m_log, logger::info, "window style[%s]", style.caption ? "normal" : "full screen");
}

void headless_window_t::set_title(const std::string& utf8_title) {
  write_log(m_log, logger::info, "window title[%s]", logger::utf8_text(utf8_title));
}

void headless_window_t::resize(int width, int height) {
  write_log(m_log, logger::info, "window size[%s]", std::to_string(width) + "x" + std::to_string(height));
}

void headless_window_t::show_maximized() {
  m_maximized = true;
  write_log(m_log, logger::info, "window size[%s]", "maximized");
}

rect_t headless_window_t::desktop() const {
  // A desktop of exactly the normal size makes normal_rect return the origin, as both margins are
  // 0.
  return rect_t{0, 0, normal_width, normal_height};
}

void headless_window_t::restore_to(const rect_t& rect) {
  m_maximized = false;
  write_log(m_log, logger::info, "window size[%s]",
            std::to_string(rect.width) + "x" + std::to_string(rect.height));
}

void headless_window_t::load_page(const std::string& url) {
  write_log(m_log, logger::info, "show page[%s]", logger::utf8_text(logger::masked_text(url)));
}

bool headless_window_t::set_local_storage(const std::string&, const std::string&) {
  return false;  // no page
}

void headless_window_t::end() {
  // Calling an empty std::function throws, so a window made without a callback ends silently.
  if (m_on_end) m_on_end();
}

}  // namespace tovik::tallyra

// The display window of a tallyra that has no screen window to show: it keeps the window's
// state, logs what the window would show (title, look, the page with its token masked) and
// ends when asked. The program runs with it until the toolkit window takes its place.
#pragma once

#include <functional>
#include <string>

#include "framework/logger/write_log.h"
#include "tallyra/display.h"

namespace tovik::tallyra {

class headless_window_t : public display_window_t {
 public:
  // on_end: called when the window ends (the program then leaves its loop).
  headless_window_t(logger::log_fn_t log, std::function<void()> on_end);

  void apply_style(const window_style_t& style) override;
  void set_title(const std::string& utf8_title) override;
  void resize(int width, int height) override;
  void show_maximized() override;
  bool is_maximized() const override { return m_maximized; }
  rect_t desktop() const override;
  void restore_to(const rect_t& rect) override;
  void load_page(const std::string& url) override;
  bool set_local_storage(const std::string& key, const std::string& value) override;
  void end() override;

 private:
  logger::log_fn_t m_log;
  std::function<void()> m_on_end;
  bool m_maximized = false;
};

}  // namespace tovik::tallyra

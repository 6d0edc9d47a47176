// CUIHtmlCtrl: the receipt page host. A web view that gives the page's script
// window.external (get_print_content, process_http_data), shows no context menu, no scroll
// bars, no error page and no script dialogs. Only html_ctrl_gtk.cpp knows WebKit; the view is
// placed in its window through the window layer.
#pragma once

#include <memory>
#include <string>

#include "framework/logger/write_log.h"
#include "platform/message_layer.h"
#include "platform/window.h"
#include "print/page_script.h"

namespace tovik::print {

// Posted to the notify window when the page reports that it is done.
inline constexpr unsigned k_wm_print_close = 0x2B10;

class CUIHtmlCtrl {
 public:
  // `content` is the receipt content (GBK bytes); it must not change once create() ran.
  CUIHtmlCtrl(logger::log_fn_t log, const std::string& content);
  ~CUIHtmlCtrl();
  CUIHtmlCtrl(const CUIHtmlCtrl&) = delete;
  CUIHtmlCtrl& operator=(const CUIHtmlCtrl&) = delete;

  // Creates the view, w × h pixels, at (0, 0) of the client area of `parent`, a window of the
  // window layer. False when the view could not be placed there.
  bool create(platform::window_id_t parent, int w, int h);
  void navigate(const std::string& url);
  void show();
  void set_notify_window(platform::window_id_t window) { m_notify = window; }

  // A call of the page's script, as it arrives on the UI thread.
  void on_page_call(const page_call_t& call);

 private:
  struct impl;
  logger::log_fn_t m_log;
  const std::string& m_content;
  platform::window_id_t m_notify = platform::no_window;
  std::unique_ptr<impl> m_impl;
};

}  // namespace tovik::print

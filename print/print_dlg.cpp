#include "print/print_dlg.h"

#include <algorithm>

#include "platform/window.h"
#include "print/data.h"
#include "print/html_ctrl.h"
#include "print/params.h"

namespace tovik::print {

namespace {
// The browser view's size is outside input; keep it within what a window can be.
constexpr int k_max_view_size = 8192;
int view_size(int pixels) {
  return std::clamp(pixels, 1, k_max_view_size);
}
}  // namespace

CprintDlg::CprintDlg(logger::log_fn_t log, const data_t& data, const std::string* param)
    : m_log(std::move(log)), m_data(data), m_param(param) {}

int CprintDlg::DoModal() {
  params_t params;
  if (m_param == nullptr) {
    write_log(m_log, logger::error, "app input params is empty.");
  } else {
    params = parse_params(
        *m_param, [this](const std::string& what) { write_log(m_log, logger::error, "err:%s", what); });
  }
  const int width = view_size(params.w);
  const int height = view_size(params.h);

  // An off-screen window: the page is laid out and runs at w × h, but nothing appears on the
  // screen or in the taskbar.
  int result = 0;
  platform::window_id_t self = platform::no_window;
  platform::window_options_t options;
  options.kind = platform::window_kind_t::offscreen;
  options.rect = platform::rect_t{0, 0, width, height};
  options.title = params.title;
  options.skip_taskbar = true;
  self = platform::create_window(
      options, [&result](unsigned message, platform::wparam_t, platform::lparam_t) -> platform::result_t {
        if (message == k_wm_print_close) {
          result = 1;
          platform::quit();
        }
        return 0;
      });
  if (self == platform::no_window) {
    write_log(m_log, logger::error, "the receipt window cannot be made");
    return 0;
  }

  CUIHtmlCtrl control(m_log, m_data.content());
  if (control.create(self, width, height)) {
    control.navigate(params.url);
    control.show();
    control.set_notify_window(self);
    platform::show_window(self, platform::show_t::show_inactive);
    platform::run_main_loop();
  } else {
    write_log(m_log, logger::error, "the receipt page view cannot be made");
  }
  platform::destroy_window(self);
  return result;
}

}  // namespace tovik::print

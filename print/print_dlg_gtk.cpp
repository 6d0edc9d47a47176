#include <gtk/gtk.h>

#include <algorithm>

#include "print/data.h"
#include "print/html_ctrl.h"
#include "print/params.h"
#include "print/print_dlg.h"

namespace tovik::print {

namespace {
// The browser view's size is outside input; keep it within what a window can be.
constexpr int k_max_view_size = 8192;
int view_size(int pixels) {
  return std::clamp(pixels, 1, k_max_view_size);
}
}  // namespace

bool init_toolkit(int* argc, char*** argv) {
  return gtk_init_check(argc, argv) != FALSE;
}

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

  // An off-screen toplevel: the page is laid out and runs at w × h, but nothing appears on
  // the screen or in the taskbar.
  GtkWidget* window = gtk_offscreen_window_new();
  gtk_window_set_title(GTK_WINDOW(window), params.title.c_str());
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
  GtkWidget* fixed = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(window), fixed);

  int result = 0;
  const platform::window_id_t self = platform::register_window(
      [&result](unsigned message, platform::wparam_t, platform::lparam_t) -> platform::result_t {
        if (message == k_wm_print_close) {
          result = 1;
          gtk_main_quit();
        }
        return 0;
      },
      window);

  CUIHtmlCtrl control(m_log, m_data.content());
  control.create(fixed, view_size(params.w), view_size(params.h));
  control.navigate(params.url);
  control.show();
  control.set_notify_window(self);
  gtk_widget_show_all(window);

  gtk_main();

  platform::unregister_window(self);
  gtk_widget_destroy(window);
  return result;
}

}  // namespace tovik::print

// CprintDlg: the receipt dialog, the program's only window: an off-screen window of the window
// layer. It takes no room on the screen (the page is rendered off-screen, at the size the
// parameter string asks for) and has no taskbar entry; it ends when the page reports that it is
// done.
#pragma once

#include <string>

#include "framework/logger/write_log.h"

namespace tovik::print {

class data_t;

class CprintDlg {
 public:
  // `param`: the program's one argument, or null when it was started without one.
  CprintDlg(logger::log_fn_t log, const data_t& data, const std::string* param);

  // Shows the dialog and runs the program's loop until the page reports that it is done (1) or
  // the program is asked to quit (0).
  int DoModal();

 private:
  logger::log_fn_t m_log;
  const data_t& m_data;
  const std::string* m_param;
};

}  // namespace tovik::print

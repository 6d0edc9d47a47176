#include "print/print_app.h"

#include <google/protobuf/stubs/common.h>
#include <unistd.h>

#include "framework/util/util.h"
#include "platform/message_layer.h"
#include "platform/program_loop.h"
#include "platform/window.h"
#include "print/print_dlg.h"

namespace tovik::print {

CprintApp::CprintApp()
    : m_log(logger::make_log_function(m_logger)),  // reads the logger only when called
      m_logger(),
      m_scheduler(m_log) {
  m_data = std::make_unique<data_t>(m_log);
  m_log_file = std::make_unique<logger::sink::per_day_file_t>(&m_logger, &m_scheduler);
  m_log_file->start("web_print");
}

void CprintApp::run(int argc, char** argv) {
  ExitInstance(InitInstance(argc, argv));
}

int CprintApp::InitInstance(int argc, char** argv) {
  // What a callback of the toolkit throws is contained there and logged here.
  platform::set_exception_log(
      [this](const std::string& line) { write_log(m_log, logger::error, "%s", line); });
  // SIGTERM, SIGINT and SIGHUP end the loop, and the program exits in order.
  platform::catch_quit_signals([] { platform::quit(); });
  const std::string need = "the receipt page cannot be shown";
  const bool have_display = platform::require_display("print", need);
  m_scheduler.start();
  m_data->load();
  if (!have_display) {
    write_log(m_log, logger::error, "no display: %s", need);
    // Nothing was shown, so nothing was printed: the exit code says so.
    return 1;
  }
  std::string param;
  const bool have_param = argc >= 2;
  if (have_param) param = argv[1];
  CprintDlg dialog(m_log, *m_data, have_param ? &param : nullptr);
  // The dialog's result (ended by its page, closed, or not made) makes no difference.
  dialog.DoModal();
  return 0;
}

void CprintApp::ExitInstance(int code) {
  m_scheduler.stop();
  google::protobuf::ShutdownProtobufLibrary();
  // Ending our own process: no destructor runs after this point.
  if (code == 0) kill_process(static_cast<uint32_t>(::getpid()));
  ::_exit(code);
}

}  // namespace tovik::print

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
  InitInstance(argc, argv);
  ExitInstance();
}

void CprintApp::InitInstance(int argc, char** argv) {
  // What a callback of the toolkit throws is contained there and logged here.
  platform::set_exception_log(
      [this](const std::string& line) { write_log(m_log, logger::error, "%s", line); });
  // SIGTERM, SIGINT and SIGHUP end the loop, and the program exits in order.
  platform::catch_quit_signals([] { platform::quit(); });
  const bool have_display = platform::display_available();
  m_scheduler.start();
  m_data->load();
  if (!have_display) {
    write_log(m_log, logger::error, "no display: the receipt page cannot be shown");
    return;
  }
  std::string param;
  const bool have_param = argc >= 2;
  if (have_param) param = argv[1];
  CprintDlg dialog(m_log, *m_data, have_param ? &param : nullptr);
  dialog.DoModal();
}

void CprintApp::ExitInstance() {
  m_scheduler.stop();
  google::protobuf::ShutdownProtobufLibrary();
  // Ending our own process: the exit code is 0 and no destructor runs after this point.
  kill_process(static_cast<uint32_t>(::getpid()));
  ::_exit(0);
}

}  // namespace tovik::print

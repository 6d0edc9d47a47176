// CprintApp: the receipt program's application object. It owns the services that live for
// the whole run (log function, logger, scheduler, per-day log file, print data), starts them,
// runs the receipt dialog and ends the process: with exit code 0 after the dialog, with 1 when
// there is no display to show it on.
#pragma once

#include <memory>
#include <string>

#include "framework/logger/write_log.h"
#include "framework/task/scheduler.h"
#include "logsink/per_day_file.h"
#include "print/data.h"

namespace tovik::print {

class CprintApp {
 public:
  CprintApp();

  // InitInstance, then ExitInstance; ends the process and does not return.
  [[noreturn]] void run(int argc, char** argv);

  const logger::log_fn_t& log() const { return m_log; }
  const data_t& data() const { return *m_data; }

 private:
  // The process's exit code.
  int InitInstance(int argc, char** argv);
  [[noreturn]] void ExitInstance(int code);

  logger::log_fn_t m_log;
  std::unique_ptr<data_t> m_data;
  logger::logger m_logger;
  task::scheduler_t m_scheduler;
  std::unique_ptr<logger::sink::per_day_file_t> m_log_file;
};

}  // namespace tovik::print

// The per-day log file sink: writes a program's log lines into one file per local calendar
// day, "<program directory>/log/<name>-YYYYMMDD.log".
//
// Each line is appended with one write() to a file opened for appending, so lines of several
// threads and of several processes (two instances of one program share the day's file) never
// tear each other; nothing is buffered, so nothing is lost at exit. At local midnight a task
// on the program's scheduler opens the new day's file and only then lets the old one go;
// every line goes to exactly one of them.
//
//   logger::sink::per_day_file_t file_sink(&log, &scheduler);
//   file_sink.start("tallyra");
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "framework/logger/logger.h"
#include "framework/task/scheduler.h"

namespace logger::sink {

class per_day_file_t {
 public:
  using clock_fn_t = std::function<std::chrono::system_clock::time_point()>;

  // log and scheduler must outlive the sink. clock: the wall clock that decides the day
  // (the system clock when empty; tests give their own).
  per_day_file_t(::logger::logger* log, task::scheduler_t* scheduler, clock_fn_t clock = {});
  // Unregisters the sink from the logger first, so that no line is written through it later.
  ~per_day_file_t();
  per_day_file_t(const per_day_file_t&) = delete;
  per_day_file_t& operator=(const per_day_file_t&) = delete;

  // Opens today's file (creating the folders), registers the sink with the logger and
  // schedules the change of file at the next local midnight. Call once. False when the file
  // could not be opened: that is reported (on stderr and through the logger's other sinks),
  // lines are dropped meanwhile, and the sink tries again every minute.
  bool start(const std::string& name);

  // The path of the file that lines currently go to ("" before start or without a file).
  std::string current_path() const;

  struct impl;

 private:
  std::shared_ptr<impl> m_impl;
};

// The first local midnight after t (daylight-saving days are 23 or 25 hours long).
std::chrono::system_clock::time_point next_local_midnight(std::chrono::system_clock::time_point t);

}  // namespace logger::sink

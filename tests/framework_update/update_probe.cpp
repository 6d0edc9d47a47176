// Test helper, copied into a temporary program folder as "console":
//   console update <base> <list> [restart name...]
//       one update run; exits with 10 when it returned false. After a run that started the
//       executor it waits (at most 60 s) like a running program, to be ended by it.
//   console auto_update <pid>
//       the update executor of the console: ends the old console by its id and starts it
//       again, ends "glimmet" and "hubrello" of this folder.
//   console
//       an idle program: writes its id into "started.<id>" and waits (at most 60 s).
// Log texts go to "probe.log" in the folder ("<level number> <text>" a line), and through a
// logger with the per-day file sink into "log/console-YYYYMMDD.log", as in a program.
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <set>
#include <string>

#include "framework/update/auto_update.h"
#include "framework/util/util.h"
#include "logsink/per_day_file.h"

namespace {

logger::logger* day_logger = nullptr;

void log_line(logger::level_t level, const std::string& text) {
  static std::mutex m;
  std::lock_guard<std::mutex> lock(m);
  std::ofstream(get_module_dir() + "probe.log", std::ios::app)
      << static_cast<int>(level) << " " << text << "\n";
  if (day_logger) day_logger->write(level, text);
}

void idle() {
  for (int i = 0; i < 600; ++i) ::usleep(100000);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = get_module_dir();
  logger::logger log(false);
  task::scheduler_t scheduler([](logger::level_t, const std::string&) {});
  logger::sink::per_day_file_t day_file(&log, &scheduler);
  day_file.start("console");
  day_logger = &log;
  if (argc >= 4 && std::string(argv[1]) == "update") {
    std::set<std::string> restart(argv + 4, argv + argc);
    auto_update_t updater(log_line, restart);
    const bool result = updater.update(argv[2], argv[3]);
    if (!result) return 10;
    idle();
    return 11;
  }
  auto_update_t executor(log_line, {});
  std::vector<executor_entry_t> entries{
      {false, dir + "console", make_kill_action()},
      {false, "glimmet", [](unsigned int) { return kill_processes_by_name("glimmet") && false; }},
      {false, "hubrello", [](unsigned int) { return kill_processes_by_name("hubrello") && false; }},
  };
  if (executor.run_executor(argc, argv, entries)) return 0;
  std::ofstream(dir + "started." + std::to_string(::getpid())) << "started\n";
  idle();
  return 0;
}

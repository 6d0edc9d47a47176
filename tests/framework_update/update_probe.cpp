// Test helper, copied into a temporary program folder as "console":
//   console update <base> <list> [restart name...]
//       one update run; exits with 10 when it returned false. After a run that started the
//       executor it waits (at most 60 s) like a running program, to be ended by it.
//   console auto_update <pid>
//       the update executor of the console: ends the old console by its id and starts it
//       again, ends "glimmet" and "hubrello" of this folder.
//   console
//       an idle program: writes its id into "started.<id>" and waits (at most 60 s).
// Log lines go to "probe.log" in the folder.
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <set>
#include <string>

#include "framework/update/auto_update.h"
#include "framework/util/util.h"

namespace {

void log_line(logger::level_t level, const std::string& text) {
  static std::mutex m;
  std::lock_guard<std::mutex> lock(m);
  std::ofstream(get_module_dir() + "probe.log", std::ios::app)
      << static_cast<int>(level) << " " << text << "\n";
}

void idle() {
  for (int i = 0; i < 600; ++i) ::usleep(100000);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = get_module_dir();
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

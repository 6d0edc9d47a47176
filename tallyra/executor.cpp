#include "tallyra/executor.h"

#include <limits.h>
#include <unistd.h>

#include <string>

#include "framework/util/util.h"

namespace tovik::tallyra {

bool is_our_tallyra(unsigned int pid) {
  if (pid == 0 || pid > static_cast<unsigned int>(INT_MAX)) return false;
  const std::string dir = get_module_dir();
  if (dir.empty()) return false;
  const std::string exe = own_process_exe(pid);
  const std::string program = dir + program_name;
  // An update keeps the old file as "<name>.~tmp" while it still runs.
  return exe == program || exe == program + ".~tmp";
}

bool end_old_tallyra(unsigned int pid) {
  if (pid == static_cast<unsigned int>(::getpid()) || !is_our_tallyra(pid)) return false;
  // kill_process checks again, through a descriptor of the process itself, that it is ours.
  return kill_process(pid);
}

std::vector<executor_entry_t> executor_entries() {
  return {executor_entry_t{false, get_module_dir() + program_name, &end_old_tallyra}};
}

bool run_update_executor(const logger::log_fn_t& log, int argc, const char* const* argv) {
  auto_update_t executor(log, {});
  return executor.run_executor(argc, argv, executor_entries());
}

}  // namespace tovik::tallyra

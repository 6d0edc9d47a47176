// tallyra's update executor ("tallyra auto_update <pid>"): ends the old tallyra and starts
// the program again from its new file.
#pragma once

#include <vector>

#include "framework/logger/write_log.h"
#include "framework/update/auto_update.h"

namespace tovik::tallyra {

// The program's file name in the program directory.
constexpr const char* program_name = "tallyra";

// Whether the process runs tallyra from our program directory as our user (also when its
// file has been replaced or moved to its backup name meanwhile).
bool is_our_tallyra(unsigned int pid);

// The executor's action: ends the old process only when it is a tallyra of ours (never this
// process) and answers whether it was ended, so that only then tallyra is started again.
bool end_old_tallyra(unsigned int pid);

// The executor's one entry: tallyra of the program directory with the action above.
std::vector<executor_entry_t> executor_entries();

// Runs the executor when the arguments are "auto_update" and a process id: true when this
// process is the executor and is to end now.
bool run_update_executor(const logger::log_fn_t& log, int argc, const char* const* argv);

}  // namespace tovik::tallyra

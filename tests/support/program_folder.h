// A test binary whose code under test resolves its files against the program directory (the
// folder of the running executable) runs from a program folder of its own: the binary is linked
// (or copied) into a fresh folder beside it and run from there, with the folder named in
// `folder_variable` and the per-user configuration ($XDG_CONFIG_HOME) inside it; the folder is
// removed afterwards.
#pragma once

#include <filesystem>
#include <functional>

namespace tovik::test {

// Whether this process runs from its own program folder already (the variable is set).
bool in_program_folder(const char* folder_variable);

// Runs argv again from a fresh program folder; `prepare` fills the folder first (false: the
// run fails). Returns the exit status for main (128 + the signal when the run was killed).
int run_in_program_folder(char** argv, const char* folder_variable,
                          const std::function<bool(const std::filesystem::path&)>& prepare = {});

}  // namespace tovik::test

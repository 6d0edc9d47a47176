/*
 * Runs the current binary a second time from a temporary sibling folder and passes its result on.
 * The parent links, prepares, forks, waits and cleans up; the environment variable it sets lets
 * the child learn, through in_program_folder, that it need not start another round.
 */
#include "tests/support/program_folder.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

namespace fs = std::filesystem;

namespace tovik::test {

bool in_program_folder(const char* folder_variable) {
  return std::getenv(folder_variable) != nullptr;
}

int run_in_program_folder(char** argv, const char* folder_variable,
                          const std::function<bool(const fs::path&)>& prepare) {
  const fs::path self = fs::read_symlink("/proc/self/exe");
  std::string pattern = (self.parent_path() / (self.filename().string() + ".run-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return 2;
  const fs::path folder = pattern;
  const fs::path copy = folder / self.filename();
  std::error_code ec;
  // A symbolic link would not do: /proc/self/exe would resolve back to the original folder. Where
  // a hard link fails, a copy takes its place.
  fs::create_hard_link(self, copy, ec);
  if (ec) fs::copy_file(self, copy, ec);
  if (ec || (prepare && !prepare(folder))) {
    fs::remove_all(folder, ec);
    return 2;
  }
  ::setenv(folder_variable, folder.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (folder / "xdg-config").c_str(), 1);

  const pid_t child = ::fork();
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::execv(copy.c_str(), argv);
    ::_exit(127);
  }
  int status = 0;
  if (child > 0) ::waitpid(child, &status, 0);
  fs::remove_all(folder, ec);
  if (child < 0) return 2;
  // A child ended by SIGKILL, signal 9, is reported as 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace tovik::test

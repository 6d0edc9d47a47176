// The console resolves config/, its programs and the browser layer's web-process extension
// against the program directory, the folder of the running executable. So that every test
// process has a program directory of its own, this main links the test binary into a fresh
// folder beside it, puts the extension folder there, runs the binary from there and removes
// the folder afterwards. The per-user key of the password protection goes into that folder too.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr char k_folder_variable[] = "TOVIK_CONSOLE_PAGES_FOLDER";

int run_in_own_folder(char** argv) {
  const fs::path self = fs::read_symlink("/proc/self/exe");
  std::string pattern = (self.parent_path() / (self.filename().string() + ".run-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return 2;
  const fs::path folder = pattern;
  const fs::path copy = folder / self.filename();
  std::error_code ec;
  fs::create_hard_link(self, copy, ec);
  if (ec) fs::copy_file(self, copy, ec);
  if (ec) return 2;
  fs::create_directory_symlink(TOVIK_TEST_EXTENSION_DIR, folder / "web-extensions", ec);
  if (ec) return 2;
  ::setenv(k_folder_variable, folder.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (folder / "xdg-config").c_str(), 1);
  // Lighter and faster under a virtual display.
  ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);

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
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv(k_folder_variable) == nullptr) return run_in_own_folder(argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

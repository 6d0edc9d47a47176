// The console resolves config/, its programs and the browser layer's web-process extension
// against the program directory, the folder of the running executable. So that every test
// process has a program directory of its own, this main links the test binary into a fresh
// folder beside it, puts the extension folder there, runs the binary from there and removes
// the folder afterwards. The per-user key of the password protection goes into that folder too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/program_folder.h"

int main(int argc, char** argv) {
  constexpr char folder_variable[] = "TOVIK_CONSOLE_PAGES_FOLDER";
  if (!tovik::test::in_program_folder(folder_variable)) {
    // Lighter and faster under a virtual display.
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    return tovik::test::run_in_program_folder(argv, folder_variable, [](const std::filesystem::path& folder) {
      std::error_code ec;
      std::filesystem::create_directory_symlink(TOVIK_TEST_EXTENSION_DIR, folder / "web-extensions", ec);
      return !ec;
    });
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

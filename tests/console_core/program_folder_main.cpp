// The console's services resolve config/ against the program directory, the folder of the
// running executable. So that every test process has a program directory of its own, this main
// links the test binary into a fresh folder beside it (or copies it there), runs it from there
// and removes the folder afterwards. The per-user key of the password protection goes into
// that folder too ($XDG_CONFIG_HOME), never into the real user's configuration.
//
// Started as "<binary> auto_update <pid>" (the update executor the console starts after an
// applied update), the binary only leaves a marker file "executor.<pid>" and exits.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "console_test.h"
#include "tests/support/program_folder.h"

int main(int argc, char** argv) {
  constexpr char folder_variable[] = "TOVIK_CONSOLE_TEST_FOLDER";
  if (!tovik::test::in_program_folder(folder_variable))
    return tovik::test::run_in_program_folder(argv, folder_variable);
  if (argc == 3 && std::string(argv[1]) == "auto_update") {
    std::ofstream(console_test::program_dir() + "executor." + argv[2]) << "started\n";
    return 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

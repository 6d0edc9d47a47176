// Autostart entries: the Exec quoting (read back by our reader and, independently, by GLib,
// which starts the entry's program), and writing, reading and removing entries.
#include "platform/autostart.h"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "support.h"

namespace fs = std::filesystem;
namespace as = tovik::platform::autostart;
using process_test::scoped_env_t;
using process_test::temp_dir_t;

namespace {

// Program folders that take every rule of the quoting.
const std::vector<std::string> awkward_folders = {
    "plain",
    "with space",
    "quote\"d and 'single'",
    "percent %f %% %",
    "dollar $HOME and `tick` and $(touch pwned)",
    "back\\slash \\\\ end\\",
    "semi;colon&amp|pipe<in>out#hash*star?q~tilde=eq",
    "中文 程序",
    "tab\there",
    "new\nline",
};

struct Autostart : ::testing::Test {
  temp_dir_t home;
  scoped_env_t config{"XDG_CONFIG_HOME", (home.path() + "/config").c_str()};
};

TEST_F(Autostart, EveryProgramPathComesBackFromTheEntry) {
  for (const auto& folder : awkward_folders) {
    SCOPED_TRACE(folder);
    const std::string program = home.path() + "/" + folder + "/console";
    ASSERT_EQ(as::set("btovikconsole", program), as::set_result_t::done);
    EXPECT_EQ(as::program("btovikconsole"), program);
    EXPECT_TRUE(as::is_set("btovikconsole", program));
    EXPECT_FALSE(as::is_set("btovikconsole", program + "x"));
  }
  // Nothing but the entry is left in the folder (no temporary files).
  std::vector<std::string> files;
  for (auto& e : fs::directory_iterator(home.path() + "/config/autostart"))
    files.push_back(e.path().filename());
  EXPECT_EQ(files, std::vector<std::string>{"btovikconsole.desktop"});
}

// GLib reads the entry on its own and starts the program: the program at the awkward path (a
// script) records the path it was started under. (GLib checks that the program exists before
// it turns "%%" into "%", so it does not load an entry whose program path holds a '%'.)
TEST_F(Autostart, TheDesktopReadsTheEntryAsTheProgramPath) {
  for (const auto& folder : awkward_folders) {
    SCOPED_TRACE(folder);
    if (folder.find('%') != std::string::npos) continue;
    const std::string dir = home.path() + "/" + folder;
    fs::create_directories(dir);
    const std::string program = dir + "/console";
    const std::string marker = home.path() + "/started";
    fs::remove(marker);
    std::ofstream(program) << "#!/bin/sh\nprintf '%s' \"$0\" > '" << marker << "'\n";
    fs::permissions(program, fs::perms::owner_all);
    ASSERT_EQ(as::set("btovikconsole", program), as::set_result_t::done);

    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(as::entry_path("btovikconsole").c_str());
    ASSERT_NE(info, nullptr);
    GError* error = nullptr;
    gboolean launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
    EXPECT_TRUE(launched) << (error ? error->message : "");
    if (error) g_error_free(error);
    g_object_unref(info);
    std::string started;
    for (int i = 0; i < 2000 && started.empty(); ++i) {  // at most 10 s
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::ifstream in(marker);
      std::getline(in, started, '\0');
    }
    EXPECT_EQ(started, program);
    EXPECT_FALSE(fs::exists(home.path() + "/" + awkward_folders[4] + "/pwned"));
  }
}

TEST_F(Autostart, EntriesAreReplacedReadAndRemoved) {
  EXPECT_EQ(as::program("btovikconsole"), std::nullopt);
  EXPECT_EQ(as::set("btovikconsole", "/opt/a/console"), as::set_result_t::done);
  EXPECT_EQ(as::set("btovikconsole", "/opt/b/console"), as::set_result_t::done);
  EXPECT_EQ(as::program("btovikconsole"), "/opt/b/console");
  EXPECT_EQ(as::entry_path("btovikconsole"), home.path() + "/config/autostart/btovikconsole.desktop");

  // An entry the user switched off does not count as set.
  std::ofstream(as::entry_path("btovikconsole"), std::ios::app) << "Hidden=true\n";
  EXPECT_FALSE(as::is_set("btovikconsole", "/opt/b/console"));

  EXPECT_TRUE(as::remove("btovikconsole"));
  EXPECT_FALSE(fs::exists(as::entry_path("btovikconsole")));
  EXPECT_TRUE(as::remove("btovikconsole")) << "removing what is not there is no failure";

  // Paths an entry cannot carry, and names that are no plain file names, are refused.
  std::string error;
  for (const std::string& bad :
       std::vector<std::string>{"relative/console", "/opt/\x01/console", "/opt/\xff"}) {
    EXPECT_EQ(as::set("btovikconsole", bad, &error), as::set_result_t::write_failed);
    EXPECT_NE(error, "");
  }
  EXPECT_EQ(as::set("../escape", "/opt/a/console"), as::set_result_t::no_folder);
  EXPECT_EQ(as::entry_path("../escape"), "");
  EXPECT_FALSE(fs::exists(home.path() + "/config/escape.desktop"));
}

TEST_F(Autostart, TheFolderFollowsTheUsersSettings) {
  {
    scoped_env_t no_config("XDG_CONFIG_HOME", nullptr);
    scoped_env_t home_env("HOME", home.path().c_str());
    EXPECT_EQ(as::entry_path("x"), home.path() + "/.config/autostart/x.desktop");
    EXPECT_EQ(as::set("x", "/opt/console"), as::set_result_t::done);
    EXPECT_TRUE(as::is_set("x", "/opt/console"));
  }
  {
    scoped_env_t relative("XDG_CONFIG_HOME", "relative/config");  // not a valid setting: ignored
    scoped_env_t home_env("HOME", home.path().c_str());
    EXPECT_EQ(as::entry_path("x"), home.path() + "/.config/autostart/x.desktop");
  }
  // An autostart "folder" that is a file.
  fs::create_directories(home.path() + "/config");
  std::ofstream(home.path() + "/config/autostart") << "";
  std::string error;
  EXPECT_EQ(as::set("x", "/opt/console", &error), as::set_result_t::no_folder);
  EXPECT_NE(error, "");
}

TEST(AutostartExec, MalformedValuesGiveNoProgram) {
  for (const char* value : {"", "   ", "\"/opt/unclosed", "\"/opt/a\"tail", "%f", "/opt/a%u"}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(as::exec_program(value), std::nullopt);
  }
  EXPECT_EQ(as::exec_program("/opt/plain --arg"), "/opt/plain");
  EXPECT_EQ(as::exec_program("\"/opt/a b\" %U"), "/opt/a b");
}

}  // namespace

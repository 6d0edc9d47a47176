/*
 * Checks how INI profiles are read and written, first through files on disk and then on text held
 * in memory. The profile functions resolve names against the program directory, so the fixture
 * builds a scratch folder there. Tests pass a name relative to that directory into the functions,
 * then inspect the same file through its full path. Files are compared as whole byte strings, so a
 * changed line end or a lost comment fails a test just as a wrong value does.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "framework/util/ini.h"
#include "framework/util/util.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened yields an empty string, so a comparison with expected text fails
// without an exception.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The parent folder must already exist: a failed open is not reported here. The stream closes on
// return, so the text is on disk before the next call reads it.
void spit(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// A folder under the program directory, since profile names are taken relative to it.
class ini_test : public ::testing::Test {
 protected:
  // The process id keeps parallel runs apart. Removing the folder first clears what an aborted run
  // with the same id may have left.
  void SetUp() override {
    rel_ = "util_test_" + std::to_string(::getpid());
    dir_ = fs::path(get_module_dir()) / rel_;
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Prefix for names handed to the profile functions; dir_ is the same folder as a full path, for
  // direct file access.
  std::string rel_;
  fs::path dir_;
};

TEST(program_dir, is_the_folder_of_the_running_executable) {
  std::string dir = get_module_dir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  // canonical drops the trailing slash that the line above requires, so both sides compare equal.
  EXPECT_EQ(fs::canonical(dir), fs::canonical("/proc/self/exe").parent_path());
  EXPECT_EQ(get_module_path(), fs::read_symlink("/proc/self/exe").string());
}

// Drives, leading slashes and a host name are stripped, and what remains is joined to the program
// directory. For \\host\share\x.ini the host goes and share/x.ini stays; //host alone leaves just
// the directory.
TEST(program_dir, profile_names_never_leave_as_absolute_paths) {
  const std::string dir = get_module_dir();
  struct {
    const char* name;
    const char* rel;
  } cases[] = {
      {"config/config.ini", "config/config.ini"},
      {"config\\config.ini", "config/config.ini"},
      {"/etc/x.ini", "etc/x.ini"},
      {"C:\\x.ini", "x.ini"},
      {"c:x.ini", "x.ini"},
      {"\\\\host\\share\\x.ini", "share/x.ini"},
      {"//host", ""},
      {"///x.ini", "x.ini"},
  };
  for (const auto& c : cases) EXPECT_EQ(program_file_path(c.name), dir + c.rel) << c.name;
}

TEST_F(ini_test, reads_the_profile_rules_from_a_hand_made_file) {
  // Copied because a full path to the fixture would itself be taken relative to the program
  // directory.
  fs::copy_file(fs::path(UTIL_FIXTURES) / "profile.ini", dir_ / "profile.ini");
  const std::string file = rel_ + "/profile.ini";
  struct {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"config", "serverip", "192.168.1.10"},  // names without case, blanks trimmed
      {"CONFIG", "SERVERIP", "192.168.1.10"},  // the first of two equal keys
      {"config", "update", "1"},               // a commented line is no key
      {"config", "empty", ""},                 // present but empty: not the default
      {"config", "quoted", "  spaced  "},
      {"config", "single", "x"},
      {"config", "halfquote", "\"abc"},
      {"config", "noequals", "default"},
      {"config", "missing", "default"},
      {"nosuch", "serverip", "default"},
      {"app", "single", "true"},  // "[ app ]"
      {"log", "update", "default"},
      {"Log", "Level", "1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_ini_value(file, c.section, c.key, "default"), c.expected) << c.section << "/" << c.key;
  }
  // The same relative name behind a drive or a root reads the same file.
  EXPECT_EQ(read_ini_value("C:\\" + rel_ + "\\profile.ini", "config", "update", "d"), "1");
  EXPECT_EQ(read_ini_value("/" + file, "config", "update", "d"), "1");
  EXPECT_EQ(read_ini_value(rel_ + "/absent.ini", "config", "update", "d"), "d");
}

// The limit counts characters, not bytes: 300 characters of 3 bytes make 900 bytes, of which 765
// remain.
TEST_F(ini_test, values_are_cut_at_255_characters) {
  std::string ascii(300, 'a');
  std::string wide;
  for (int i = 0; i < 300; ++i) wide += "\xE4\xB8\xAD";  // one CJK character, 3 bytes
  spit(dir_ / "long.ini", "[s]\na=" + ascii + "\nw=" + wide + "\n");
  const std::string file = rel_ + "/long.ini";
  EXPECT_EQ(read_ini_value(file, "s", "a", ""), std::string(255, 'a'));
  EXPECT_EQ(read_ini_value(file, "s", "w", ""), wide.substr(0, 255 * 3));
  // Key x is absent, so this shows that the default is cut as well.
  EXPECT_EQ(read_ini_value(file, "s", "x", ascii), std::string(255, 'a'));
}

TEST_F(ini_test, writes_keep_the_rest_of_the_file_and_its_mode) {
  const std::string file = rel_ + "/config.ini";
  spit(dir_ / "config.ini",
       "; keep me\r\n[Config]\r\nServerIP=1.1.1.1\r\nupdate=0\r\n\r\n[log]\r\nlevel=0\r\n");
  ::chmod((dir_ / "config.ini").c_str(), 0640);

  // A replaced line takes the caller's spelling of the key and keeps its position.
  ASSERT_TRUE(write_ini_value(file, "config", "serverip", "10.0.0.2"));
  // The section matches without case and keeps its header; the new key goes before the blank line
  // that ends the section.
  ASSERT_TRUE(write_ini_value(file, "CONFIG", "dorvel", "1"));
  ASSERT_TRUE(write_ini_value(file, "web", "debug", "true"));
  EXPECT_EQ(slurp(dir_ / "config.ini"),
            "; keep me\r\n[Config]\r\nserverip=10.0.0.2\r\nupdate=0\r\ndorvel=1\r\n\r\n[log]\r\nlevel=0\r\n"
            "[web]\r\ndebug=true\r\n");
  // The same bits as the 0640 set above, so a write must not reset the mode.
  EXPECT_EQ(fs::status(dir_ / "config.ini").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(read_ini_value(file, "Config", "ServerIP", ""), "10.0.0.2");

  // A new file is created in an existing folder, never in a missing one.
  ASSERT_TRUE(write_ini_value(rel_ + "/new.ini", "config", "update", "1"));
  EXPECT_EQ(slurp(dir_ / "new.ini"), "[config]\r\nupdate=1\r\n");
  EXPECT_FALSE(write_ini_value(rel_ + "/missing/new.ini", "config", "update", "1"));

  // No temporary file stays behind.
  int files = 0;
  // The two expected files are config.ini and new.ini.
  for (const auto& e : fs::directory_iterator(dir_)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 2);
}

TEST_F(ini_test, refuses_names_and_values_that_would_add_lines) {
  const std::string file = rel_ + "/config.ini";
  const std::string before = "[config]\nserverip=1.1.1.1\n";
  spit(dir_ / "config.ini", before);
  struct {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"config", "serverip", "1.1.1.1\n[log]\nlevel=1"},
      {"config", "serverip", "x\ry"},
      {"config", "server=ip", "x"},
      {"con]fig", "serverip", "x"},
      {"config\n", "serverip", "x"},
      {"", "serverip", "x"},
      {"config", "", "x"},
      {"config", ";serverip", "x"},
  };
  for (const auto& c : cases) EXPECT_FALSE(write_ini_value(file, c.section, c.key, c.value)) << c.value;
  // Compared after all the refused calls, so none may have written even part of its change.
  EXPECT_EQ(slurp(dir_ / "config.ini"), before);
}

TEST(ini_text, set_value_keeps_line_ends_and_handles_a_last_line_without_break) {
  EXPECT_EQ(ini::set_value("[a]\nx=1", "a", "y", "2"), "[a]\nx=1\ny=2\n");
  EXPECT_EQ(ini::set_value("[a]\nx=1", "b", "y", "2"), "[a]\nx=1\n[b]\ny=2\n");
  // The byte order mark must neither hide the first section nor get lost in the rewrite.
  EXPECT_EQ(ini::set_value("\xEF\xBB\xBF[a]\r\nx=1\r\n", "A", "X", "3"), "\xEF\xBB\xBF[a]\r\nX=3\r\n");
  EXPECT_EQ(ini::find_value("\xEF\xBB\xBF[a]\r\nx=1\r\n", "a", "x"), "1");
  // A last line ending in a lone CR still gets its own line break.
  EXPECT_EQ(ini::find_value(ini::set_value("[a]\rs\r", "a", "y", "2"), "a", "y"), "2");
}

}  // namespace

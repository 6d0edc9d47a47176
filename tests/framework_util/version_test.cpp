/*
 * Checks that version stamps are read back from files and that UTF-8 text turns into GBK. The
 * stamp tests go from the running program to paths without a stamp, then to a copy of /bin/true
 * given a hand-built note. Those that write files share a directory name within a process, so they
 * must run one after another.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "framework/util/util.h"

namespace fs = std::filesystem;

namespace {

TEST(file_version, reads_the_stamp_of_our_executables) {
  EXPECT_EQ(get_app_version(), UTIL_PROJECT_VERSION);
  const std::string info = version_info_text();
  EXPECT_EQ(info.rfind("system version: ", 0), 0u) << info;
  EXPECT_NE(info.find(" application version: " UTIL_PROJECT_VERSION), std::string::npos) << info;
}

TEST(file_version, is_zero_without_a_stamp) {
  const fs::path dir = fs::temp_directory_path() / ("version_test_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "text.txt") << "1, 2, 3, 4\n";
  // Plain text, a missing file, an executable without a stamp and a directory: each gives zeros,
  // not an error.
  for (const std::string& path :
       {(dir / "text.txt").string(), (dir / "missing").string(), std::string("/bin/true"), dir.string()}) {
    EXPECT_EQ(get_file_version(path), "0.0.0.0") << path;
  }
  fs::remove_all(dir);
}

TEST(file_version, turns_commas_into_dots_and_drops_blanks) {
  const fs::path dir = fs::temp_directory_path() / ("version_test_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // A note as the build writes it, added to a copy of a foreign executable.
  std::string note;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) note += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  const std::string text = "2, 1, 0, 0";
  u32(6);
  // This size counts the closing zero but not the padding: 10 characters give 11.
  u32(static_cast<uint32_t>(text.size() + 1));
  u32(1);
  note += std::string("Tovik\0\0\0", 8);
  note += text;
  // Here 10 % 4 is 2, so two zeros follow: the closing one and one that pads to 12. A length
  // divisible by 4 gets four, so the closing zero is never left out.
  note.append(4 - text.size() % 4, '\0');
  std::ofstream(dir / "note.bin", std::ios::binary) << note;
  const std::string cmd = std::string("'") + UTIL_OBJCOPY + "' --add-section .note.tovik.version='" +
                          (dir / "note.bin").string() + "' /bin/true '" + (dir / "stamped").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  EXPECT_EQ(get_file_version((dir / "stamped").string()), "2.1.0.0");
  fs::remove_all(dir);
}

TEST(text, to_gbk_converts_utf8_text) {
  EXPECT_EQ(to_gbk_text("abc"), "abc");
  EXPECT_EQ(to_gbk_text("\xE4\xB8\xAD\xE6\x96\x87"), "\xD6\xD0\xCE\xC4");  // U+4E2D U+6587
}

}  // namespace

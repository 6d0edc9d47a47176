// Whole-file reads of real files, and of things at a path that are no regular files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "framework/util/file_io.h"

namespace fs = std::filesystem;

namespace {

TEST(FileIoTest, ReadsRegularFilesWithinTheLimitOnly) {
  char dir_template[] = "/tmp/util-file-io-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir_template));
  const fs::path dir = dir_template;
  std::ofstream(dir / "text", std::ios::binary) << std::string("a\0b", 3);
  std::ofstream(dir / "empty").close();
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink(dir / "text", dir / "link");

  struct {
    fs::path path;
    size_t limit;
    bool read;
    std::string content;
    bool missing;
  } cases[] = {
      {dir / "text", SIZE_MAX, true, std::string("a\0b", 3), false},
      {dir / "text", 3, true, std::string("a\0b", 3), false},
      {dir / "text", 2, false, "", false},
      {dir / "link", SIZE_MAX, true, std::string("a\0b", 3), false},
      {dir / "empty", 0, true, "", false},
      {dir / "missing", SIZE_MAX, false, "", true},
      {dir, SIZE_MAX, false, "", false},
      {dir / "fifo", SIZE_MAX, false, "", false},  // no writer: an open that waited would hang
      {"/dev/zero", SIZE_MAX, false, "", false},   // a read that went on would never end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string() + " limit " + std::to_string(c.limit));
    std::string out = "old";
    bool missing = !c.missing;
    EXPECT_EQ(read_whole_file(c.path.string(), out, &missing, c.limit), c.read);
    EXPECT_EQ(missing, c.missing);
    if (c.read) {
      EXPECT_EQ(out, c.content);
    }
  }
  fs::remove_all(dir);
}

}  // namespace

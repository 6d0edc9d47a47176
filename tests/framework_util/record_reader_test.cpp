// Length-prefixed records read from real files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "framework/util/record_reader.h"

namespace fs = std::filesystem;

namespace {

class RecordReader : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side apart, and the test name does the
    // same for tests within one process.
    m_dir = fs::temp_directory_path() / ("records-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // Every call rewrites the same content.dat, so be done with one reader before making the next
  // file. The temporary stream closes at the end of its statement, so the bytes are written out
  // before the path is returned.
  std::string file_with(const std::string& bytes) {
    const fs::path path = m_dir / "content.dat";
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  fs::path m_dir;
};

// Lowest byte first: le32(10) gives 0A 00 00 00. The braces build the string from four characters,
// so zero bytes stay in it.
std::string le32(uint32_t n) {
  return std::string{static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                     static_cast<char>(n >> 24)};
}

}  // namespace

TEST_F(RecordReader, ReadsOneRecordPerCall) {
  const struct {
    const char* what;
    std::string bytes;
    bool ok;
    std::string content;
  } cases[] = {
      {"record then trailing bytes", le32(4) + "abcd" + "zz", true, "abcd"},
      {"empty record", le32(0), true, ""},
      {"empty file", "", false, ""},
      {"prefix cut short", std::string("\x04\x00", 2), false, ""},
      {"body shorter than its prefix", le32(10) + "abc", true, "abc"},
      {"prefix of 4 GiB over 3 bytes", le32(0xFFFFFFFFu) + "xyz", true, "xyz"},
  };
  for (const auto& c : cases) {
    tovik::record_reader_t reader(file_with(c.bytes));
    // A reader that left this alone for an empty record would be caught, since the text must
    // become "".
    std::string out = "untouched";
    if (c.ok) {
      ASSERT_NO_THROW(reader.read_string(out)) << c.what;
      EXPECT_EQ(out, c.content) << c.what;
    } else {
      try {
        reader.read_string(out);
        ADD_FAILURE() << c.what << ": no error";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "file not good") << c.what;
      }
    }
  }
}

TEST_F(RecordReader, AdvancesPastEachRecordAndFailsAfterTheLast) {
  tovik::record_reader_t reader(file_with(le32(2) + "ab" + le32(3) + "cde"));
  std::string out;
  reader.read_string(out);
  EXPECT_EQ(out, "ab");
  // Four prefix bytes and two of body: the next prefix starts at 6.
  EXPECT_EQ(reader.offset(), 6u);
  reader.read_string(out);
  EXPECT_EQ(out, "cde");
  EXPECT_THROW(reader.read_string(out), std::runtime_error);

  // The prefix asks for 10 bytes and 3 are there: the first read takes those 3, the second finds
  // no prefix and throws.
  tovik::record_reader_t truncated(file_with(le32(10) + "abc"));
  truncated.read_string(out);
  EXPECT_THROW(truncated.read_string(out), std::runtime_error);
}

TEST_F(RecordReader, MissingFileIsCreatedEmpty) {
  const fs::path path = m_dir / "missing.dat";
  tovik::record_reader_t reader(path.string());
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(fs::file_size(path), 0u);
  std::string out;
  EXPECT_THROW(reader.read_string(out), std::runtime_error);
}

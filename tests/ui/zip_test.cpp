// The ZIP reader on archives written by Python's zipfile and the zip command, and on damaged
// copies of them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "ui/text_util.h"
#include "ui/zip_archive.h"

namespace {

std::vector<uint8_t> Fixture(const std::string& name) {
  auto bytes = UIReadWholeFile(std::string(UI_FIXTURE_DIR) + name);
  EXPECT_TRUE(bytes) << name;
  if (!bytes) return {};
  return std::vector<uint8_t>(bytes->begin(), bytes->end() - 1);
}

uint64_t FileTime(int64_t unix_seconds) {
  return static_cast<uint64_t>(unix_seconds + 11644473600LL) * 10000000ULL;
}

// Reads the entry whole with reads of `chunk` bytes; the last code is the one after the data.
int32_t ReadAll(ZipHandle* zip, int32_t index, std::string& out, uint32_t chunk = 4096) {
  std::vector<char> buf(chunk);
  for (int guard = 0; guard < 100000; ++guard) {
    uint32_t produced = 0;
    const int32_t rc = ZipArchive::ExtractEntry(zip, index, buf.data(), chunk, &produced);
    out.append(buf.data(), produced);
    if (rc != kZipMoreData) return rc;
  }
  return -1;
}

class ZipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // DOS times are local times: fix the zone so that they convert the same everywhere.
    setenv("TZ", "UTC", 1);
    tzset();
  }
  ZipHandle* Open(const std::string& name) {
    m_bytes = Fixture(name);
    return ZipArchive::OpenMemory(m_bytes.data(), m_bytes.size());
  }
  std::vector<uint8_t> m_bytes;
};

TEST_F(ZipTest, ReadsStoredAndDeflatedEntriesInPieces) {
  for (const char* archive : {"basic.zip", "prefixed.zip"}) {
    SCOPED_TRACE(archive);
    ZipHandle* zip = Open(archive);
    ASSERT_NE(zip, nullptr);
    EXPECT_EQ(ZipArchive::LastResult(), kZipOk);

    int32_t index = -1;
    ZipEntryInfo info;
    ASSERT_EQ(ZipArchive::FindEntry(zip, L"docs/stored.txt", &index, &info), kZipOk);
    std::string text;
    EXPECT_EQ(ReadAll(zip, index, text), kZipOk);
    std::string expected;
    for (int i = 0; i < 10; ++i) expected += "stored entry\n";
    EXPECT_EQ(text, expected);

    // The deflated entry spans several input chunks; an odd read size crosses them.
    ASSERT_EQ(ZipArchive::FindEntry(zip, L"data/random.bin", &index, &info), kZipOk);
    const auto payload = Fixture("random.bin");
    EXPECT_EQ(info.uncompressed_size, static_cast<int32_t>(payload.size()));
    std::string data;
    EXPECT_EQ(ReadAll(zip, index, data, 7777), kZipOk);
    EXPECT_EQ(data, std::string(payload.begin(), payload.end()));
    EXPECT_EQ(ZipArchive::Close(zip), kZipOk);
  }
}

TEST_F(ZipTest, SecondExtractContinuesWhereTheFirstStopped) {
  ZipHandle* zip = Open("basic.zip");
  ASSERT_NE(zip, nullptr);
  int32_t index = -1;
  ZipEntryInfo info;
  ASSERT_EQ(ZipArchive::FindEntry(zip, L"docs/stored.txt", &index, &info), kZipOk);
  char first[5];
  char second[200];
  uint32_t n = 0;
  EXPECT_EQ(ZipArchive::ExtractEntry(zip, index, first, sizeof first, &n), kZipMoreData);
  EXPECT_EQ(std::string(first, n), "store");
  EXPECT_EQ(ZipArchive::ExtractEntry(zip, index, second, sizeof second, &n), kZipMoreData);
  EXPECT_EQ(n, 130u - 5u);
  EXPECT_EQ(std::string(second, 8), "d entry\n");
  EXPECT_EQ(ZipArchive::ExtractEntry(zip, index, second, sizeof second, &n), kZipOk);
  EXPECT_EQ(n, 0u);
  ZipArchive::Close(zip);
}

TEST_F(ZipTest, FindsNamesIgnoringAsciiCaseOnly) {
  ZipHandle* zip = Open("basic.zip");
  ASSERT_NE(zip, nullptr);
  struct Case {
    const wchar_t* name;
    int32_t code;
  } cases[] = {
      {L"skin/upper.png", kZipOk},         // stored as Skin/Upper.PNG
      {L"SKIN/UPPER.PNG", kZipOk},         //
      {L"skin\\upper.png", kZipNotFound},  // a backslash is no folder separator here
      {L"skin/upper.pn", kZipNotFound},    // a prefix is not the name
      {L"skin/upper.png2", kZipNotFound},  //
      {L"", kZipNotFound},
  };
  for (const auto& c : cases) {
    int32_t index = 99;
    ZipEntryInfo info;
    EXPECT_EQ(ZipArchive::FindEntry(zip, c.name, &index, &info), c.code) << UIWideToUtf8(c.name);
    if (c.code == kZipOk) {
      EXPECT_EQ(info.name, L"Skin/Upper.PNG");
      EXPECT_EQ(info.index, index);
    } else {
      EXPECT_EQ(index, -1);
      EXPECT_EQ(info.index, -1);
    }
  }
  // A name longer than 255 characters is refused outright.
  int32_t index = 0;
  EXPECT_EQ(ZipArchive::FindEntry(zip, std::wstring(256, L'a'), &index, nullptr), kZipNotFound);
  // After a miss the reader still finds entries before and after the one found last.
  EXPECT_EQ(ZipArchive::FindEntry(zip, L"docs/stored.txt", &index, nullptr), kZipOk);
  EXPECT_EQ(index, 0);
  ZipArchive::Close(zip);
}

TEST_F(ZipTest, EntryRecordsCarryTimesAttributesAndCount) {
  ZipHandle* zip = Open("basic.zip");
  ASSERT_NE(zip, nullptr);
  ZipEntryInfo info;
  ASSERT_EQ(ZipArchive::GetEntry(zip, -1, &info), kZipOk);
  EXPECT_EQ(info.index, 10);
  EXPECT_TRUE(info.name.empty());

  // Only a last-write time in the extended timestamp: the other two keep the DOS time
  // (2020-05-06 07:08:10, taken as local time, here UTC).
  int32_t index = -1;
  ASSERT_EQ(ZipArchive::FindEntry(zip, L"times/ut.txt", &index, &info), kZipOk);
  const uint64_t dos = FileTime(1588748890);
  EXPECT_EQ(info.last_write_time, FileTime(1700000000));
  EXPECT_EQ(info.last_access_time, dos);
  EXPECT_EQ(info.creation_time, dos);
  EXPECT_EQ(info.attributes, 0x80u);  // owner-writable regular file

  ASSERT_EQ(ZipArchive::FindEntry(zip, L"folder/", &index, &info), kZipOk);
  EXPECT_EQ(info.attributes, 0x90u);  // directory

  // Going back to an earlier index restarts the walk.
  ASSERT_EQ(ZipArchive::GetEntry(zip, 1, &info), kZipOk);
  EXPECT_EQ(info.name, L"data/random.bin");
  EXPECT_EQ(ZipArchive::GetEntry(zip, 10, &info), kZipBadArgument);
  EXPECT_EQ(ZipArchive::GetEntry(zip, -2, &info), kZipBadArgument);
  ZipArchive::Close(zip);
}

TEST_F(ZipTest, ReadsTheZipCommandsTimestamps) {
  ZipHandle* zip = Open("zipcmd.zip");
  ASSERT_NE(zip, nullptr);
  int32_t index = -1;
  ZipEntryInfo info;
  ASSERT_EQ(ZipArchive::FindEntry(zip, L"stamped.txt", &index, &info), kZipOk);
  EXPECT_EQ(info.last_write_time, FileTime(1700000000));
  EXPECT_EQ(info.last_access_time, FileTime(1700000100));
  std::string text;
  EXPECT_EQ(ReadAll(zip, index, text), kZipOk);
  EXPECT_EQ(text.size(), 24u * 50u);
  ZipArchive::Close(zip);
}

TEST_F(ZipTest, RecognisesArchivesByTheirEndRecord) {
  struct Case {
    const char* fixture;
    bool opens;
  } cases[] = {
      {"comment_ok.zip", true},           // end record within the last 65535 bytes
      {"comment_too_long.zip", false},    // 65530 comment bytes push it out of reach
      {"empty_at_zero.zip", false},       // an end record at position 0 counts as none
      {"empty_prefixed.zip", true},       // no entries, one byte before
      {"directory_past_end.zip", false},  // directory offset beyond the end record
      {"truncated.zip", false},
  };
  for (const auto& c : cases) {
    ZipHandle* zip = Open(c.fixture);
    EXPECT_EQ(zip != nullptr, c.opens) << c.fixture;
    if (!zip) {
      EXPECT_NE(ZipArchive::LastResult(), kZipOk);
      continue;
    }
    int32_t index = -1;
    EXPECT_EQ(ZipArchive::FindEntry(zip, L"missing", &index, nullptr), kZipNotFound);
    ZipArchive::Close(zip);
  }
  const uint8_t tiny[4] = {'P', 'K', 5, 6};
  EXPECT_EQ(ZipArchive::OpenMemory(tiny, sizeof tiny), nullptr);
}

// Damaged archives: every case answers with a code, reads nothing outside the bytes and
// never hands out data that fails its checks.
TEST_F(ZipTest, DamagedArchivesGiveCodes) {
  struct Case {
    const char* fixture;
    int32_t find;     // FindEntry of the first entry
    int32_t extract;  // the code that ends a whole read of it (when found)
  } cases[] = {
      {"good_small.zip", kZipOk, kZipOk},
      {"crc_mismatch.zip", kZipOk, kZipDataError},
      {"deflate_garbage.zip", kZipOk, kZipDataError},
      {"huge_size.zip", kZipOk, kZipDataError},  // the data ends long before the stated size
      {"huge_size_unsigned.zip", kZipHeaderMismatch, 0},
      {"compressed_past_end.zip", kZipOk, kZipHeaderMismatch},
      {"local_offset_past_end.zip", kZipHeaderMismatch, 0},
      {"local_extra_past_end.zip", kZipBadExtraField, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    ZipHandle* zip = Open(c.fixture);
    ASSERT_NE(zip, nullptr);
    int32_t index = -1;
    ZipEntryInfo info;
    EXPECT_EQ(ZipArchive::FindEntry(zip, L"skin/pic.png", &index, &info), c.find);
    if (c.find == kZipOk) {
      std::string data;
      EXPECT_EQ(ReadAll(zip, index, data), c.extract);
    }
    // The directory stays usable for the other entry.
    std::string plain;
    ASSERT_EQ(ZipArchive::FindEntry(zip, L"plain.txt", &index, &info), kZipOk);
    EXPECT_EQ(ReadAll(zip, index, plain), kZipOk);
    EXPECT_EQ(plain.size(), 220u);
    ZipArchive::Close(zip);
  }
}

TEST_F(ZipTest, DamagedDirectoryEndsTheWalk) {
  // The second header's name runs past the directory: the first entry stays reachable.
  ZipHandle* zip = Open("name_past_directory.zip");
  ASSERT_NE(zip, nullptr);
  int32_t index = -1;
  ZipEntryInfo info;
  EXPECT_EQ(ZipArchive::FindEntry(zip, L"skin/pic.png", &index, &info), kZipOk);
  EXPECT_EQ(ZipArchive::FindEntry(zip, L"plain.txt", &index, &info), kZipNotFound);
  EXPECT_EQ(ZipArchive::GetEntry(zip, 1, &info), kZipHeaderMismatch);
  ZipArchive::Close(zip);

  // The end record claims 50 entries where there are 2: no index past them is reachable.
  zip = Open("count_too_big.zip");
  ASSERT_NE(zip, nullptr);
  EXPECT_EQ(ZipArchive::GetEntry(zip, 1, &info), kZipOk);
  EXPECT_EQ(ZipArchive::GetEntry(zip, 40, &info), kZipHeaderMismatch);
  std::string data;
  EXPECT_EQ(ReadAll(zip, 40, data), kZipHeaderMismatch);
  EXPECT_EQ(ZipArchive::FindEntry(zip, L"nothing", &index, &info), kZipNotFound);
  EXPECT_EQ(ZipArchive::FindEntry(zip, L"plain.txt", &index, &info), kZipOk);
  ZipArchive::Close(zip);

  // A timestamp block longer than its field: the times come from the DOS fields.
  zip = Open("extra_block_overrun.zip");
  ASSERT_NE(zip, nullptr);
  ASSERT_EQ(ZipArchive::FindEntry(zip, L"t.txt", &index, &info), kZipOk);
  EXPECT_EQ(info.last_write_time, FileTime(1588748890));
  ZipArchive::Close(zip);

  // A block stepping past its field ends the walk: what follows the field is entry data.
  zip = Open("extra_step_overrun.zip");
  ASSERT_NE(zip, nullptr);
  ASSERT_EQ(ZipArchive::FindEntry(zip, L"s.txt", &index, &info), kZipOk);
  EXPECT_EQ(info.last_write_time, FileTime(1588748890));
  ZipArchive::Close(zip);
}

TEST_F(ZipTest, HandleChecks) {
  char buf[4];
  EXPECT_EQ(ZipArchive::ExtractEntry(nullptr, 0, buf, 4), kZipBadArgument);
  EXPECT_EQ(ZipArchive::LastResult(), kZipBadArgument);
  EXPECT_EQ(ZipArchive::GetEntry(nullptr, 0, nullptr), kZipBadArgument);
  ZipHandle* zip = Open("good_small.zip");
  ASSERT_NE(zip, nullptr);
  EXPECT_EQ(ZipArchive::ExtractEntry(zip, 2, buf, 4), kZipBadArgument);
  EXPECT_EQ(ZipArchive::ExtractEntry(zip, -1, buf, 4), kZipBadArgument);
  EXPECT_EQ(ZipArchive::Close(zip), kZipOk);
}

}  // namespace

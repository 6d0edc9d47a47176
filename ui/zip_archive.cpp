/*
 * Reads entries out of a ZIP archive in memory: the end record near the tail locates the central
 * directory, a directory header locates the local header, and that locates the data. The handle
 * operations check the handle, pass the work to the Archive it owns and record their code in one
 * shared value. Archive keeps a walk position in the directory, one cached record and at most one
 * entry open for reading, so calls on the same handle affect each other. An entry is read by
 * repeated extract calls until one produces no bytes, and that last call gives the verdict on size
 * and CRC-32.
 */
#include "ui/zip_archive.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "ui/text_util.h"

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
// This size and the two below cover only the fixed part of each record; names, extra fields and
// comments follow it, with their lengths stored in the fixed part.
constexpr uint64_t kEndRecordSize = 22;
constexpr uint64_t kCentralHeaderSize = 46;
constexpr uint64_t kLocalHeaderSize = 30;
constexpr uint64_t kEndSearchLimit = 65535;
constexpr uint32_t kInputPiece = 16384;
constexpr uint16_t kFlagDataDescriptor = 0x8;
// Applied twice: to the name's bytes in the directory and, after conversion, to the wide
// characters in the record.
constexpr size_t kMaxEntryName = 259;
constexpr int32_t kHandleKindArchive = 1;

// One value serves all handles and threads, so an operation on another handle replaces it; the
// code returned by the call itself is not affected.
std::atomic<int32_t> g_last_result{0};

int32_t SetResult(int32_t code) {
  g_last_result = code;
  return code;
}

// Reading byte by byte works at unaligned positions and with either host byte order. The caller
// must have checked the range.
uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
// Each byte is widened before the shift; otherwise a top byte of 0x80 or more would be shifted
// into the sign bit of an int.
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// One central directory file header.
struct CentralHeader {
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t dos_time = 0;
  uint16_t dos_date = 0;
  uint32_t crc = 0;
  uint32_t compressed_size = 0;
  uint32_t uncompressed_size = 0;
  uint16_t name_length = 0;
  uint16_t extra_length = 0;
  uint16_t comment_length = 0;
  uint32_t external_attributes = 0;
  uint32_t local_offset = 0;
  uint64_t name_pos = 0;  // absolute position of the name bytes

  // The distance to the next directory header. A name of 8, an extra field of 24 and no comment
  // give 46 + 8 + 24 = 78 bytes.
  uint64_t TotalSize() const { return kCentralHeaderSize + name_length + extra_length + comment_length; }
};

// Reading state of one open entry. It holds its own copy of the positions, sizes and CRC, so the
// directory walk can move while the entry stays open.
struct EntryReader {
  // Must be zeroed before inflateInit2, which reads the allocator and input fields; null
  // allocators select zlib's defaults.
  z_stream stream{};
  // Set only once inflateInit2 has succeeded, so CloseEntry calls inflateEnd only on an
  // initialised stream.
  bool inflating = false;
  bool stream_ended = false;
  bool failed = false;
  uint16_t method = 0;
  uint64_t next_input = 0;  // absolute position of the next compressed bytes
  uint64_t compressed_left = 0;
  uint64_t uncompressed_left = 0;
  uint32_t crc = 0;
  uint32_t expected_crc = 0;
};

// FILETIME ticks for seconds since 1970-01-01 UTC.
uint64_t UnixToFileTime(int64_t seconds) {
  // Shifts the epoch from 1970 to 1601, then turns seconds into 100-nanosecond ticks: 0 becomes
  // 116444736000000000. Negative seconds, meaning times before 1970, work too.
  return static_cast<uint64_t>(seconds + 11644473600LL) * 10000000ULL;
}

// A DOS date and time taken as local time, as FILETIME ticks in UTC; 0 when invalid.
uint64_t DosToFileTime(uint16_t date, uint16_t time) {
  std::tm tm{};
  // The date packs years since 1980, month and day into 7, 4 and 5 bits: 0x5821 gives tm_year 80 +
  // 44 = 124, tm_mon 0 and tm_mday 1.
  tm.tm_year = 80 + (date >> 9);
  tm.tm_mon = ((date >> 5) & 0x0F) - 1;
  tm.tm_mday = date & 0x1F;
  tm.tm_hour = time >> 11;
  tm.tm_min = (time >> 5) & 0x3F;
  // Seconds are stored in steps of two; the stored values 30 and 31 become 60 and 62 and are
  // refused below.
  tm.tm_sec = (time & 0x1F) * 2;
  // Lets mktime decide whether daylight saving time applied at that moment.
  tm.tm_isdst = -1;
  // The day is not compared with the length of its month: mktime carries day 31 of a 30-day month
  // over to the next month.
  if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_hour > 23 || tm.tm_min > 59 ||
      tm.tm_sec > 59)
    return 0;
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return 0;
  return UnixToFileTime(t);
}

// Bit 0x1 is set in the result unless the input has 0x00800000 set and 0x1 clear. For example,
// 0x20 gives 0x80 + 0x20 + 0x1 = 0xA1, while 0x81A40000 gives just 0x80.
uint32_t AttributesFrom(uint32_t e) {
  uint32_t a = (e & 0x40000000u) || (e & 0x10u) ? 0x90u : 0x80u;
  if (e & 0x20u) a |= 0x20u;
  if (e & 0x2u) a |= 0x2u;
  if (!(e & 0x00800000u) || (e & 0x1u)) a |= 0x1u;
  if (e & 0x4u) a |= 0x4u;
  return a;
}

// Folds only a to z, so bytes of 0x80 and above, the parts of multi-byte UTF-8 characters, must
// match exactly.
bool AsciiCaseEqual(const uint8_t* a, size_t an, const std::string& b) {
  if (an != b.size()) return false;
  for (size_t i = 0; i < an; ++i) {
    uint8_t x = a[i];
    uint8_t y = static_cast<uint8_t>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<uint8_t>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<uint8_t>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// The walk position (m_current) and the entry open for reading (m_open) are independent. The
// cached record is set only while no entry is open, because Extract clears it before opening one.
class Archive {
 public:
  Archive(const uint8_t* bytes, uint64_t length) : m_data(bytes), m_size(length) {}
  ~Archive() { CloseEntry(); }

  int32_t Open();
  int32_t Find(const std::wstring& name, int32_t* index, ZipEntryInfo* info);
  int32_t Entry(int32_t index, ZipEntryInfo* info);
  int32_t Extract(int32_t index, uint8_t* buffer, uint32_t size, uint32_t* produced);
  int32_t CloseEntry();

 private:
  // Comparing pos first keeps m_size - pos from wrapping, and no sum is formed that could
  // overflow.
  bool InRange(uint64_t pos, uint64_t len) const { return pos <= m_size && len <= m_size - pos; }
  int32_t ReadCentral(uint64_t pos, CentralHeader& h) const;
  int32_t GoToFirst();
  int32_t GoToNext();
  int32_t GoToIndex(int32_t index);
  int32_t CheckLocal(const CentralHeader& h, uint64_t& extra_pos, uint64_t& extra_len,
                     uint64_t& data_pos) const;
  int32_t ReadRecord(ZipEntryInfo& info);
  int32_t OpenEntry(int32_t index);
  uint32_t ReadEntry(uint8_t* buffer, uint32_t size);

  const uint8_t* m_data;
  uint64_t m_size;
  uint32_t m_entry_count = 0;
  uint64_t m_directory_start = 0;  // absolute, the prefix included
  uint64_t m_directory_end = 0;
  // Number of bytes in front of the archive proper. Stored offsets do not count them, so this is
  // added to each one before use.
  uint64_t m_prefix = 0;
  // The current entry of the directory walk.
  int32_t m_current = -1;
  uint64_t m_current_pos = 0;
  // False when the directory is empty or its first header is damaged. While true, m_header and
  // m_current_pos belong to entry m_current.
  bool m_current_valid = false;
  CentralHeader m_header;
  // The entry open for reading.
  int32_t m_open = -1;
  std::unique_ptr<EntryReader> m_reader;
  // The record of the latest GetEntry.
  int32_t m_cached = -1;
  ZipEntryInfo m_cached_info;
};

int32_t Archive::Open() {
  if (m_size < kEndRecordSize) return kZipDirReadError;
  // The end record is searched backwards within the last 65535 bytes; one at position 0
  // means an archive without any entry data and counts as none.
  const uint64_t lowest = m_size > kEndSearchLimit ? m_size - kEndSearchLimit : 0;
  uint64_t end_pos = 0;
  bool found = false;
  // The first position tried is m_size - 4, the last with four readable bytes, and the last one
  // tried is lowest itself. With 100 bytes that is 96 down to 0. The signature nearest the end
  // wins.
  for (uint64_t pos = m_size - 4 + 1; pos-- > lowest;) {
    if (Le32(m_data + pos) == kEndSignature) {
      end_pos = pos;
      found = pos != 0;
      break;
    }
  }
  if (!found) return kZipDirReadError;
  // A signature in the last 21 bytes leaves no room for the whole record; the search does not go
  // on to an earlier one.
  if (!InRange(end_pos, kEndRecordSize)) return kZipDirBadArchive;
  const uint8_t* e = m_data + end_pos;
  const uint16_t disk = Le16(e + 4);
  const uint16_t directory_disk = Le16(e + 6);
  const uint16_t entries_here = Le16(e + 8);
  const uint16_t entries_total = Le16(e + 10);
  const uint64_t directory_size = Le32(e + 12);
  const uint64_t directory_offset = Le32(e + 16);
  if (disk != 0 || directory_disk != 0 || entries_here != entries_total) return kZipDirBadArchive;
  if (end_pos < directory_offset + directory_size) return kZipDirBadArchive;
  m_entry_count = entries_total;
  // The directory is taken to end exactly where the end record starts. With end_pos 1000, offset
  // 600 and size 300, the prefix is 100 and the directory spans 700 to 1000. The check above keeps
  // this subtraction from wrapping.
  m_prefix = end_pos - (directory_offset + directory_size);
  m_directory_start = directory_offset + m_prefix;
  m_directory_end = m_directory_start + directory_size;
  // The result is dropped on purpose: an empty directory or a damaged first header still opens,
  // with m_current_valid false, and later lookups find nothing.
  GoToFirst();
  return kZipOk;
}

// Fills h before the last length check, so h may hold the fields of a rejected header when this
// fails. Callers must go by the return code.
int32_t Archive::ReadCentral(uint64_t pos, CentralHeader& h) const {
  // A header must lie whole inside the central directory.
  if (pos < m_directory_start || pos > m_directory_end || m_directory_end - pos < kCentralHeaderSize)
    return kZipDirBadArchive;
  const uint8_t* p = m_data + pos;
  if (Le32(p) != kCentralSignature) return kZipDirBadArchive;
  h.flags = Le16(p + 8);
  h.method = Le16(p + 10);
  h.dos_time = Le16(p + 12);
  h.dos_date = Le16(p + 14);
  h.crc = Le32(p + 16);
  h.compressed_size = Le32(p + 20);
  h.uncompressed_size = Le32(p + 24);
  h.name_length = Le16(p + 28);
  h.extra_length = Le16(p + 30);
  h.comment_length = Le16(p + 32);
  h.external_attributes = Le32(p + 38);
  h.local_offset = Le32(p + 42);
  h.name_pos = pos + kCentralHeaderSize;
  if (h.TotalSize() > m_directory_end - pos) return kZipDirBadArchive;
  return kZipOk;
}

int32_t Archive::GoToFirst() {
  m_current = 0;
  m_current_pos = m_directory_start;
  if (m_entry_count == 0) {
    m_current_valid = false;
    return kZipDirEnd;
  }
  const int32_t rc = ReadCentral(m_current_pos, m_header);
  m_current_valid = rc == kZipOk;
  return rc;
}

int32_t Archive::GoToNext() {
  if (!m_current_valid) return kZipDirEnd;
  if (static_cast<uint32_t>(m_current) + 1 >= m_entry_count) return kZipDirEnd;
  const uint64_t next = m_current_pos + m_header.TotalSize();
  // Read into a local so that a rejected header cannot overwrite m_header, which must keep
  // matching m_current.
  CentralHeader h;
  const int32_t rc = ReadCentral(next, h);
  // A damaged header ends the walk: the walk never moves past it and stays on the last
  // good entry, so the entries before it remain reachable.
  if (rc != kZipOk) return rc;
  m_header = h;
  m_current_pos = next;
  ++m_current;
  return kZipOk;
}

// Headers vary in length, so an entry is reached only by stepping through those before it. From
// entry 3, index 5 takes two steps, while index 2 restarts at entry 0.
int32_t Archive::GoToIndex(int32_t index) {
  if (!m_current_valid || index < m_current) {
    const int32_t rc = GoToFirst();
    if (rc != kZipOk) return rc;
  }
  while (m_current < index) {
    const int32_t rc = GoToNext();
    if (rc != kZipOk) return rc;
  }
  return kZipOk;
}

// Matches the local header against the directory header and locates the data. Only stored and
// deflated entries pass, which ReadEntry relies on. The returned positions are not yet
// range-checked; both callers do that.
int32_t Archive::CheckLocal(const CentralHeader& h, uint64_t& extra_pos, uint64_t& extra_len,
                            uint64_t& data_pos) const {
  const uint64_t pos = uint64_t{h.local_offset} + m_prefix;
  if (!InRange(pos, kLocalHeaderSize)) return kZipDirBadArchive;
  const uint8_t* p = m_data + pos;
  if (Le32(p) != kLocalSignature) return kZipDirBadArchive;
  const uint16_t method = Le16(p + 8);
  if (method != h.method || (method != 0 && method != Z_DEFLATED)) return kZipDirBadArchive;
  // With the data descriptor flag the CRC and sizes come after the data, so the local fields are
  // not compared and the directory's values count.
  if (!(h.flags & kFlagDataDescriptor) &&
      (Le32(p + 14) != h.crc || Le32(p + 18) != h.compressed_size || Le32(p + 22) != h.uncompressed_size))
    return kZipDirBadArchive;
  if (Le16(p + 26) != h.name_length) return kZipDirBadArchive;
  extra_pos = pos + kLocalHeaderSize + h.name_length;
  extra_len = Le16(p + 28);
  data_pos = extra_pos + extra_len;
  return kZipOk;
}

// Builds the record of the walk's current entry and caches it. On failure neither info nor the
// cache changes.
int32_t Archive::ReadRecord(ZipEntryInfo& info) {
  const CentralHeader& h = m_header;
  if (h.name_length > kMaxEntryName) return kZipHeaderMismatch;
  // Sizes beyond the signed 32-bit record cannot be handled (and are no skin picture).
  if (h.compressed_size > INT32_MAX || h.uncompressed_size > INT32_MAX) return kZipHeaderMismatch;
  uint64_t extra_pos = 0;
  uint64_t extra_len = 0;
  uint64_t data_pos = 0;
  if (CheckLocal(h, extra_pos, extra_len, data_pos) != kZipOk) return kZipHeaderMismatch;
  if (!InRange(extra_pos, extra_len)) return kZipBadExtraField;

  ZipEntryInfo record;
  record.index = m_current;
  record.name = UIUtf8ToWide(std::string(reinterpret_cast<const char*>(m_data + h.name_pos), h.name_length));
  if (record.name.size() > kMaxEntryName) record.name.resize(kMaxEntryName);
  record.attributes = AttributesFrom(h.external_attributes);
  const uint64_t dos = DosToFileTime(h.dos_date, h.dos_time);
  record.last_access_time = record.creation_time = record.last_write_time = dos;

  // The extended timestamp block, when present, gives the times in UTC. Every block is
  // bounded by the field, and every time value by its block.
  const uint8_t* field = m_data + extra_pos;
  uint64_t at = 0;
  // A block needs a 4-byte header and at least one more byte. A large block_size can carry at past
  // the field, so at is compared first to keep the subtraction from wrapping.
  while (at <= extra_len && extra_len - at >= 5) {
    const uint16_t id = Le16(field + at);
    const uint64_t block_size = Le16(field + at + 2);
    if (id == 0x5455) {
      const uint64_t block_end = std::min(extra_len, at + 4 + block_size);
      const uint8_t flags = field[at + 4];
      uint64_t value = at + 5;
      // The order is that of the flag bits; a time is stored only if its bit is set. With flags 3
      // and block size 9 at position 0, the times sit at 5 and 9 and end exactly at block_end 13.
      // Times not given keep the DOS value.
      uint64_t* times[3] = {&record.last_write_time, &record.last_access_time, &record.creation_time};
      for (int bit = 0; bit < 3; ++bit) {
        if (!(flags & (1 << bit))) continue;
        if (value + 4 > block_end) break;
        *times[bit] = UnixToFileTime(static_cast<int32_t>(Le32(field + value)));
        value += 4;
      }
      break;
    }
    at += 4 + block_size;
  }
  record.compressed_size = static_cast<int32_t>(h.compressed_size);
  record.uncompressed_size = static_cast<int32_t>(h.uncompressed_size);
  info = record;
  m_cached = m_current;
  m_cached_info = record;
  return kZipOk;
}

// Asking for a record while an entry is being read closes that entry, so the next extract starts
// it from the beginning. Index -1 and a refused index leave it open.
int32_t Archive::Entry(int32_t index, ZipEntryInfo* info) {
  if (index < -1 || (index >= 0 && static_cast<uint32_t>(index) >= m_entry_count)) return kZipBadArgument;
  ZipEntryInfo record;
  if (index == -1) {
    record.index = static_cast<int32_t>(m_entry_count);
    if (info) *info = record;
    return kZipOk;
  }
  if (index == m_cached) {
    if (info) *info = m_cached_info;
    return kZipOk;
  }
  CloseEntry();
  if (GoToIndex(index) != kZipOk) return kZipHeaderMismatch;
  const int32_t rc = ReadRecord(record);
  if (rc == kZipOk && info) *info = record;
  return rc;
}

// The first of several equal names wins. A miss, which includes a walk cut short by a damaged
// header, leaves both the walk position and an open entry as they were; a match closes the open
// entry.
int32_t Archive::Find(const std::wstring& name, int32_t* index, ZipEntryInfo* info) {
  auto not_found = [&] {
    if (index) *index = -1;
    if (info) *info = ZipEntryInfo{};
    return kZipNotFound;
  };
  if (name.size() > 255) return not_found();
  const std::string wanted = UIWideToUtf8(name);
  if (wanted.size() > 258 || !m_current_valid) return not_found();

  // GoToFirst and GoToNext move the shared walk position, so it is saved here and put back on a
  // miss.
  const int32_t saved_index = m_current;
  const uint64_t saved_pos = m_current_pos;
  const CentralHeader saved_header = m_header;
  bool found = false;
  for (int32_t rc = GoToFirst(); rc == kZipOk; rc = GoToNext()) {
    if (AsciiCaseEqual(m_data + m_header.name_pos, m_header.name_length, wanted)) {
      found = true;
      break;
    }
  }
  if (!found) {
    m_current = saved_index;
    m_current_pos = saved_pos;
    m_header = saved_header;
    m_current_valid = true;
    return not_found();
  }
  CloseEntry();
  const int32_t at = m_current;
  m_cached = -1;  // read the record afresh from the entry just found
  ZipEntryInfo record;
  const int32_t rc = Entry(at, &record);
  if (rc != kZipOk) {
    if (index) *index = -1;
    if (info) *info = ZipEntryInfo{};
    return rc;
  }
  if (index) *index = at;
  if (info) *info = record;
  return kZipOk;
}

// Expects that no entry is open. m_reader and m_open are set only at the end, so a failure leaves
// no entry open.
int32_t Archive::OpenEntry(int32_t index) {
  if (GoToIndex(index) != kZipOk) return kZipHeaderMismatch;
  const CentralHeader& h = m_header;
  uint64_t extra_pos = 0;
  uint64_t extra_len = 0;
  uint64_t data_pos = 0;
  if (CheckLocal(h, extra_pos, extra_len, data_pos) != kZipOk) return kZipHeaderMismatch;
  if (!InRange(extra_pos, extra_len)) return kZipBadExtraField;
  // The compressed bytes must really be there.
  if (!InRange(data_pos, h.compressed_size)) return kZipHeaderMismatch;
  auto reader = std::make_unique<EntryReader>();
  reader->method = h.method;
  reader->next_input = data_pos;
  reader->compressed_left = h.compressed_size;
  reader->uncompressed_left = h.uncompressed_size;
  reader->expected_crc = h.crc;
  reader->crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
  if (h.method == Z_DEFLATED) {
    // Negative window bits select raw deflate data, as ZIP entries carry no zlib header or
    // trailer.
    if (inflateInit2(&reader->stream, -MAX_WBITS) != Z_OK) return kZipDataError;
    reader->inflating = true;
  }
  // Only the pointer moves; the z_stream keeps its address, which zlib's internal state refers
  // back to.
  m_reader = std::move(reader);
  m_open = index;
  return kZipOk;
}

// Fills the buffer as far as the entry allows and needs an open reader. Bytes decoded before a
// failure are still returned; the failed flag makes the next call produce nothing.
uint32_t Archive::ReadEntry(uint8_t* buffer, uint32_t size) {
  EntryReader& r = *m_reader;
  // Never goes past the stated uncompressed size, even if the compressed data would yield more.
  const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(size, r.uncompressed_left));
  uint32_t produced = 0;
  while (produced < want && !r.failed && !r.stream_ended) {
    if (r.method == 0) {
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(want - produced, r.compressed_left));
      if (n == 0) {
        r.failed = true;  // the stored data ends before the stated size
        break;
      }
      std::memcpy(buffer + produced, m_data + r.next_input, n);
      r.next_input += n;
      r.compressed_left -= n;
      produced += n;
      continue;
    }
    const uint32_t in = static_cast<uint32_t>(std::min<uint64_t>(kInputPiece, r.compressed_left));
    r.stream.next_in = const_cast<Bytef*>(m_data + r.next_input);
    r.stream.avail_in = in;
    r.stream.next_out = buffer + produced;
    r.stream.avail_out = want - produced;
    const int rc = inflate(&r.stream, Z_SYNC_FLUSH);
    // inflate may stop before using all its input because the buffer is full. Only the bytes used
    // are counted, and the rest is offered again next time.
    const uint32_t used = in - r.stream.avail_in;
    const uint32_t made = (want - produced) - r.stream.avail_out;
    r.next_input += used;
    r.compressed_left -= used;
    produced += made;
    if (rc == Z_STREAM_END) {
      r.stream_ended = true;
    } else if (rc != Z_OK) {
      r.failed = true;
    } else if (used == 0 && made == 0) {
      r.failed = true;  // no progress: the compressed data ran out
    }
  }
  // The CRC runs on across calls, so it covers the entire entry whatever the buffer size.
  r.crc = static_cast<uint32_t>(crc32(r.crc, buffer, produced));
  r.uncompressed_left -= produced;
  return produced;
}

// Reports a CRC mismatch only if every byte was read; an entry abandoned halfway closes with
// kZipOk. Calling it with nothing open does nothing.
int32_t Archive::CloseEntry() {
  if (!m_reader) return kZipOk;
  int32_t rc = kZipOk;
  if (m_reader->uncompressed_left == 0 && m_reader->crc != m_reader->expected_crc) rc = kZipDirCrcError;
  if (m_reader->inflating) inflateEnd(&m_reader->stream);
  m_reader.reset();
  m_open = -1;
  return rc;
}

// Continues the open entry if the index is the same, otherwise opens the new one. A 10000-byte
// entry read with a 4096-byte buffer gives 4096, 4096 and 1808 bytes with kZipMoreData, then 0
// bytes with kZipOk.
int32_t Archive::Extract(int32_t index, uint8_t* buffer, uint32_t size, uint32_t* produced) {
  if (produced) *produced = 0;
  // Comes before the argument checks, so even a refused index ends the entry that was open.
  if (index != m_open) CloseEntry();
  if (index < 0 || static_cast<uint32_t>(index) >= m_entry_count) return kZipBadArgument;
  if (!buffer && size > 0) return kZipBadArgument;
  if (m_open != index) {
    m_cached = -1;
    const int32_t rc = OpenEntry(index);
    if (rc != kZipOk) return rc;
  }
  const uint32_t n = ReadEntry(buffer, size);
  if (produced) *produced = n;
  // A call with size 0 produces nothing and so goes on to the closing step; before the end of the
  // data it gives kZipDataError.
  if (n > 0) return kZipMoreData;
  // Nothing more came: a clean end is all bytes read with the right CRC-32.
  const bool complete = m_reader->uncompressed_left == 0 && !m_reader->failed;
  // Destroys the reader, so complete has to be worked out first.
  const int32_t close_rc = CloseEntry();
  return complete && close_rc == kZipOk ? kZipOk : kZipDataError;
}

}  // namespace

// Created by OpenMemory and owned by the caller until Close deletes it together with its archive.
struct ZipHandle {
  int32_t kind = kHandleKindArchive;
  std::unique_ptr<Archive> archive;
};

ZipHandle* ZipArchive::OpenMemory(const uint8_t* bytes, size_t length) {
  if (!bytes) {
    SetResult(kZipDirBadParameter);
    return nullptr;
  }
  auto archive = std::make_unique<Archive>(bytes, length);
  const int32_t rc = archive->Open();
  SetResult(rc);
  if (rc != kZipOk) return nullptr;
  auto* handle = new ZipHandle;
  handle->archive = std::move(archive);
  return handle;
}

namespace {

// kZipOk is 0, so the callers' if statements are entered only for an error code.
int32_t CheckHandle(ZipHandle* handle) {
  if (!handle) return kZipBadArgument;
  if (handle->kind != kHandleKindArchive || !handle->archive) return kZipNotArchiveHandle;
  return kZipOk;
}

}  // namespace

int32_t ZipArchive::FindEntry(ZipHandle* handle, const std::wstring& name, int32_t* index,
                              ZipEntryInfo* info) {
  if (const int32_t rc = CheckHandle(handle)) return SetResult(rc);
  return SetResult(handle->archive->Find(name, index, info));
}

int32_t ZipArchive::GetEntry(ZipHandle* handle, int32_t index, ZipEntryInfo* info) {
  if (const int32_t rc = CheckHandle(handle)) return SetResult(rc);
  return SetResult(handle->archive->Entry(index, info));
}

int32_t ZipArchive::ExtractEntry(ZipHandle* handle, int32_t index, void* buffer, uint32_t size,
                                 uint32_t* produced) {
  // Cleared before the handle check, so the caller sees 0 bytes even when the handle is refused.
  if (produced) *produced = 0;
  if (const int32_t rc = CheckHandle(handle)) return SetResult(rc);
  return SetResult(handle->archive->Extract(index, static_cast<uint8_t*>(buffer), size, produced));
}

// The CRC result of an entry still open is dropped here; it reaches the caller only through the
// final ExtractEntry call. The handle must not be used afterwards.
int32_t ZipArchive::Close(ZipHandle* handle) {
  if (const int32_t rc = CheckHandle(handle)) return SetResult(rc);
  handle->archive->CloseEntry();
  delete handle;
  return SetResult(kZipOk);
}

int32_t ZipArchive::LastResult() {
  return g_last_result;
}

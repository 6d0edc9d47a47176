// A reader for ZIP archives held in memory: finds entries by name in the central directory
// and inflates them (stored and deflated entries). Every offset and length in the archive is
// checked against the real size of the bytes before it is used, and an entry whose CRC-32
// does not match its directory record is reported as unreadable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Result codes of the handle operations.
enum : int32_t {
  kZipOk = 0,
  kZipNotFound = 0x500,
  kZipMoreData = 0x600,        // the read produced data; the entry stays open for the next read
  kZipHeaderMismatch = 0x700,  // the local header disagrees with the directory, or a header is damaged
  kZipBadExtraField = 0x800,
  kZipBadArgument = 0x10000,
  kZipNotArchiveHandle = 0x80000,
  kZipDataError = 0x5000000,  // the data cannot be read or inflated, or its CRC-32 is wrong
};

// Codes of the directory level, given by a failed open.
enum : int32_t {
  kZipDirReadError = -1,
  kZipDirEnd = -100,
  kZipDirBadParameter = -102,
  kZipDirBadArchive = -103,
  kZipDirNoMemory = -104,
  kZipDirCrcError = -105,
};

struct ZipEntryInfo {
  int32_t index = -1;
  std::wstring name;        // at most 259 characters
  uint32_t attributes = 0;  // Windows file attribute bits
  // File times as 100-nanosecond ticks since 1601-01-01 UTC.
  uint64_t last_access_time = 0;
  uint64_t creation_time = 0;
  uint64_t last_write_time = 0;
  int32_t compressed_size = 0;
  int32_t uncompressed_size = 0;
};

struct ZipHandle;

class ZipArchive {
 public:
  // Opens the archive over the bytes, which are not copied and must outlive the handle.
  // Null on failure; LastResult then holds the directory-level code.
  static ZipHandle* OpenMemory(const uint8_t* bytes, size_t length);
  // Looks an entry up by name, ignoring the case of ASCII letters only.
  static int32_t FindEntry(ZipHandle* handle, const std::wstring& name, int32_t* index, ZipEntryInfo* info);
  // Index -1 gives a record holding the number of entries as its index.
  static int32_t GetEntry(ZipHandle* handle, int32_t index, ZipEntryInfo* info);
  // Reads the next bytes of the entry into the buffer: kZipMoreData while it produces bytes,
  // then kZipOk at a clean end (all bytes read, CRC-32 right) or kZipDataError.
  static int32_t ExtractEntry(ZipHandle* handle, int32_t index, void* buffer, uint32_t size,
                              uint32_t* produced = nullptr);
  static int32_t Close(ZipHandle* handle);
  // The code of the latest handle operation.
  static int32_t LastResult();
};

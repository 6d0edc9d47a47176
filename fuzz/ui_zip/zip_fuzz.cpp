// The skin archive's ZIP reader on arbitrary bytes: open, walk every record, find each
// entry by its name and read every entry whole in small chunks.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ui/zip_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ZipHandle* zip = ZipArchive::OpenMemory(data, size);
  if (!zip) return 0;
  ZipEntryInfo info;
  ZipArchive::GetEntry(zip, -1, &info);
  const int32_t count = info.index < 64 ? info.index : 64;
  std::vector<uint8_t> buffer(4096);
  for (int32_t i = 0; i < count; ++i) {
    if (ZipArchive::GetEntry(zip, i, &info) != kZipOk) continue;
    int32_t index = -1;
    ZipArchive::FindEntry(zip, info.name, &index, nullptr);
    for (int guard = 0; guard < 1024; ++guard) {
      uint32_t produced = 0;
      const int32_t rc =
          ZipArchive::ExtractEntry(zip, i, buffer.data(), static_cast<uint32_t>(buffer.size()), &produced);
      if (produced > buffer.size()) __builtin_trap();
      if (rc != kZipMoreData) break;
    }
  }
  int32_t index = -1;
  ZipArchive::FindEntry(zip, L"consoleskin/shadow.png", &index, &info);
  ZipArchive::Close(zip);
  return 0;
}

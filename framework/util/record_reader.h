// Length-prefixed records in a file: a 4-byte little-endian length, then that many bytes.
// The console keeps its remembered logon this way and the receipt program reads its content
// from such a file.
#pragma once

#include <cstdint>
#include <string>

namespace tovik {

class record_reader_t {
 public:
  // Opens `path` for reading (close-on-exec). When the open fails, an empty file is created
  // there and the open is tried once more; a file that still cannot be opened makes every
  // read throw.
  explicit record_reader_t(const std::string& path);
  ~record_reader_t();
  record_reader_t(const record_reader_t&) = delete;
  record_reader_t& operator=(const record_reader_t&) = delete;

  // Reads the record at the current offset into `out` and advances past it. Throws
  // std::runtime_error "file not good" when the reader has failed (a read past the end of the
  // file fails it). A length that runs past the end of the file yields the bytes that are
  // there, never more than the file holds, and fails the reader for the next read.
  void read_string(std::string& out);

  uint32_t offset() const { return m_offset; }

 private:
  void check_good();

  // Reads up to `size` bytes at `offset`; how many there were.
  size_t read_at(uint64_t offset, char* to, size_t size);

  uint32_t m_offset = 0;
  int m_fd = -1;
  bool m_good = false;
};

}  // namespace tovik

// Length-prefixed records in a file: a 4-byte little-endian length, then that many bytes.
// The console keeps its remembered logon this way and the receipt program reads its content
// from such a file.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace tovik {

class record_reader_t {
 public:
  // Opens `path` for binary reading. When the open fails, an empty file is created there and
  // the open is tried once more; a stream that still fails makes every read throw.
  explicit record_reader_t(const std::string& path);

  // Reads the record at the current offset into `out` and advances past it. Throws
  // std::runtime_error "file not good" when the stream has failed (a read past the end of the
  // file fails it). A length that runs past the end of the file yields the bytes that are
  // there, never more than the file holds, and fails the stream for the next read.
  void read_string(std::string& out);

  uint32_t offset() const { return m_offset; }

 private:
  void check_good();

  uint32_t m_offset = 0;
  std::ifstream m_stream;
};

}  // namespace tovik

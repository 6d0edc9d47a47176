/*
 * Reads length-prefixed records one after another, with m_offset as the only read position. Once
 * m_good turns false it stays so, and each later read_string throws from check_good.
 */
#include "framework/util/record_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace tovik {

record_reader_t::record_reader_t(const std::string& path) {
  m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (m_fd < 0) {
    // There is no O_TRUNC, so a file that exists but failed to open keeps its content.
    const int created = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (created >= 0) ::close(created);
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  m_good = m_fd >= 0;
}

record_reader_t::~record_reader_t() {
  if (m_fd >= 0) ::close(m_fd);
}

void record_reader_t::check_good() {
  if (!m_good) throw std::runtime_error("file not good");
}

size_t record_reader_t::read_at(uint64_t offset, char* to, size_t size) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(m_fd, to + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    // The end of the file and a read error both stop the loop; callers notice through the short
    // count.
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

void record_reader_t::read_string(std::string& out) {
  check_good();
  unsigned char prefix[4] = {0, 0, 0, 0};
  // An incomplete prefix throws at the second check_good, before out is touched.
  if (read_at(m_offset, reinterpret_cast<char*>(prefix), sizeof prefix) < sizeof prefix) m_good = false;
  // The bytes 5, 1, 0, 0 give 5 + 256 = 261.
  const uint32_t length = static_cast<uint32_t>(prefix[0]) | static_cast<uint32_t>(prefix[1]) << 8 |
                          static_cast<uint32_t>(prefix[2]) << 16 | static_cast<uint32_t>(prefix[3]) << 24;
  m_offset += 4;
  check_good();

  // Never allocate more than the file really holds after the prefix.
  struct stat st {};
  if (::fstat(m_fd, &st) != 0) st.st_size = 0;
  const uint64_t end = static_cast<uint64_t>(std::max<off_t>(st.st_size, 0));
  const uint64_t left = end > m_offset ? end - m_offset : 0;
  const size_t available = static_cast<size_t>(std::min<uint64_t>(left, length));
  out.assign(available, '\0');
  if (available > 0) out.resize(read_at(m_offset, out.data(), available));
  // With a length of 100 and 40 bytes left, this call returns the 40 and the next one throws.
  if (out.size() < length) m_good = false;
  m_offset += length;
}

}  // namespace tovik

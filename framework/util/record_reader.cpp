#include "framework/util/record_reader.h"

#include <algorithm>
#include <stdexcept>

namespace tovik {

record_reader_t::record_reader_t(const std::string& path) {
  m_stream.open(path, std::ios::in | std::ios::binary);
  if (!m_stream.is_open()) {
    std::ofstream create(path, std::ios::out | std::ios::binary | std::ios::app);
    create.close();
    m_stream.clear();
    m_stream.open(path, std::ios::in | std::ios::binary);
  }
}

void record_reader_t::check_good() {
  if (!m_stream.good()) throw std::runtime_error("file not good");
}

void record_reader_t::read_string(std::string& out) {
  check_good();
  m_stream.seekg(m_offset);
  unsigned char prefix[4] = {0, 0, 0, 0};
  m_stream.read(reinterpret_cast<char*>(prefix), sizeof prefix);
  const uint32_t length = static_cast<uint32_t>(prefix[0]) | static_cast<uint32_t>(prefix[1]) << 8 |
                          static_cast<uint32_t>(prefix[2]) << 16 | static_cast<uint32_t>(prefix[3]) << 24;
  m_offset += 4;
  check_good();

  // Never allocate more than the file really holds after the prefix.
  m_stream.seekg(0, std::ios::end);
  const std::streamoff end = m_stream.tellg();
  const std::streamoff left = end > static_cast<std::streamoff>(m_offset) ? end - m_offset : 0;
  const size_t available = static_cast<size_t>(std::min<std::streamoff>(left, length));
  out.assign(available, '\0');
  m_stream.seekg(m_offset);
  if (available > 0) m_stream.read(out.data(), static_cast<std::streamsize>(available));
  if (available < length) m_stream.setstate(std::ios::failbit);
  m_offset += length;
}

}  // namespace tovik

#include "framework/http/body_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace http::detail {
namespace {

// The first mapping for a body of unknown length; it doubles from there.
constexpr size_t k_first_mapping = size_t(64) << 10;
// How much of the mapping is copied before that part is given back. A multiple of every page
// size, so that the mapping's start stays page-aligned.
constexpr size_t k_copy_step = size_t(1) << 20;

size_t page_size() {
  static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

size_t round_to_pages(size_t bytes) {
  const size_t page = page_size();
  return (bytes + page - 1) / page * page;
}

}  // namespace

body_buffer_t::~body_buffer_t() {
  release_mapping();
}

bool body_buffer_t::reserve(uint64_t length) {
  if (length > m_cap) return false;
  try {
    m_reserved.reserve(static_cast<size_t>(length));
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

bool body_buffer_t::append(const char* data, size_t length) {
  if (length > m_cap - size()) return false;
  // What fits the announced length goes there; the rest (a body without one, or one longer
  // than it said) goes into the mapping.
  const size_t room = m_mapped_size == 0 ? m_reserved.capacity() - m_reserved.size() : 0;
  const size_t direct = std::min(room, length);
  m_reserved.insert(m_reserved.end(), data, data + direct);  // within the capacity: no reallocation
  data += direct;
  length -= direct;
  if (length == 0) return true;
  if (m_mapped_capacity - m_mapped_size < length && !grow_mapping(m_mapped_size + length)) {
    m_reserved.resize(m_reserved.size() - direct);
    return false;
  }
  std::memcpy(m_mapped + m_mapped_size, data, length);
  m_mapped_size += length;
  return true;
}

// Enlarges the mapping to hold at least `needed` bytes: doubling, never beyond the cap. The
// bytes already there are moved by the kernel, not copied.
bool body_buffer_t::grow_mapping(size_t needed) {
  const size_t most = round_to_pages(static_cast<size_t>(m_cap));
  size_t capacity = std::max(m_mapped_capacity, k_first_mapping);
  while (capacity < needed && capacity < most) capacity *= 2;
  capacity = round_to_pages(std::max(std::min(capacity, most), needed));
  void* grown = m_mapped == nullptr
                    ? ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                    : ::mremap(m_mapped, m_mapped_capacity, capacity, MREMAP_MAYMOVE);
  if (grown == MAP_FAILED) return false;
  m_mapped = static_cast<char*>(grown);
  m_mapped_capacity = capacity;
  return true;
}

void body_buffer_t::release_mapping() {
  if (m_mapped) ::munmap(m_mapped, m_mapped_capacity);
  m_mapped = nullptr;
  m_mapped_size = 0;
  m_mapped_capacity = 0;
}

std::vector<char> body_buffer_t::take() {
  std::vector<char> whole;
  if (m_mapped_size == 0) {
    whole.swap(m_reserved);
    release_mapping();
    return whole;
  }
  whole.reserve(m_reserved.size() + m_mapped_size);
  whole.insert(whole.end(), m_reserved.begin(), m_reserved.end());
  std::vector<char>().swap(m_reserved);
  // Each step of the mapping goes once it is copied: the body is held about once throughout.
  while (m_mapped_size > k_copy_step) {
    whole.insert(whole.end(), m_mapped, m_mapped + k_copy_step);
    ::munmap(m_mapped, k_copy_step);
    m_mapped += k_copy_step;
    m_mapped_size -= k_copy_step;
    m_mapped_capacity -= k_copy_step;
  }
  whole.insert(whole.end(), m_mapped, m_mapped + m_mapped_size);
  release_mapping();
  return whole;
}

}  // namespace http::detail

#pragma once
// The body of one response as it comes in, held about once whatever its framing:
//
// - a body of announced length is read straight into a vector reserved for that length, which
//   is then handed on as it is;
// - a body of unknown length (chunked, or ended by the connection's close) grows in a private
//   mapping that the kernel enlarges in place or moves without copying (mremap), and is copied
//   into a vector of its exact size once at the end, the mapping given back as the copy goes, so
//   that no more than one step of the mapping is held beside the copy;
// - whatever comes beyond the announced length (a server that breaks its word) goes into the
//   mapping and is joined at the end as well.
//
// Nothing past the cap is ever held, announced or not. Internal to the HTTP client.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace http::detail {

class body_buffer_t {
 public:
  explicit body_buffer_t(uint64_t cap) : m_cap(cap) {}
  ~body_buffer_t();
  body_buffer_t(const body_buffer_t&) = delete;
  body_buffer_t& operator=(const body_buffer_t&) = delete;

  // The length the server announced, reserved at once. False (nothing reserved) when it is
  // beyond the cap or the memory cannot be had.
  bool reserve(uint64_t length);
  // Appends a piece of the body. False (nothing appended) when the body would pass the cap or
  // the memory cannot be had.
  bool append(const char* data, size_t length);
  uint64_t size() const { return m_reserved.size() + m_mapped_size; }

  // The whole body; the buffer is empty afterwards. Throws std::bad_alloc when the vector for a
  // body of unknown length cannot be had (the buffer then stays as it was).
  std::vector<char> take();

 private:
  bool grow_mapping(size_t needed);
  void release_mapping();

  uint64_t m_cap;
  std::vector<char> m_reserved;  // the body of announced length, up to that length
  char* m_mapped = nullptr;      // the rest, in a private anonymous mapping
  size_t m_mapped_size = 0;
  size_t m_mapped_capacity = 0;
};

}  // namespace http::detail

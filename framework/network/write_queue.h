// The session's write queue and its memory: batches of in-place buffers, the ring of buffers
// waiting to be written, and the one slot for the handler that wakes the writer. Only the
// session includes it.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <asio/buffer.hpp>

#include "framework/network/session.h"

namespace network::detail {

// Buffers gathered into one write.
constexpr std::size_t k_max_gather = 64;
// In-place buffers are built into batches of this size. Written batches are kept for reuse, up
// to 4 MiB, so that steady sending (bursts included) neither allocates nor touches fresh pages.
constexpr std::size_t k_batch_capacity = 64 * 1024;
constexpr std::size_t k_spare_batches = 64;

// A batch of in-place buffers: the session's own memory, which takes more buffers while it is
// the last of the write queue and goes back to the spares once written. Buffers are reserved
// in it under the queue's lock and written outside it, so senders do not wait for each other
// (or hold up the writer) while they build their frames.
struct batch_t {
  explicit batch_t(std::size_t room) : data(new char[room]), capacity(room) {}
  std::unique_ptr<char[]> data;  // allocated once: reserving room never moves it
  std::size_t capacity;
  std::size_t size = 0;             // the room reserved so far
  std::atomic<int> filling{0};      // reserved buffers whose bytes are still being written
  std::atomic<bool> spoilt{false};  // a buffer's writer failed: the batch holds no frames
};

// Waits until every buffer reserved in the batch has been written. Writing one is quick (the
// owner builds only small frames in place), so a short wait.
inline void wait_filled(const batch_t& batch) {
  while (batch.filling.load(std::memory_order_acquire) != 0) std::this_thread::yield();
}

// One buffer of the write queue: a caller's frame, or a batch.
struct chunk_t {
  frame_t frame;
  std::unique_ptr<batch_t> batch;
  asio::const_buffer buffer() const {
    return batch ? asio::const_buffer(batch->data.get(), batch->size)
                 : asio::const_buffer(frame->data(), frame->size());
  }
};

// The write queue: a ring that only grows, so that queueing allocates nothing once the ring
// has held as many buffers as it will.
class chunk_ring_t {
 public:
  chunk_ring_t() : m_items(16) {}
  bool empty() const { return m_count == 0; }
  chunk_t& front() { return m_items[m_head]; }
  chunk_t& back() { return m_items[(m_head + m_count - 1) & (m_items.size() - 1)]; }
  void push_back(chunk_t chunk) {
    if (m_count == m_items.size()) grow();
    m_items[(m_head + m_count) & (m_items.size() - 1)] = std::move(chunk);
    ++m_count;
  }
  void pop_front() {
    front() = chunk_t{};
    m_head = (m_head + 1) & (m_items.size() - 1);
    --m_count;
  }
  void pop_back() {
    back() = chunk_t{};
    --m_count;
  }
  void clear() {
    while (!empty()) pop_front();
  }

 private:
  void grow() {
    std::vector<chunk_t> bigger(m_items.size() * 2);
    for (std::size_t i = 0; i < m_count; ++i)
      bigger[i] = std::move(m_items[(m_head + i) & (m_items.size() - 1)]);
    m_items.swap(bigger);
    m_head = 0;
  }

  std::vector<chunk_t> m_items;  // a power of two long
  std::size_t m_head = 0, m_count = 0;
};

// Memory for the handler that wakes the writer. A wake is posted only when the queue turns from
// idle to writing, and asio frees a handler's memory before it runs it, so one is outstanding
// at a time: one slot spares the writing thread an allocation per wake.
struct wake_slot_t {
  alignas(std::max_align_t) unsigned char bytes[256];
  std::atomic<bool> used{false};
};

template <typename T>
struct wake_allocator_t {
  using value_type = T;
  wake_slot_t* slot;

  explicit wake_allocator_t(wake_slot_t* s) : slot(s) {}
  template <typename U>
  wake_allocator_t(const wake_allocator_t<U>& other) : slot(other.slot) {}

  T* allocate(std::size_t n) {
    if (n * sizeof(T) <= sizeof(slot->bytes) && !slot->used.exchange(true, std::memory_order_acquire))
      return reinterpret_cast<T*>(slot->bytes);
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t) {
    if (static_cast<void*>(p) == static_cast<void*>(slot->bytes))
      slot->used.store(false, std::memory_order_release);
    else
      ::operator delete(p);
  }
  template <typename U>
  bool operator==(const wake_allocator_t<U>& other) const {
    return slot == other.slot;
  }
  template <typename U>
  bool operator!=(const wake_allocator_t<U>& other) const {
    return slot != other.slot;
  }
};

}  // namespace network::detail

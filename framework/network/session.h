#pragma once
// The client end of one TCP connection to a server that speaks a length-framed protocol.
//
//   connect()  -- blocks the caller (bounded by its time-out), then a runner thread drives
//                 the session's own event loop.
//   reader     -- reads large chunks and cuts whole frames out of them in place: a
//                 fixed-size header, then the rest of the frame whose total length the owner's
//                 length function takes from the header. Totals of 0, shorter than the
//                 header, or from 10,485,760 up close the connection.
//   writer     -- write() and write_in_place() may be called from any thread; buffers go to
//                 a queue and reach the socket whole and in order, one gathered write at a
//                 time on the session's strand. write_in_place() builds a small buffer
//                 straight into a batch of the queue, so steady sending allocates nothing.
//   periodic   -- one owner-produced buffer written every interval (the owner's heartbeat).
//   reconnect  -- a failed write asks the owner whether to reconnect; one attempt at a time,
//                 bounded by the connect time-out. A lost connection is therefore retried once
//                 per periodic interval.
//   close()    -- returns promptly in every state; after it no callback runs.
//
// The session knows nothing of message contents.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

namespace network {

using frame_t = std::shared_ptr<std::vector<char>>;

// The largest accepted total frame length (10 MiB - 1).
constexpr std::uint32_t k_max_frame_length = 10 * 1024 * 1024 - 1;
// Bytes that may wait in the write queue; writes beyond it are refused.
constexpr std::size_t k_write_queue_limit = 64 * 1024 * 1024;

class session_t {
 public:
  using error_callback_t = std::function<void(const std::error_code&)>;
  using header_size_fn_t = std::function<std::uint32_t()>;
  using length_fn_t = std::function<std::uint32_t(const char*)>;
  using frame_callback_t = std::function<void(const frame_t&)>;
  // A received frame in place: the bytes stay valid only while the callback runs.
  using frame_view_callback_t = std::function<void(const char* data, std::size_t size)>;
  using producer_t = std::function<frame_t()>;

  session_t(error_callback_t on_error, header_size_fn_t header_size, length_fn_t length);
  // Closes the session if its owner has not.
  ~session_t();
  session_t(const session_t&) = delete;
  session_t& operator=(const session_t&) = delete;

  // Called after each successful connect and reconnect; asked after a failed write whether to
  // reconnect (empty: never). Set before connect().
  void set_callbacks(std::function<void()> connected, std::function<bool()> reconnect);
  // Writes producer()'s buffer every interval seconds once connected.
  void start_periodic(std::int64_t interval_seconds, producer_t producer);
  // host must be a numeric IPv4 or IPv6 address; timeout in 100-nanosecond ticks. Returns true
  // when connected; the connected callback has then run on the calling thread.
  bool connect(const std::string& host, std::uint16_t port, frame_view_callback_t on_frame,
               std::int64_t timeout);
  // The same, handing each frame over in a vector of its own that the callback may keep.
  bool connect(const std::string& host, std::uint16_t port, frame_callback_t on_frame, std::int64_t timeout);
  // Queues one framed buffer. False when the session is not running (never connected, or
  // closed) or the queue is full: the buffer is dropped. A buffer accepted while the connection
  // is down is dropped when its turn comes, and the failure starts a reconnect.
  bool write(const frame_t& buffer);
  // Queues `size` bytes that fill(char* at) writes at `at`, in the write queue's own memory:
  // no buffer of the caller's, no copy. The room is reserved under the queue's lock and fill
  // runs after it on the calling thread, beside other senders; the writer waits for it, so it
  // must be quick (the owner builds small frames this way and larger ones with write()). False
  // as for write(), without calling fill. When fill throws, the exception reaches the caller;
  // its room cannot be taken back (others may have queued after it), so the connection is
  // dropped with what is queued and made again, as after a failed write.
  template <typename Fill>
  bool write_in_place(std::size_t size, Fill&& fill) {
    using fill_t = std::remove_reference_t<Fill>;
    return append(
        size, [](char* at, void* context) { (*static_cast<fill_t*>(context))(at); },
        const_cast<void*>(static_cast<const void*>(&fill)));
  }
  // The local IP address of the connection, "0.0.0.0" when there is none.
  std::string local_address() const;
  // Waits until everything queued so far has been handed to the socket (or dropped because the
  // connection is down), at most `limit`. True when the queue emptied. An owner that closes on
  // its way out calls it first, so its last buffers are not cut off by the close. Never call it
  // from the session's own callbacks.
  bool wait_written(std::chrono::milliseconds limit);
  // Shuts down and joins the runner thread; nothing when already closed.
  void close();

  struct impl;

 private:
  bool append(std::size_t size, void (*fill)(char*, void*), void* context);

  std::unique_ptr<impl> m_impl;
};

}  // namespace network

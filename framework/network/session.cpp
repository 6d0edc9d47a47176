#include "framework/network/session.h"

#include "framework/network/write_queue.h"

#include <asio/bind_allocator.hpp>
#include <asio/bind_executor.hpp>
#include <asio/buffer.hpp>
#include <asio/connect.hpp>
#include <asio/dispatch.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/write.hpp>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <thread>

namespace network {

using namespace detail;

namespace {

// asio opens the sockets it connects without close-on-exec, and a socket that a child process
// inherits (the browser's helper processes are started by a library of their own) keeps the
// connection open after we close ours. The socket is made here, close-on-exec from the start.
std::error_code open_socket(asio::ip::tcp::socket& socket, const asio::ip::tcp::endpoint& endpoint) {
  std::error_code ec;
  socket.close(ec);
  const int fd = ::socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return std::error_code(errno, asio::error::get_system_category());
  socket.assign(endpoint.protocol(), fd, ec);
  if (ec) ::close(fd);
  return ec;
}

constexpr std::size_t k_read_buffer_size = 256 * 1024;
}  // namespace

struct session_t::impl {
  enum class phase_t { idle, connecting, running, closed };
  enum class link_t { down, up, reconnecting };

  impl(error_callback_t err, std::uint32_t header, length_fn_t length)
      : on_error(std::move(err)), length_fn(std::move(length)), header_size(header) {
    inflight.reserve(k_max_gather);
    gathered.reserve(k_max_gather);
    spare.reserve(k_spare_batches);
  }

  // Outlives the event loop, which may still free a pending wake into it.
  wake_slot_t wake_slot;
  // The event loop first: it is destroyed last, after every object bound to it.
  asio::io_context io{1};
  asio::strand<asio::io_context::executor_type> strand{io.get_executor()};
  asio::ip::tcp::socket socket{io};
  asio::steady_timer periodic{io};
  asio::steady_timer connect_timer{io};

  error_callback_t on_error;
  length_fn_t length_fn;
  std::uint32_t header_size;
  std::function<void()> on_connected;
  std::function<bool()> on_reconnect;
  frame_view_callback_t on_frame;
  std::int64_t periodic_seconds = 0;
  producer_t producer;
  asio::ip::tcp::endpoint endpoint;
  std::chrono::nanoseconds connect_timeout{std::chrono::seconds(5)};
  std::thread runner;

  // Life cycle, guarded by phase_lock; closing and accepting are read without it.
  std::mutex phase_lock;
  phase_t phase = phase_t::idle;
  std::atomic<bool> closing{false};
  std::atomic<bool> accepting{false};

  // Connection state: touched only on the strand (or by connect() before the runner exists).
  link_t link = link_t::down;
  std::uint64_t generation = 0;  // bumped on every new connection; stale completions are ignored
  bool connect_pending = false;
  std::vector<char> rbuf = std::vector<char>(k_read_buffer_size);
  std::size_t rbegin = 0, rend = 0;
  std::vector<chunk_t> inflight;
  std::vector<asio::const_buffer> gathered;

  // Write queue, shared by the writing threads and the strand.
  std::mutex wlock;
  chunk_ring_t queue;
  std::vector<std::unique_ptr<batch_t>> spare;  // emptied batches
  bool writing = false;
  std::size_t pending = 0;
  std::condition_variable idle;  // notified when writing ends

  mutable std::mutex addr_lock;
  std::string local_addr = "0.0.0.0";

  template <typename F>
  auto on_strand(F&& f) {
    return asio::bind_executor(strand, std::forward<F>(f));
  }

  void report(const std::error_code& ec) {
    if (!closing && on_error) on_error(ec);
  }

  void set_local_address(const std::string& text) {
    std::lock_guard<std::mutex> g(addr_lock);
    local_addr = text;
  }

  void link_up() {
    link = link_t::up;
    std::error_code ec;
    socket.set_option(asio::ip::tcp::no_delay(true), ec);  // a failure is ignored
    auto local = socket.local_endpoint(ec);
    set_local_address(ec ? "0.0.0.0" : local.address().to_string());
  }

  void drop_link() {
    std::error_code ignored;
    socket.close(ignored);
    if (link == link_t::up) link = link_t::down;
    set_local_address("0.0.0.0");
  }

  // ---- reading ----

  void start_read() {
    rbegin = rend = 0;
    read_more();
  }

  void read_more() {
    if (rbegin > 0) {
      std::memmove(rbuf.data(), rbuf.data() + rbegin, rend - rbegin);
      rend -= rbegin;
      rbegin = 0;
    }
    std::uint64_t gen = generation;
    socket.async_read_some(asio::buffer(rbuf.data() + rend, rbuf.size() - rend),
                           on_strand([this, gen](const std::error_code& ec, std::size_t n) {
                             if (closing || gen != generation) return;
                             if (ec) {
                               report(ec);
                               drop_link();
                               return;
                             }
                             rend += n;
                             parse();
                           }));
  }

  void deliver(const char* data, std::size_t size) {
    if (!on_frame) return;
    try {
      on_frame(data, size);
    } catch (...) {
      // The owner's callback handles its own errors; nothing may stop the reader.
    }
  }

  // Hands on every complete frame in the buffer, then reads more.
  void parse() {
    const std::uint64_t gen = generation;
    for (;;) {
      std::size_t avail = rend - rbegin;
      if (avail < header_size) break;
      const char* p = rbuf.data() + rbegin;
      std::uint32_t total = length_fn(p);
      if (total == 0 || total < header_size || total > k_max_frame_length) {
        // Not a frame we accept: close without a callback; the next write reconnects.
        drop_link();
        return;
      }
      if (avail >= total) {
        rbegin += total;
        deliver(p, total);  // in place: the bytes stay put until the callback returns
        if (closing || gen != generation || link != link_t::up) return;
        continue;
      }
      if (total > rbuf.size()) {
        // A frame larger than the read buffer: read its rest straight into its own vector.
        auto frame = std::make_shared<std::vector<char>>(total);
        std::memcpy(frame->data(), p, avail);
        rbegin = rend = 0;
        asio::async_read(socket, asio::buffer(frame->data() + avail, total - avail),
                         on_strand([this, gen, frame](const std::error_code& ec, std::size_t) {
                           if (closing || gen != generation) return;
                           if (ec) {
                             report(ec);
                             drop_link();
                             return;
                           }
                           deliver(frame->data(), frame->size());
                           if (closing || gen != generation || link != link_t::up) return;
                           read_more();
                         }));
        return;
      }
      break;
    }
    read_more();
  }

  // ---- writing ----

  void do_write() {
    {
      std::lock_guard<std::mutex> g(wlock);
      while (!queue.empty() && inflight.size() < k_max_gather) {
        inflight.push_back(std::move(queue.front()));
        queue.pop_front();
      }
    }
    if (closing) return;
    bool spoilt = false;
    for (const auto& c : inflight) {
      if (!c.batch) continue;
      wait_filled(*c.batch);
      spoilt = spoilt || c.batch->spoilt.load(std::memory_order_relaxed);
    }
    if (spoilt) {
      // A sender failed half-way through its frame: the stream cannot carry these bytes.
      discard_queue();
      drop_link();
      write_failed(asio::error::invalid_argument);
      return;
    }
    if (link != link_t::up) {
      // The connection is down: these buffers cannot go anywhere.
      discard_queue();
      if (link == link_t::down) write_failed(asio::error::not_connected);
      return;
    }
    gathered.clear();
    for (const auto& c : inflight) gathered.push_back(c.buffer());
    std::uint64_t gen = generation;
    asio::async_write(socket, gathered,
                      on_strand([this, gen](const std::error_code& ec, std::size_t) { written(ec, gen); }));
  }

  void written(const std::error_code& ec, std::uint64_t gen) {
    if (closing) return;
    if (ec || gen != generation) {
      discard_queue();
      if (ec) write_failed(ec);
      return;
    }
    std::size_t bytes = 0;
    for (const auto& c : inflight) bytes += c.buffer().size();
    {
      std::lock_guard<std::mutex> g(wlock);
      for (auto& c : inflight)
        if (c.batch) recycle(std::move(c.batch));
      inflight.clear();
      pending -= bytes;
      if (queue.empty()) {
        writing = false;
        idle.notify_all();
        return;
      }
    }
    do_write();
  }

  void discard_queue() {
    std::lock_guard<std::mutex> g(wlock);
    inflight.clear();
    // A batch may still be written into by a sender that reserved a buffer in it.
    while (!queue.empty()) {
      if (queue.front().batch) wait_filled(*queue.front().batch);
      queue.pop_front();
    }
    pending = 0;
    writing = false;
    idle.notify_all();
  }

  // An empty batch with room for `size` bytes: a spare one when it is big enough. Under wlock.
  std::unique_ptr<batch_t> take_batch(std::size_t size) {
    if (!spare.empty() && spare.back()->capacity >= size) {
      std::unique_ptr<batch_t> batch = std::move(spare.back());
      spare.pop_back();
      return batch;
    }
    return std::make_unique<batch_t>(size > k_batch_capacity ? size : k_batch_capacity);
  }

  // Keeps a written batch for reuse (not an outsized one). Under wlock.
  void recycle(std::unique_ptr<batch_t> batch) {
    if (spare.size() >= k_spare_batches || batch->capacity > 2 * k_batch_capacity) return;
    batch->size = 0;
    batch->spoilt.store(false, std::memory_order_relaxed);
    spare.push_back(std::move(batch));
  }

  void write_failed(const std::error_code& ec) {
    if (closing) return;
    report(ec);
    drop_link();
    if (link == link_t::reconnecting) return;  // one attempt at a time
    if (on_reconnect && on_reconnect() && !closing) start_reconnect();
  }

  // ---- reconnect ----

  void start_reconnect() {
    link = link_t::reconnecting;
    const std::uint64_t gen = ++generation;
    if (const std::error_code failed = open_socket(socket, endpoint)) {
      link = link_t::down;
      report(failed);
      return;
    }
    connect_pending = true;
    connect_timer.expires_after(connect_timeout);
    connect_timer.async_wait(on_strand([this, gen](const std::error_code& ec) {
      if (!ec && gen == generation && connect_pending) {
        std::error_code ig;
        socket.close(ig);  // the pending connect completes with operation-aborted
      }
    }));
    socket.async_connect(endpoint, on_strand([this, gen](std::error_code ec) {
                           if (closing || gen != generation) return;
                           connect_pending = false;
                           connect_timer.cancel();
                           if (!ec && !socket.is_open()) ec = asio::error::operation_aborted;
                           if (ec) {
                             link = link_t::down;
                             std::error_code ig;
                             socket.close(ig);
                             report(ec);
                             return;
                           }
                           link_up();
                           if (on_connected) on_connected();
                           if (closing || gen != generation || link != link_t::up) return;
                           start_read();
                         }));
  }

  // ---- periodic write ----

  void arm_periodic() {
    if (periodic_seconds <= 0 || !producer) return;
    periodic.expires_after(std::chrono::seconds(periodic_seconds));
    periodic.async_wait(on_strand([this](const std::error_code& ec) {
      if (ec == asio::error::operation_aborted || closing) return;  // cancelled: stop ticking
      try {
        if (auto buffer = producer()) write(buffer);
      } catch (...) {
      }
      arm_periodic();
    }));
  }

  bool write(const frame_t& buffer) {
    if (!buffer || !accepting) return false;
    {
      std::lock_guard<std::mutex> g(wlock);
      if (buffer->size() > k_write_queue_limit - pending) return false;
      queue.push_back(chunk_t{buffer, nullptr});
      pending += buffer->size();
      if (writing) return true;
      writing = true;
    }
    wake_writer();
    return true;
  }

  bool append(std::size_t size, void (*fill)(char*, void*), void* context) {
    if (!accepting) return false;
    batch_t* batch = nullptr;
    char* at = nullptr;
    bool wake = false;
    {
      std::lock_guard<std::mutex> g(wlock);
      if (size > k_write_queue_limit - pending) return false;
      if (queue.empty() || !queue.back().batch ||
          queue.back().batch->capacity - queue.back().batch->size < size)
        queue.push_back(chunk_t{nullptr, take_batch(size)});
      batch = queue.back().batch.get();
      at = batch->data.get() + batch->size;
      batch->size += size;
      batch->filling.fetch_add(1, std::memory_order_relaxed);
      pending += size;
      wake = !writing;
      writing = true;
    }
    // Written outside the lock; the writer waits for it before it sends the batch.
    try {
      fill(at, context);
    } catch (...) {
      batch->spoilt.store(true, std::memory_order_relaxed);
      batch->filling.fetch_sub(1, std::memory_order_release);
      if (wake) wake_writer();
      throw;
    }
    batch->filling.fetch_sub(1, std::memory_order_release);
    if (wake) wake_writer();
    return true;
  }

  // Starts the writer on the strand. Posted to the loop with the wake slot's memory, then
  // dispatched onto the strand on the loop's thread, so the writing thread allocates nothing.
  void wake_writer() {
    asio::post(io, asio::bind_allocator(wake_allocator_t<void>(&wake_slot),
                                        [this] { asio::dispatch(strand, [this] { do_write(); }); }));
  }

  // Runs on the loop when the session closes.
  void shut_down(bool stop_loop) {
    std::error_code ignored;
    periodic.cancel();
    connect_timer.cancel();
    socket.close(ignored);
    set_local_address("0.0.0.0");
    if (stop_loop) io.stop();
  }
};

session_t::session_t(error_callback_t on_error, header_size_fn_t header_size, length_fn_t length)
    : m_impl(
          std::make_unique<impl>(std::move(on_error), header_size ? header_size() : 8, std::move(length))) {}

session_t::~session_t() {
  close();
  m_impl->discard_queue();  // lets a sender that reserved room before the close finish with it
}

void session_t::set_callbacks(std::function<void()> connected, std::function<bool()> reconnect) {
  m_impl->on_connected = std::move(connected);
  m_impl->on_reconnect = std::move(reconnect);
}

void session_t::start_periodic(std::int64_t interval_seconds, producer_t producer) {
  m_impl->periodic_seconds = interval_seconds;
  m_impl->producer = std::move(producer);
}

bool session_t::connect(const std::string& host, std::uint16_t port, frame_callback_t on_frame,
                        std::int64_t timeout) {
  frame_view_callback_t view;
  if (on_frame)
    view = [keep = std::move(on_frame)](const char* data, std::size_t size) {
      keep(std::make_shared<std::vector<char>>(data, data + size));
    };
  return connect(host, port, std::move(view), timeout);
}

bool session_t::connect(const std::string& host, std::uint16_t port, frame_view_callback_t on_frame,
                        std::int64_t timeout) {
  impl& s = *m_impl;
  {
    std::lock_guard<std::mutex> g(s.phase_lock);
    if (s.phase != impl::phase_t::idle) return false;
    s.phase = impl::phase_t::connecting;
  }
  s.on_frame = std::move(on_frame);
  s.connect_timeout = std::chrono::nanoseconds(timeout > 0 ? timeout * 100 : 0);

  std::error_code result;
  asio::ip::address address = asio::ip::make_address(host, result);
  if (!result) {
    s.endpoint = asio::ip::tcp::endpoint(address, port);
    result = open_socket(s.socket, s.endpoint);
  }
  if (!result) {
    result = asio::error::would_block;
    s.connect_pending = true;
    s.connect_timer.expires_after(s.connect_timeout);
    s.connect_timer.async_wait(s.on_strand([&s](const std::error_code& ec) {
      if (!ec && s.generation == 0 && s.connect_pending) {
        std::error_code ig;
        s.socket.close(ig);  // the pending connect completes with operation-aborted
      }
    }));
    s.socket.async_connect(s.endpoint, s.on_strand([&s, &result](const std::error_code& ec) {
      result = ec;
      s.connect_pending = false;
      s.connect_timer.cancel();
    }));
    s.io.restart();
    while (result == asio::error::would_block) s.io.run_one();  // throws std::system_error on loop errors
    if (!result && !s.socket.is_open()) result = asio::error::operation_aborted;
  }

  std::unique_lock<std::mutex> g(s.phase_lock);
  if (s.closing) {
    std::error_code ig;
    s.socket.close(ig);
    return false;
  }
  if (result) {
    s.phase = impl::phase_t::idle;
    g.unlock();
    std::error_code ig;
    s.socket.close(ig);
    s.report(result);
    return false;
  }
  s.link_up();
  s.generation = 1;
  s.phase = impl::phase_t::running;
  s.accepting = true;
  impl* p = &s;
  s.runner = std::thread([p] {
    auto work = asio::make_work_guard(p->io);
    for (;;) {
      try {
        p->io.run();
        return;
      } catch (...) {
        // A callback that throws must not end the session's thread.
      }
    }
  });
  g.unlock();

  asio::post(s.strand, [p] { p->arm_periodic(); });
  if (s.on_connected) s.on_connected();
  asio::post(s.strand, [p] {
    if (!p->closing && p->generation == 1 && p->link == impl::link_t::up) p->start_read();
  });
  return true;
}

bool session_t::write(const frame_t& buffer) {
  return m_impl->write(buffer);
}

bool session_t::append(std::size_t size, void (*fill)(char*, void*), void* context) {
  return m_impl->append(size, fill, context);
}

std::string session_t::local_address() const {
  std::lock_guard<std::mutex> g(m_impl->addr_lock);
  return m_impl->local_addr;
}

bool session_t::wait_written(std::chrono::milliseconds limit) {
  impl& s = *m_impl;
  std::unique_lock<std::mutex> g(s.wlock);
  return s.idle.wait_for(g, limit, [&s] { return !s.writing || s.closing; });
}

void session_t::close() {
  impl& s = *m_impl;
  impl::phase_t was;
  {
    std::lock_guard<std::mutex> g(s.phase_lock);
    if (s.phase == impl::phase_t::closed) return;
    was = s.phase;
    s.phase = impl::phase_t::closed;
    s.closing = true;
    s.accepting = false;
  }
  impl* p = &s;
  if (was == impl::phase_t::connecting) {
    // connect() runs the loop on its own thread and picks this up at once.
    asio::post(s.strand, [p] { p->shut_down(false); });
  } else if (was == impl::phase_t::running) {
    asio::post(s.strand, [p] { p->shut_down(true); });
    if (s.runner.joinable()) {
      if (s.runner.get_id() == std::this_thread::get_id())
        s.runner.detach();  // closed from one of its own callbacks: it ends when the loop stops
      else
        s.runner.join();
    }
  }
}

}  // namespace network

// Single instance over a lock file and a UNIX stream socket in the user's runtime folder.
//
// The hand-over on the socket: the later instance sends a 4-byte little-endian length and
// that many bytes of text; the first instance answers one byte (1) once its handler has run,
// and closes. A connection it does not take (another user, too long, too slow, pushed out by
// later ones, too many waiting for the UI thread) is closed without an answer.
#include "platform/single_instance.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/message_layer.h"

namespace tovik::platform {

struct hand_over_listener_t::shared_t {
  std::mutex mutex;
  hand_over_handler_t handler;
  bool open = true;
  std::atomic<int> in_flight{0};
};

namespace {

using steady_t = std::chrono::steady_clock;

constexpr std::size_t name_limit = 64;
// A character takes at most 4 bytes of UTF-8.
constexpr std::size_t hand_over_byte_limit = hand_over_char_limit * 4;
constexpr std::size_t header_size = 4;
// How long the first instance waits for the text of one connection, from its arrival.
constexpr std::chrono::milliseconds receive_limit{2000};
// Hand-overs passed to the UI thread and not yet answered; more are refused.
constexpr int in_flight_limit = 8;
// How long the listener stops taking connections when it runs out of descriptors or memory.
constexpr std::chrono::milliseconds accept_pause{100};
constexpr std::chrono::milliseconds retry_pause{20};
constexpr std::uint8_t answer_handled = 1;

std::string errno_text(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

void set_error(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// A real folder (no link) of ours that nobody else may enter.
bool folder_is_safe(const std::string& path, std::string* error) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    set_error(error, errno_text(path, errno));
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    set_error(error, path + " is not a folder");
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    set_error(error, path + " belongs to another user");
    return false;
  }
  if ((st.st_mode & 077) != 0) {
    set_error(error, path + " is open to other users");
    return false;
  }
  return true;
}

bool make_safe_folder(const std::string& path, std::string* error) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    set_error(error, errno_text("cannot create " + path, errno));
    return false;
  }
  return folder_is_safe(path, error);
}

bool name_is_valid(const std::string& name) {
  if (name.empty() || name.size() > name_limit || name[0] == '.') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// The socket address of the name, or false (with *error) when there is none.
bool socket_address(const std::string& name, sockaddr_un& address, std::string& path, std::string* error) {
  if (!name_is_valid(name)) {
    set_error(error, "bad instance name \"" + name + "\"");
    return false;
  }
  std::string folder = instance_folder(error);
  if (folder.empty()) return false;
  path = folder + name + ".sock";
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    set_error(error, "socket path too long: " + path);
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

int remaining_ms(steady_t::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_t::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

// A poll timeout that does not wake before the deadline (rounded up to whole milliseconds).
int poll_timeout(steady_t::time_point deadline) {
  if (deadline == steady_t::time_point::max()) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - steady_t::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<decltype(left)>(left, 60000));
}

// Waits until fd is ready for `events` or the deadline passes. True only when fd is ready.
bool wait_ready(int fd, short events, steady_t::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, remaining_ms(deadline));
    if (n < 0 && errno == EINTR) continue;
    return n > 0 && p.revents != 0;
  }
}

bool read_exact(int fd, void* buffer, std::size_t size, steady_t::time_point deadline) {
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::recv(fd, out + done, size - done, MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    if (!wait_ready(fd, POLLIN, deadline)) return false;
  }
  return true;
}

bool write_exact(int fd, const void* buffer, std::size_t size, steady_t::time_point deadline) {
  const auto* in = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::send(fd, in + done, size - done, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    if (!wait_ready(fd, POLLOUT, deadline)) return false;
  }
  return true;
}

bool peer_is_our_user(int fd) {
  ucred cred{};
  socklen_t size = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred) return false;
  return cred.uid == ::geteuid();
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A descriptor closed with its owner.
class owned_fd_t {
 public:
  explicit owned_fd_t(int fd = -1) : m_fd(fd) {}
  owned_fd_t(owned_fd_t&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  owned_fd_t& operator=(owned_fd_t&& other) noexcept {
    if (this != &other) {
      close_fd(m_fd);
      m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
  }
  ~owned_fd_t() { close_fd(m_fd); }
  int get() const { return m_fd; }

 private:
  int m_fd;
};

// A connection whose text is still arriving: the bytes so far (the 4-byte length, then the
// text) and the time by which the rest must be in.
struct pending_t {
  owned_fd_t fd;
  steady_t::time_point deadline;
  std::string bytes;
};

enum class progress_t { more, complete, refused };

// Takes what has arrived, without waiting.
progress_t receive(pending_t& c) {
  for (;;) {
    std::size_t want = header_size - std::min(c.bytes.size(), header_size);
    if (want == 0) {
      const auto* h = reinterpret_cast<const unsigned char*>(c.bytes.data());
      const std::uint32_t size = static_cast<std::uint32_t>(h[0]) | static_cast<std::uint32_t>(h[1]) << 8 |
                                 static_cast<std::uint32_t>(h[2]) << 16 |
                                 static_cast<std::uint32_t>(h[3]) << 24;
      if (size > hand_over_byte_limit) return progress_t::refused;
      want = header_size + size - c.bytes.size();
      if (want == 0) return progress_t::complete;
    }
    char chunk[4096];
    ssize_t n = ::recv(c.fd.get(), chunk, std::min(want, sizeof chunk), MSG_DONTWAIT);
    if (n > 0) {
      c.bytes.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return progress_t::more;
    return progress_t::refused;  // closed before its text was in, or failed
  }
}

// One hand-over passed to the UI thread: closed (without an answer unless one was sent) when
// the last reference goes, also when the task that holds it is dropped unrun.
struct connection_t {
  connection_t(owned_fd_t descriptor, std::shared_ptr<hand_over_listener_t::shared_t> owner)
      : fd(std::move(descriptor)), shared(std::move(owner)) {
    ++shared->in_flight;
  }
  ~connection_t() { --shared->in_flight; }
  connection_t(const connection_t&) = delete;
  connection_t& operator=(const connection_t&) = delete;

  // One byte into a socket whose peer has sent all it had to: it never waits (a peer that
  // does not read cannot hold the UI thread), and a peer that has gone misses it.
  void answer() { ::send(fd.get(), &answer_handled, 1, MSG_DONTWAIT | MSG_NOSIGNAL); }

  owned_fd_t fd;
  std::shared_ptr<hand_over_listener_t::shared_t> shared;
};

// Passes a complete hand-over to the UI thread; its answer is sent there once the handler has
// returned. With too many waiting for the UI thread already, it is closed unanswered.
void hand_to_ui(pending_t& c, const std::shared_ptr<hand_over_listener_t::shared_t>& shared) {
  if (shared->in_flight >= in_flight_limit) return;
  auto connection = std::make_shared<connection_t>(std::move(c.fd), shared);
  std::string text = cut_to_chars(c.bytes.substr(header_size));
  post_task([shared, connection, text = std::move(text)] {
    hand_over_handler_t handler;
    {
      std::lock_guard<std::mutex> lock(shared->mutex);
      if (!shared->open) return;
      handler = shared->handler;
    }
    try {
      if (handler) handler(text);
    } catch (...) {
      // The handler's failure is the receiver's own; the sender still learns it was handled.
    }
    connection->answer();
  });
}

// Takes the connections that have arrived, at most hand_over_pending_limit a round so that a
// flood of them cannot starve those already taken. A text that is in already (a starter sends
// it right after connecting) is handed over at once; one still arriving waits among the
// pending, and beyond their bound the one that has waited longest is let go.
void accept_arrivals(int listen_fd, const std::shared_ptr<hand_over_listener_t::shared_t>& shared,
                     std::vector<pending_t>& pending, steady_t::time_point& accept_resume) {
  for (std::size_t round = 0; round < hand_over_pending_limit; ++round) {
    int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // Out of descriptors or memory: the connection stays queued; pause rather than spin.
      if (errno != EAGAIN && errno != EWOULDBLOCK) accept_resume = steady_t::now() + accept_pause;
      return;
    }
    pending_t c{owned_fd_t(fd), steady_t::now() + receive_limit, {}};
    if (!peer_is_our_user(fd)) continue;
    const progress_t progress = receive(c);
    if (progress == progress_t::complete) hand_to_ui(c, shared);
    if (progress != progress_t::more) continue;
    if (pending.size() >= hand_over_pending_limit) pending.erase(pending.begin());
    pending.push_back(std::move(c));
  }
}

}  // namespace

std::string instance_folder(std::string* error) {
  const std::string uid = std::to_string(::geteuid());
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string ignored;
  if (runtime && runtime[0] == '/' && folder_is_safe(runtime, &ignored)) {
    std::string folder = std::string(runtime) + "/tovik";
    if (make_safe_folder(folder, error)) return folder + "/";
    return {};
  }
  std::string folder = "/tmp/tovik-" + uid;
  if (make_safe_folder(folder, error)) return folder + "/";
  return {};
}

std::string cut_to_chars(const std::string& text, std::size_t limit) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool starts_char = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (starts_char && chars++ == limit) return text.substr(0, i);
  }
  return text;
}

// hand_over_listener_t --------------------------------------------------------------------------

std::unique_ptr<hand_over_listener_t> hand_over_listener_t::listen(const std::string& name,
                                                                   hand_over_handler_t handler,
                                                                   std::string* error) {
  sockaddr_un address{};
  std::string path;
  if (!socket_address(name, address, path, error)) return nullptr;

  // A socket file that still takes connections belongs to a live listener; any other is left
  // over from one that ended without removing it.
  int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (probe < 0) {
    set_error(error, errno_text("socket", errno));
    return nullptr;
  }
  bool live = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 || errno == EAGAIN;
  ::close(probe);
  if (live) {
    set_error(error, "another process listens on " + path);
    return nullptr;
  }
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    set_error(error, errno_text("cannot remove " + path, errno));
    return nullptr;
  }

  std::unique_ptr<hand_over_listener_t> listener(new hand_over_listener_t);
  listener->m_socket_path = path;
  listener->m_listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener->m_listen_fd < 0) {
    set_error(error, errno_text("socket", errno));
    return nullptr;
  }
  if (::bind(listener->m_listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    set_error(error, errno_text("cannot bind " + path, errno));
    listener->m_socket_path.clear();  // not ours to remove
    return nullptr;
  }
  if (::listen(listener->m_listen_fd, static_cast<int>(hand_over_pending_limit)) != 0) {
    set_error(error, errno_text("cannot listen on " + path, errno));
    return nullptr;
  }
  listener->m_wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (listener->m_wake_fd < 0) {
    set_error(error, errno_text("eventfd", errno));
    return nullptr;
  }
  listener->m_shared = std::make_shared<shared_t>();
  listener->m_shared->handler = std::move(handler);
  listener->m_thread = std::thread([raw = listener.get()] { raw->run(); });
  return listener;
}

hand_over_listener_t::~hand_over_listener_t() {
  if (m_shared) {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->open = false;
  }
  if (m_thread.joinable()) {
    std::uint64_t one = 1;
    if (::write(m_wake_fd, &one, sizeof one) < 0) {
      // An eventfd write fails only when its counter is full, which wakes the thread as well.
    }
    m_thread.join();
  }
  close_fd(m_listen_fd);
  close_fd(m_wake_fd);
  if (!m_socket_path.empty()) ::unlink(m_socket_path.c_str());
}

void hand_over_listener_t::run() {
  // The connections whose text is still arriving, in the order they came: the oldest first,
  // which is also the order of their deadlines.
  std::vector<pending_t> pending;
  std::vector<pollfd> fds;
  auto accept_resume = steady_t::time_point::min();
  for (;;) {
    const auto now = steady_t::now();
    pending.erase(std::remove_if(pending.begin(), pending.end(),
                                 [now](const pending_t& c) { return c.deadline <= now; }),
                  pending.end());
    const bool accepting = now >= accept_resume;
    auto wake_at = pending.empty() ? steady_t::time_point::max() : pending.front().deadline;
    if (!accepting) wake_at = std::min(wake_at, accept_resume);

    // A negative descriptor is skipped by poll: the listening socket rests during a pause.
    fds.assign({{m_wake_fd, POLLIN, 0}, {accepting ? m_listen_fd : -1, POLLIN, 0}});
    for (const auto& c : pending) fds.push_back({c.fd.get(), POLLIN, 0});
    int n = ::poll(fds.data(), fds.size(), poll_timeout(wake_at));
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) return;
    if ((fds[1].revents & (POLLERR | POLLNVAL)) != 0) return;
    // From the back, so that the indices of those not yet looked at stay as they were.
    for (std::size_t i = pending.size(); i-- > 0;) {
      if (fds[2 + i].revents == 0) continue;
      const progress_t progress = receive(pending[i]);
      if (progress == progress_t::more) continue;
      if (progress == progress_t::complete) hand_to_ui(pending[i], m_shared);
      pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if ((fds[1].revents & POLLIN) != 0) accept_arrivals(m_listen_fd, m_shared, pending, accept_resume);
  }
}

// send_hand_over ---------------------------------------------------------------------------------

hand_over_result_t send_hand_over(const std::string& name, const std::string& text,
                                  std::chrono::milliseconds wait) {
  sockaddr_un address{};
  std::string path;
  if (!socket_address(name, address, path, nullptr)) return hand_over_result_t::failed;
  const auto deadline = steady_t::now() + wait;

  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return hand_over_result_t::failed;
  struct fd_guard_t {
    int fd;
    ~fd_guard_t() { ::close(fd); }
  } guard{fd};

  for (;;) {
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) break;
    if (errno == EINTR) continue;
    if (errno == ENOENT || errno == ECONNREFUSED) return hand_over_result_t::no_listener;
    // A full backlog: the listener is busy; try again while time is left.
    if (errno != EAGAIN) return hand_over_result_t::failed;
    if (remaining_ms(deadline) == 0) return hand_over_result_t::not_answered;
    std::this_thread::sleep_for(retry_pause);
  }
  if (!peer_is_our_user(fd)) return hand_over_result_t::refused_peer;

  std::string body = cut_to_chars(text);
  const auto size = static_cast<std::uint32_t>(body.size());
  std::string message = {static_cast<char>(size & 0xFF), static_cast<char>((size >> 8) & 0xFF),
                         static_cast<char>((size >> 16) & 0xFF), static_cast<char>((size >> 24) & 0xFF)};
  message += body;
  if (!write_exact(fd, message.data(), message.size(), deadline)) return hand_over_result_t::not_answered;
  std::uint8_t answer = 0;
  if (!read_exact(fd, &answer, 1, deadline) || answer != answer_handled)
    return hand_over_result_t::not_answered;
  return hand_over_result_t::delivered;
}

// single_instance_t ------------------------------------------------------------------------------

single_instance_t::claim_t single_instance_t::claim(const std::string& name, const std::string& text,
                                                    hand_over_handler_t handler) {
  claim_t claim;
  if (!name_is_valid(name)) {
    claim.error = "bad instance name \"" + name + "\"";
    return claim;
  }
  std::string folder = instance_folder(&claim.error);
  if (folder.empty()) return claim;
  const std::string lock_path = folder + name + ".lock";
  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) {
    claim.error = errno_text("cannot open " + lock_path, errno);
    return claim;
  }

  const auto deadline = steady_t::now() + hand_over_wait;
  for (;;) {
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
      std::unique_ptr<single_instance_t> instance(new single_instance_t);
      instance->m_lock_fd = lock_fd;
      std::string error;
      instance->m_listener = hand_over_listener_t::listen(name, std::move(handler), &error);
      if (!instance->m_listener) claim.error = "hand-overs cannot be received: " + error;
      claim.role = role_t::first;
      claim.instance = std::move(instance);
      return claim;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      claim.error = errno_text("cannot lock " + lock_path, errno);
      ::close(lock_fd);
      return claim;
    }
    auto left = std::chrono::milliseconds(remaining_ms(deadline));
    hand_over_result_t result =
        left.count() > 0 ? send_hand_over(name, text, left) : hand_over_result_t::not_answered;
    switch (result) {
      case hand_over_result_t::delivered:
        ::close(lock_fd);
        claim.role = role_t::handed_over;
        return claim;
      case hand_over_result_t::no_listener:
        // The running instance has the lock but does not listen yet (or has just ended).
        std::this_thread::sleep_for(retry_pause);
        continue;
      case hand_over_result_t::not_answered:
        ::close(lock_fd);
        claim.role = role_t::not_answered;
        claim.error = "the running instance did not answer";
        return claim;
      case hand_over_result_t::refused_peer:
        ::close(lock_fd);
        claim.error = "the instance socket belongs to another user";
        return claim;
      case hand_over_result_t::failed:
        ::close(lock_fd);
        claim.error = "the running instance cannot be reached";
        return claim;
    }
  }
}

single_instance_t::~single_instance_t() {
  // The socket goes before the lock, so that whoever takes the lock next never meets it live.
  m_listener.reset();
  close_fd(m_lock_fd);
}

}  // namespace tovik::platform

// Our connections are close-on-exec: a child process that another library starts while one is
// open (the browser's helper processes are started that way, inheriting every descriptor that
// is not close-on-exec) holds none of them, so a connection we close is seen closed by the
// server at once, while the child still runs.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "common.pb.h"
#include "framework/http/client.h"
#include "framework/network/connector.h"
#include "framework/network/log_connector.h"

extern char** environ;

namespace {

// A listening socket on an ephemeral loopback port.
class listener_t {
 public:
  listener_t() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_fd, 8) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &size) != 0)
      ADD_FAILURE() << "no listening socket";
    m_port = ntohs(a.sin_port);
  }
  ~listener_t() { ::close(m_fd); }
  std::uint16_t port() const { return m_port; }

  // The next connection, or -1 when none came within 5 s.
  int accept() {
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) return -1;
    return ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
  }

 private:
  int m_fd = -1;
  std::uint16_t m_port = 0;
};

// A child started the way another library's launcher starts one: a plain spawn that inherits
// every descriptor without close-on-exec. It sleeps far longer than any wait below.
class foreign_child_t {
 public:
  foreign_child_t() {
    char sleep_path[] = "/bin/sleep";
    char seconds[] = "60";
    char* argv[] = {sleep_path, seconds, nullptr};
    if (::posix_spawn(&m_pid, sleep_path, nullptr, nullptr, argv, environ) != 0) m_pid = 0;
  }
  ~foreign_child_t() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
  }
  bool running() const { return m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; }

 private:
  pid_t m_pid = 0;
};

// Whether the peer of a connection we accepted closed it within 5 s (what it sent is read
// and dropped).
bool seen_closed(int fd) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  char buffer[4096];
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) != 1) continue;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return true;
  }
  return false;
}

TEST(Descriptors, AConnectionTheConnectorClosesIsSeenClosedWhileALaterChildRuns) {
  listener_t server;
  connector_t connector("console connector", logger::log_fn_t(), 30);
  ASSERT_TRUE(connector.start(
      "127.0.0.1", server.port(), [] {}, [] {}));
  int first = server.accept();
  ASSERT_GE(first, 0);

  // The first connection, closed by the server: the connector connects again (the reconnect
  // makes a socket of its own) when it next writes.
  ::close(first);
  int second = -1;
  for (int i = 0; i < 50 && second < 0; ++i) {
    auto line = std::make_shared<log_message>();
    line->set_file_name("probe");
    connector.send_msg(line);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    second = server.accept();
  }
  ASSERT_GE(second, 0) << "the connector came back";

  foreign_child_t child;
  ASSERT_TRUE(child.running());
  connector.stop();
  EXPECT_TRUE(seen_closed(second)) << "a child started after connecting holds the connection";
  EXPECT_TRUE(child.running());
  ::close(second);
}

TEST(Descriptors, TheLogConnectionIsSeenClosedWhileALaterChildRuns) {
  listener_t server;
  auto sink = log_connector_t::create("console", "127.0.0.1", server.port());
  const int accepted = server.accept();
  ASSERT_GE(accepted, 0);
  for (int i = 0; i < 500 && !sink->connected(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(sink->connected());

  foreign_child_t child;
  ASSERT_TRUE(child.running());
  sink.reset();
  EXPECT_TRUE(seen_closed(accepted)) << "a child started after connecting holds the log connection";
  ::close(accepted);
}

TEST(Descriptors, AnHttpConnectionIsSeenClosedWhileAChildStartedDuringTheRequestRuns) {
  listener_t server;
  std::string error;
  std::thread request([&] {
    try {
      http::client_t client(L"http://127.0.0.1:" + std::to_wstring(server.port()) + L"/stall", 0);
      client.session_handle().set_timeouts(1000, 1000, 1000, 1000);
      client.request({}, "");
    } catch (const http::http_error_t& e) {
      error = e.what();
    }
  });
  const int accepted = server.accept();
  std::unique_ptr<foreign_child_t> child;
  if (accepted >= 0) child = std::make_unique<foreign_child_t>();  // while the request waits
  request.join();
  ASSERT_GE(accepted, 0);
  EXPECT_EQ(error, "Win32 Error(12002) The request has timed out.");
  ASSERT_TRUE(child->running());
  EXPECT_TRUE(seen_closed(accepted)) << "a child started during the request holds its connection";
  ::close(accepted);
}

}  // namespace

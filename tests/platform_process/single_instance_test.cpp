// Single instance and hand-over between real processes (the helper program claims a name and
// prints what it is handed), and the hand-over endpoint in the test's own process.
#include "platform/single_instance.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "platform/message_layer.h"
#include "support.h"

namespace pf = tovik::platform;
using process_test::child_t;
using process_test::scoped_env_t;
using process_test::temp_dir_t;
using namespace std::chrono_literals;

namespace {

constexpr int handed_over = 10, not_answered = 11;

// What the first instance prints for one hand-over.
std::string handed_block(const std::string& text) {
  return "handed ui " + std::to_string(text.size()) + "\n" + text + "\n";
}

int run_second(const std::string& name, const std::string& text) {
  child_t second({INSTANCE_HELPER, name, text});
  return second.exit_code();
}

// Connects to a name's socket as a bare client; -1 when that fails.
int connect_raw(const std::string& socket_path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads the answer of a hand-over: 1 when the receiver answered, 0 when it closed without
// answering, -1 when nothing came within the bound.
int read_answer(int fd, int bound_ms = 10000) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, bound_ms) <= 0) return -1;
  unsigned char answer = 0;
  return ::recv(fd, &answer, 1, 0) == 1 && answer == 1 ? 1 : 0;
}

// Connects to a name's socket without blocking (a full backlog is tried again for a while),
// sends `bytes` and leaves the connection open; -1 when no connection could be had.
int connect_stalled(const std::string& socket_path, const std::string& bytes) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  const auto end = std::chrono::steady_clock::now() + 5s;
  for (;;) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      if (bytes.empty() ||
          ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()))
        return fd;
    }
    const bool busy = errno == EAGAIN;
    ::close(fd);
    if (!busy || std::chrono::steady_clock::now() > end) return -1;
    std::this_thread::sleep_for(5ms);
  }
}

std::string hand_over_message(const std::string& text) {
  auto n = static_cast<std::uint32_t>(text.size());
  std::string m = {static_cast<char>(n & 0xFF), static_cast<char>(n >> 8 & 0xFF),
                   static_cast<char>(n >> 16 & 0xFF), static_cast<char>(n >> 24 & 0xFF)};
  return m + text;
}

// How a connection ended: answer as read_answer gives it (1, 0, or -1 when it was still open
// at the bound), and a time no earlier than the end was seen.
struct ending_t {
  int answer = -1;
  std::chrono::steady_clock::time_point seen{};
};

// Watches connections together until each has been answered or closed, or the bound passes.
std::vector<ending_t> watch_endings(const std::vector<int>& fds, std::chrono::milliseconds bound) {
  std::vector<ending_t> endings(fds.size());
  const auto end = std::chrono::steady_clock::now() + bound;
  for (;;) {
    std::vector<pollfd> open;
    std::vector<std::size_t> index;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (endings[i].answer != -1) continue;
      open.push_back({fds[i], POLLIN, 0});
      index.push_back(i);
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (open.empty() || left.count() <= 0) return endings;
    if (::poll(open.data(), open.size(), static_cast<int>(left.count())) < 0 && errno != EINTR)
      return endings;
    const auto seen = std::chrono::steady_clock::now();
    for (std::size_t k = 0; k < open.size(); ++k) {
      if (open[k].revents == 0) continue;
      unsigned char answer = 0;
      const ssize_t n = ::recv(open[k].fd, &answer, 1, MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      endings[index[k]] = {n == 1 && answer == 1 ? 1 : 0, seen};
    }
  }
}

struct SingleInstance : ::testing::Test {
  temp_dir_t runtime;
  scoped_env_t env{"XDG_RUNTIME_DIR", runtime.path().c_str()};
  std::string socket_path(const std::string& name) { return runtime.path() + "/tovik/" + name + ".sock"; }
};

TEST_F(SingleInstance, LaterStartsHandTheirTextToTheFirstOnItsUiThreadAndEndNothing) {
  child_t first({INSTANCE_HELPER, "ktovikconsole", "the first"});
  ASSERT_TRUE(first.read_until("first \n")) << first.output();

  const std::string text = "--show \"two words\" 中文 $HOME %1 \\";
  EXPECT_EQ(run_second("ktovikconsole", text), handed_over);
  EXPECT_TRUE(first.read_until(handed_block(text))) << first.output();
  EXPECT_EQ(run_second("ktovikconsole", ""), handed_over);
  EXPECT_TRUE(first.read_until(handed_block(""))) << first.output();
  EXPECT_TRUE(first.running());

  // Another name is another program.
  child_t other({INSTANCE_HELPER, "__hubrello_map__", "x"});
  EXPECT_TRUE(other.read_until("first \n"));
  EXPECT_EQ(run_second("__hubrello_map__", "quit"), handed_over);
  EXPECT_EQ(other.exit_code(), 0);

  EXPECT_EQ(run_second("ktovikconsole", "quit"), handed_over);
  EXPECT_EQ(first.exit_code(), 0);
  struct stat st {};
  EXPECT_NE(::lstat(socket_path("ktovikconsole").c_str(), &st), 0) << "an ended instance removes its socket";

  child_t next({INSTANCE_HELPER, "ktovikconsole", "again"});
  EXPECT_TRUE(next.read_until("first \n")) << next.output();
  EXPECT_EQ(run_second("ktovikconsole", "quit"), handed_over);
  EXPECT_EQ(next.exit_code(), 0);
}

TEST_F(SingleInstance, LongTextsAreCutToWholeCharactersAndOversizedMessagesRefused) {
  child_t first({INSTANCE_HELPER, "cut", ""});
  ASSERT_TRUE(first.read_until("first \n"));

  std::string two_byte_chars;
  for (int i = 0; i < 2000; ++i) two_byte_chars += "é";
  EXPECT_EQ(run_second("cut", two_byte_chars), handed_over);
  std::string expected;
  for (std::size_t i = 0; i < pf::hand_over_char_limit; ++i) expected += "é";
  EXPECT_TRUE(first.read_until(handed_block(expected))) << first.output().substr(0, 200);

  // A client that announces more than a hand-over may hold is closed without an answer; one
  // that sends nothing is let go; the first instance goes on serving.
  int huge = connect_raw(socket_path("cut"));
  ASSERT_GE(huge, 0);
  const unsigned char header[4] = {0xFF, 0xFF, 0xFF, 0x7F};
  ASSERT_EQ(::send(huge, header, sizeof header, MSG_NOSIGNAL), 4);
  EXPECT_EQ(read_answer(huge), 0);
  ::close(huge);
  int silent = connect_raw(socket_path("cut"));
  ASSERT_GE(silent, 0);
  EXPECT_EQ(read_answer(silent), 0);
  ::close(silent);

  EXPECT_EQ(run_second("cut", "quit"), handed_over);
  EXPECT_EQ(first.exit_code(), 0);
  EXPECT_EQ(first.output().find("handed ui 0\n\n"), std::string::npos)
      << "nothing of the refused clients arrived";
}

// A listener that serves one connection at a time holds a starter 2 s for every stalled peer
// ahead of it, so four of them keep it out beyond its own wait (hand_over_wait). Nothing here
// depends on how fast the machine is: the starter has its own wait, a peer that the listener
// must have let go before it took the starter is checked once the starter is answered, and a
// peer that no later arrival can push out is seen closed no earlier than its deadline.
TEST_F(SingleInstance, StalledPeersHoldUpNoStarterAndAreLetGoAtTheirDeadline) {
  // The listener's deadline for the whole text of a connection, from its arrival.
  constexpr auto text_deadline = 2s;
  constexpr std::size_t places = pf::hand_over_pending_limit;
  struct case_t {
    const char* what;
    std::size_t before;  // stalled peers that connect before the starter
    std::size_t after;   // stalled peers that connect once all of the starter's text is sent
    std::string sends;   // what each stalled peer sends; then nothing more, the connection left open
  };
  const case_t cases[] = {
      {"a few silent peers", 4, 0, ""},
      {"more silent peers than wait at once", 50, 0, ""},
      {"a flood of silent peers after the starter's text", 4, 50, ""},
      {"peers stalled inside the length", 4, 0, std::string("\x05\x00", 2)},
      {"peers stalled halfway through their text", 4, 0, hand_over_message("half a text").substr(0, 9)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    child_t first({INSTANCE_HELPER, "stalled", ""});
    ASSERT_TRUE(first.read_until("first \n"));
    const std::string path = socket_path("stalled");
    struct peers_t {
      std::vector<int> fds;
      std::vector<std::chrono::steady_clock::time_point> connecting;  // before each connect
      std::vector<std::size_t> later;                                 // connections that arrive after each
      ~peers_t() {
        for (int fd : fds) ::close(fd);
      }
      bool add(const std::string& path, const std::string& bytes, std::size_t arriving_after) {
        connecting.push_back(std::chrono::steady_clock::now());
        fds.push_back(connect_stalled(path, bytes));
        later.push_back(arriving_after);
        return fds.back() >= 0;
      }
    } peers;
    for (std::size_t i = 0; i < c.before; ++i)
      ASSERT_TRUE(peers.add(path, c.sends, c.before - i + c.after)) << "peer " << i;  // the starter counts

    if (c.after == 0) {
      EXPECT_EQ(pf::send_hand_over("stalled", "starter"), pf::hand_over_result_t::delivered);
    } else {
      // A starter whose text is all in before the flood, with the wait of send_hand_over; the
      // flood comes meanwhile, so that the starter's wait does not include it.
      const auto start = std::chrono::steady_clock::now();
      int starter = connect_stalled(path, hand_over_message("starter"));
      ASSERT_GE(starter, 0);
      auto flood = std::async(std::launch::async, [&] {
        for (std::size_t j = 0; j < c.after; ++j)
          if (!peers.add(path, c.sends, c.after - 1 - j)) return false;
        return true;
      });
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(
          pf::hand_over_wait - (std::chrono::steady_clock::now() - start));
      EXPECT_EQ(read_answer(starter, static_cast<int>(std::max<std::int64_t>(left.count(), 0))), 1)
          << "the starter was not answered within its wait";
      ::close(starter);
      ASSERT_TRUE(flood.get()) << "a peer of the flood could not connect";
    }
    // The listener takes connections in the order they came, and only the newest
    // hand_over_pending_limit of them can still wait: those that came that many silent
    // connections before the starter were let go before it was taken.
    for (std::size_t i = 0; i + places < c.before; ++i)
      EXPECT_EQ(read_answer(peers.fds[i], 0), 0) << "peer " << i << " was not pushed out";

    const auto endings = watch_endings(peers.fds, 30s);
    for (std::size_t i = 0; i < peers.fds.size(); ++i) {
      EXPECT_EQ(endings[i].answer, 0) << "peer " << i << " is let go without an answer";
      if (peers.later[i] < places && endings[i].answer == 0) {
        EXPECT_GE(endings[i].seen - peers.connecting[i], text_deadline)
            << "peer " << i << " was let go before its deadline, with no more than " << peers.later[i]
            << " arriving after it";
      }
    }

    EXPECT_EQ(run_second("stalled", "quit"), handed_over);
    EXPECT_TRUE(first.read_until(handed_block("quit")));
    EXPECT_EQ(first.exit_code(), 0);
    EXPECT_EQ(first.output(), "first \n" + handed_block("starter") + handed_block("quit"));
  }
}

TEST_F(SingleInstance, TheSocketOfAKilledFirstInstanceDoesNotBlockTheNextStart) {
  {
    child_t crashed({INSTANCE_HELPER, "stale", ""});
    ASSERT_TRUE(crashed.read_until("first \n"));
    ::kill(crashed.pid(), SIGKILL);
    crashed.wait();
  }
  struct stat st {};
  ASSERT_EQ(::lstat(socket_path("stale").c_str(), &st), 0);
  ASSERT_TRUE(S_ISSOCK(st.st_mode)) << "the killed instance left its socket behind";

  child_t first({INSTANCE_HELPER, "stale", ""});
  ASSERT_TRUE(first.read_until("first \n")) << first.output();
  EXPECT_EQ(run_second("stale", "hello"), handed_over);
  EXPECT_TRUE(first.read_until(handed_block("hello")));
  EXPECT_EQ(run_second("stale", "quit"), handed_over);
  EXPECT_EQ(first.exit_code(), 0);
}

TEST_F(SingleInstance, AFirstInstanceThatDoesNotAnswerIsLeftAloneWithinTheBound) {
  child_t hung({INSTANCE_HELPER, "hung", "", "--no-loop"});
  ASSERT_TRUE(hung.read_until("first \n"));
  EXPECT_EQ(run_second("hung", "hello"), not_answered);
  EXPECT_TRUE(hung.running()) << "a later instance ends no process";
}

TEST_F(SingleInstance, PeersOfAnotherUserAreRefusedBothWays) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  constexpr uid_t nobody = 65534;

  // A process of another user that reaches the socket (its file opened to everybody here, so
  // that only the credentials check stands in the way) is not heard.
  child_t first({INSTANCE_HELPER, "guarded", ""});
  ASSERT_TRUE(first.read_until("first \n"));
  const std::string path = socket_path("guarded");
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  pid_t intruder = ::fork();
  if (intruder == 0) {
    int file = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (file < 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(3);
    int fd = connect_raw("/proc/self/fd/" + std::to_string(file));
    if (fd < 0) ::_exit(2);
    // The send may already fail when the first instance closed the connection at once.
    std::string m = hand_over_message("intruder");
    (void)!::send(fd, m.data(), m.size(), MSG_NOSIGNAL);
    int answer = read_answer(fd);
    ::_exit(answer == 0 ? 0 : answer == 1 ? 1 : 5);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(intruder, &status, 0), intruder);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "intruder status " << status;
  EXPECT_EQ(run_second("guarded", "quit"), handed_over);
  EXPECT_EQ(first.exit_code(), 0);
  EXPECT_EQ(first.output().find("intruder"), std::string::npos);

  // A listener of another user is not handed anything.
  const std::string foreign = socket_path("foreign");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t listener = ::fork();
  if (listener == 0) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, foreign.c_str(), sizeof address.sun_path - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(2);
    if (::setgid(nobody) != 0 || ::setuid(nobody) != 0 || ::listen(fd, 4) != 0) ::_exit(3);
    if (::write(ready[1], "r", 1) != 1) ::_exit(4);
    for (;;) {  // answers everybody, as a squatter would
      int c = ::accept(fd, nullptr, nullptr);
      unsigned char one = 1;
      if (c >= 0 && ::send(c, &one, 1, MSG_NOSIGNAL) == 1) ::close(c);
    }
  }
  ::close(ready[1]);
  char r = 0;
  ASSERT_EQ(::read(ready[0], &r, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(pf::send_hand_over("foreign", "secret"), pf::hand_over_result_t::refused_peer);
  ::kill(listener, SIGKILL);
  ::waitpid(listener, nullptr, 0);
}

// The lock-free endpoint (a program of which several run, addressed per process) in the
// test's own process, whose main thread is the UI thread.
TEST_F(SingleInstance, AListenerWithoutLockTakesHandOversAndOwnsItsName) {
  pf::reset();
  pf::attach_ui_thread();
  const std::string name = "_glimmet_exec_start_param." + std::to_string(::getpid());
  std::vector<std::string> received;
  bool on_ui = true;
  std::string error;
  auto listener = pf::hand_over_listener_t::listen(
      name,
      [&](const std::string& text) {
        on_ui = on_ui && pf::is_ui_thread();
        received.push_back(text);
      },
      &error);
  ASSERT_TRUE(listener) << error;
  EXPECT_FALSE(pf::hand_over_listener_t::listen(
      name, [](const std::string&) {}, &error))
      << "the name is taken";

  auto sent = std::async(std::launch::async, [&] { return pf::send_hand_over(name, "front"); });
  auto end = std::chrono::steady_clock::now() + 10s;
  while (sent.wait_for(0s) != std::future_status::ready && std::chrono::steady_clock::now() < end)
    g_main_context_iteration(nullptr, FALSE);
  ASSERT_EQ(sent.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(sent.get(), pf::hand_over_result_t::delivered);
  EXPECT_EQ(received, std::vector<std::string>{"front"});
  EXPECT_TRUE(on_ui);

  // Hand-overs still waiting for the UI thread when the listener goes are not answered.
  auto late = std::async(std::launch::async, [&] { return pf::send_hand_over(name, "late", 3s); });
  while (pf::pending_messages() == 0 && late.wait_for(1ms) != std::future_status::ready) {
  }
  listener.reset();
  while (late.wait_for(0s) != std::future_status::ready) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(late.get(), pf::hand_over_result_t::not_answered);
  EXPECT_EQ(received.size(), 1u);
  EXPECT_EQ(pf::send_hand_over(name, "gone"), pf::hand_over_result_t::no_listener);
  pf::reset();
}

TEST(InstanceFolder, OnlyAFolderOfOursClosedToOthersIsUsed) {
  temp_dir_t base;
  const std::string uid = std::to_string(::geteuid());
  const std::string fallback = "/tmp/tovik-" + uid + "/";
  struct case_t {
    const char* what;
    std::function<void(const std::string&)> prepare;  // given the runtime folder
    bool use_runtime;                                 // else the fallback
    bool usable;
  };
  const std::vector<case_t> cases = {
      {"a private runtime folder", [](const std::string&) {}, true, true},
      {"a runtime folder open to others", [](const std::string& d) { ::chmod(d.c_str(), 0755); }, false,
       true},
      {"our folder in it is a link",
       [&](const std::string& d) { ::symlink(base.path().c_str(), (d + "/tovik").c_str()); }, true, false},
      {"our folder in it is open to others",
       [](const std::string& d) {
         ::mkdir((d + "/tovik").c_str(), 0700);
         ::chmod((d + "/tovik").c_str(), 0777);
       },
       true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    temp_dir_t runtime;
    c.prepare(runtime.path());
    scoped_env_t env("XDG_RUNTIME_DIR", runtime.path().c_str());
    std::string error;
    std::string folder = pf::instance_folder(&error);
    if (!c.usable) {
      EXPECT_EQ(folder, "");
      EXPECT_NE(error, "");
      EXPECT_EQ(pf::single_instance_t::claim("x", "", nullptr).role, pf::single_instance_t::role_t::failed);
      continue;
    }
    EXPECT_EQ(folder, c.use_runtime ? runtime.path() + "/tovik/" : fallback) << error;
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
}

TEST(HandOverText, IsCutOnCharacterBoundaries) {
  EXPECT_EQ(pf::cut_to_chars("abc", 2), "ab");
  EXPECT_EQ(pf::cut_to_chars("a中文", 2), "a中");
  EXPECT_EQ(pf::cut_to_chars("a中文", 3), "a中文");
  EXPECT_EQ(pf::cut_to_chars("", 0), "");
}

}  // namespace

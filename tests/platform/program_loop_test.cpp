// The program's loop: quit from any thread, a quit asked before the loop runs, and the quit
// signals reaching the program's orderly exit. The loop runs on the test's main thread; no
// display is needed.
#include "platform/program_loop.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/message_layer.h"

namespace pf = tovik::platform;
using namespace std::chrono_literals;

namespace {

// Stands guard over a loop that might never end: when the loop is still running after the
// limit, the guard notes that it had to step in and quits the loop itself.
class loop_guard_t {
 public:
  loop_guard_t() : m_thread([this] { watch(); }) {}
  ~loop_guard_t() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_done = true;
    }
    m_wake.notify_all();
    m_thread.join();
  }
  bool stepped_in() const { return m_stepped_in; }

 private:
  void watch() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_wake.wait_for(lock, 20s, [this] { return m_done; })) return;
    m_stepped_in = true;
    pf::quit(-1);
  }

  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_done = false;
  std::atomic<bool> m_stepped_in{false};
  std::thread m_thread;
};

struct ProgramLoop : ::testing::Test {
  void SetUp() override {
    pf::reset();
    pf::attach_ui_thread();
    pf::reset_quit();
  }
  void TearDown() override {
    pf::reset_quit();
    pf::reset();
  }
};

TEST_F(ProgramLoop, AQuitAskedBeforeTheLoopRunsIsKept) {
  for (const bool from_other_thread : {false, true}) {
    SCOPED_TRACE(from_other_thread ? "quit from another thread" : "quit from the UI thread");
    pf::reset_quit();
    if (from_other_thread)
      std::thread([] { pf::quit(5); }).join();
    else
      pf::quit(5);
    EXPECT_TRUE(pf::quit_requested());
    loop_guard_t guard;
    EXPECT_EQ(pf::run_main_loop(), 5);
    // The quit stays asked for: a second loop returns at once as well.
    EXPECT_EQ(pf::run_main_loop(), 5);
    EXPECT_FALSE(guard.stepped_in());
  }
}

TEST_F(ProgramLoop, AQuitFromAnotherThreadEndsTheRunningLoop) {
  {
    // The loop runs, delivers a task, and a worker then asks it to end.
    std::thread worker;
    ASSERT_TRUE(pf::post_task([&worker] { worker = std::thread([] { pf::quit(7); }); }));
    loop_guard_t guard;
    EXPECT_EQ(pf::run_main_loop(), 7);
    worker.join();
    EXPECT_FALSE(guard.stepped_in());
  }
  // A worker that asks while the loop is only starting: the quit is never lost, whichever
  // comes first.
  for (int round = 0; round < 2000; ++round) {
    pf::reset_quit();
    loop_guard_t guard;
    std::thread worker([round] { pf::quit(round); });
    const int code = pf::run_main_loop();
    worker.join();
    ASSERT_FALSE(guard.stepped_in()) << "round " << round << ": the quit was lost";
    ASSERT_EQ(code, round);
  }
}

TEST_F(ProgramLoop, EachQuitSignalCallsTheOrderlyExitOnTheUiThread) {
  struct case_t {
    int signal_number;
    bool while_running;  // sent while the loop runs, else before it runs
  };
  const case_t cases[] = {{SIGTERM, true}, {SIGINT, true}, {SIGHUP, true}, {SIGTERM, false}, {SIGHUP, false}};
  for (const case_t& c : cases) {
    SCOPED_TRACE("signal " + std::to_string(c.signal_number) +
                 (c.while_running ? " while running" : " before"));
    pf::reset_quit();
    int calls = 0;
    bool on_ui_thread = false;
    // Each case names an orderly exit of its own: the later one replaces the earlier.
    pf::catch_quit_signals([&calls, &on_ui_thread, &c] {
      ++calls;
      on_ui_thread = pf::is_ui_thread();
      pf::quit(100 + c.signal_number);
    });
    if (c.while_running)
      ASSERT_TRUE(pf::post_task([&c] { ::kill(::getpid(), c.signal_number); }));
    else
      ::kill(::getpid(), c.signal_number);
    loop_guard_t guard;
    EXPECT_EQ(pf::run_main_loop(), 100 + c.signal_number);
    EXPECT_FALSE(guard.stepped_in());
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(on_ui_thread);
  }
}

TEST_F(ProgramLoop, TheLoopRunsOnUntilTheOrderlyExitQuits) {
  // The orderly exit goes on in a later turn of the loop and hands its last step to a worker,
  // which ends the loop: the signal itself ends nothing.
  std::thread worker;
  bool later_turn = false;
  pf::catch_quit_signals([&] {
    ASSERT_TRUE(pf::post_task([&] {
      later_turn = true;
      worker = std::thread([] { pf::quit(3); });
    }));
  });
  ASSERT_TRUE(pf::post_task([] { ::kill(::getpid(), SIGINT); }));
  loop_guard_t guard;
  EXPECT_EQ(pf::run_main_loop(), 3);
  EXPECT_TRUE(later_turn);
  EXPECT_FALSE(guard.stepped_in());
  if (worker.joinable()) worker.join();

  // Without an orderly exit a signal ends the loop at once.
  pf::reset_quit();
  pf::catch_quit_signals({});
  ::kill(::getpid(), SIGHUP);
  loop_guard_t second_guard;
  EXPECT_EQ(pf::run_main_loop(), 0);
  EXPECT_FALSE(second_guard.stepped_in());
}

}  // namespace

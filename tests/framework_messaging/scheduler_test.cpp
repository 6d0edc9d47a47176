/*
 * Checks the timing rules of a scheduler that runs its tasks on a single worker thread. A task is
 * given an absolute first run time in ticks, and each run returns the interval to the next one,
 * with 0 ending the task. The tests use promises to wait for a certain run and then drain the
 * scheduler, so that a wrong extra run would have happened before the counters are read. Counters
 * are atomic and the log is locked, since the worker changes them while the test thread waits.
 */
#include "framework/task/scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr auto k_bound = std::chrono::seconds(10);  // liveness bound, not a speed check
constexpr std::int64_t k_hour = 3600 * task::k_ticks_per_second;

// Collects log lines from the worker thread. The function from fn() keeps a pointer to this
// object, so a Log must be declared before the scheduler that uses it and so outlive it.
struct Log {
  std::mutex lock;
  std::vector<std::pair<logger::level_t, std::string>> lines;
  logger::log_fn_t fn() {
    return [this](logger::level_t l, const std::string& t) {
      std::lock_guard<std::mutex> g(lock);
      lines.emplace_back(l, t);
    };
  }
  int count(logger::level_t level, const std::string& text) {
    std::lock_guard<std::mutex> g(lock);
    int n = 0;
    for (const auto& l : lines) n += l.first == level && l.second == text;
    return n;
  }
};

// Waits until every task due before now has had its turn on the worker: tasks run one at a
// time in due order, so a one-shot task posted now runs after them.
void drain(task::scheduler_t& s) {
  std::promise<void> done;
  // Needs a started scheduler; without a worker the wait runs into the bound. The ASSERT below
  // leaves just this helper, and the calling test goes on.
  s.post_once([&] { done.set_value(); }, 0);
  ASSERT_EQ(done.get_future().wait_for(k_bound), std::future_status::ready);
}

TEST(Scheduler, PastFirstRunRunsAtOnceAndZeroEndsTheTask) {
  Log log;
  task::scheduler_t s(log.fn());
  s.start();
  std::atomic<int> runs{0};
  std::promise<void> ran;
  // An hour in the past must mean "now", not an error and not a wait.
  s.schedule(task::system_ticks_now() - k_hour, [&]() -> std::int64_t {
    // Set on the first run only, because a second set_value on the same promise would throw.
    if (++runs == 1) ran.set_value();
    return 0;
  });
  ASSERT_EQ(ran.get_future().wait_for(k_bound), std::future_status::ready);
  drain(s);  // a task that ran again would have been due before this one
  EXPECT_EQ(runs, 1);
  s.stop();
}

TEST(Scheduler, TaskRepeatsAfterTheIntervalItReturns) {
  Log log;
  task::scheduler_t s(log.fn());
  s.start();
  std::atomic<int> runs{0};
  std::promise<void> ended;
  s.schedule(0, [&]() -> std::int64_t {
    // Runs one to four ask for another run one tick later and the fifth returns 0, so exactly five
    // runs are expected.
    if (++runs < 5) return 1;
    ended.set_value();
    return 0;
  });
  ASSERT_EQ(ended.get_future().wait_for(k_bound), std::future_status::ready);
  drain(s);
  EXPECT_EQ(runs, 5);
  s.stop();
}

TEST(Scheduler, ThrowingTaskIsLoggedAndRetriedAfterTheRetryInterval) {
  Log log;
  // One tick instead of the default interval, so the two retries take no noticeable time.
  task::scheduler_t s(log.fn(), /*retry_ticks=*/1);
  s.start();
  std::atomic<int> runs{0};
  std::promise<void> ended;
  s.schedule(0, [&]() -> std::int64_t {
    // The first run throws a std::exception and the second a plain int. Both are logged with the
    // same text and retried, which makes three runs and two log lines.
    int n = ++runs;
    if (n == 1) throw std::runtime_error("first");
    if (n == 2) throw 7;
    ended.set_value();
    return 0;
  });
  ASSERT_EQ(ended.get_future().wait_for(k_bound), std::future_status::ready);
  s.stop();
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(log.count(logger::error, "timing task capture unknown exception"), 2);
}

TEST(Scheduler, StopRunsNoPendingTaskAgainEvenAfterARestart) {
  Log log;
  task::scheduler_t s(log.fn());
  std::atomic<int> early{0}, repeating{0};
  // The comma expression counts the run and returns 0. The stop below must throw the task away
  // although it never had a worker.
  s.schedule(0, [&]() -> std::int64_t { return ++early, 0; });  // due, but no worker yet
  s.stop();
  s.start();
  std::promise<void> started;
  s.schedule(0, [&]() -> std::int64_t {
    if (++repeating == 1) started.set_value();
    return 1;
  });
  ASSERT_EQ(started.get_future().wait_for(k_bound), std::future_status::ready);
  s.stop();
  // Read after stop() has returned; the final comparison relies on no run being in progress by
  // then.
  int after_stop = repeating;
  s.start();
  // Drained twice, so a repeating task that survived the restart would have had time to come due
  // again and be counted.
  drain(s);
  drain(s);
  s.stop();
  EXPECT_EQ(early, 0);
  EXPECT_EQ(repeating, after_stop);
}

TEST(Scheduler, CancelEndsTheTaskAndReleasingTheHandleDoesNot) {
  Log log;
  task::scheduler_t s(log.fn());
  std::atomic<int> cancelled_runs{0}, kept_runs{0};
  // Cancelled before the worker starts, so it must not run even once. Returning 1 would make it
  // repeat if the cancel had no effect.
  auto cancelled = s.schedule(0, [&]() -> std::int64_t { return ++cancelled_runs, 1; });
  s.schedule(0, [&]() -> std::int64_t { return ++kept_runs, 0; });  // handle released at once
  s.cancel(cancelled);
  // A null handle is accepted and writes no log line, which is why just one "cancel timer..." is
  // counted below.
  s.cancel(nullptr);
  s.start();
  drain(s);
  s.stop();
  EXPECT_EQ(cancelled_runs, 0);
  EXPECT_EQ(kept_runs, 1);
  EXPECT_EQ(log.count(logger::debug, "cancel timer..."), 1);
}

TEST(Scheduler, PostOnceRunsOnceAndLogsAThrow) {
  Log log;
  task::scheduler_t s(log.fn());
  s.start();
  std::atomic<int> runs{0};
  s.post_once([&] { ++runs; }, 0);
  // An exception in a one-shot task must not end the worker; the drain after it would otherwise
  // time out. Its log text differs from that of repeating tasks.
  s.post_once([] { throw std::runtime_error("x"); }, 0);
  drain(s);
  s.stop();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(log.count(logger::error, "once task capture unknown exception"), 1);
}

TEST(Scheduler, TasksDueTogetherRunOneAfterTheOtherOnOneThread) {
  Log log;
  task::scheduler_t s(log.fn());
  std::mutex m;
  std::vector<std::thread::id> threads;
  std::atomic<int> inside{0}, overlaps{0};
  auto body = [&]() -> std::int64_t {
    // A count above one means that another body is running at the same moment. The sleep keeps
    // each body inside long enough for a second worker to be noticed.
    if (++inside > 1) ++overlaps;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
      std::lock_guard<std::mutex> g(m);
      threads.push_back(std::this_thread::get_id());
    }
    --inside;
    return 0;
  };
  // Both tasks get the same due time and are queued before start, so both are waiting when the
  // worker begins.
  std::int64_t due = task::system_ticks_now();
  s.schedule(due, body);
  s.schedule(due, body);
  s.start();
  drain(s);
  s.stop();
  ASSERT_EQ(threads.size(), 2u);
  EXPECT_EQ(threads[0], threads[1]);
  EXPECT_NE(threads[0], std::this_thread::get_id());
  EXPECT_EQ(overlaps, 0);
}

}  // namespace

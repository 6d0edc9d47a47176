// The retry queue: outcomes and attempt budgets, back-off, order, failures of the producer's
// functions, the bound on the queue and a stop that never waits for a back-off or a queued task.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "centerlink/retry.h"
#include "support.h"

namespace {

using tovik::pb::retry_t;
using namespace std::chrono_literals;
using hubrello_test::lines_t;

// What one task saw: its attempts and its completions.
struct probe_t {
  std::mutex lock;
  std::vector<std::chrono::steady_clock::time_point> attempts;
  std::vector<std::string> done;
  std::promise<void> finished;

  // A run function that returns results[i] on attempt i ("" after the last).
  retry_t::run_fn_t run(std::vector<std::string> results) {
    return [this, results] {
      std::lock_guard<std::mutex> g(lock);
      attempts.push_back(std::chrono::steady_clock::now());
      const std::size_t i = attempts.size() - 1;
      return i < results.size() ? results[i] : std::string();
    };
  }
  retry_t::done_fn_t on_done() {
    return [this](const std::string& result) {
      std::lock_guard<std::mutex> g(lock);
      done.push_back(result);
      if (done.size() == 1) finished.set_value();
    };
  }
  bool wait_done() { return finished.get_future().wait_for(20s) == std::future_status::ready; }
  std::size_t attempt_count() {
    std::lock_guard<std::mutex> g(lock);
    return attempts.size();
  }
};

retry_t::options_t quick(std::chrono::milliseconds backoff = 1ms) {
  retry_t::options_t o;
  o.backoff = backoff;
  return o;
}

TEST(RetryQueue, OutcomesFollowTheAttemptBudgetWhichNeverWraps) {
  struct row_t {
    const char* name;
    int total;
    unsigned left;
    std::vector<std::string> results;
    std::size_t attempts;
    std::string done;
    std::size_t retry_lines;
  };
  const row_t rows[] = {
      {"first attempt succeeds", 3, 3, {"ok"}, 1, "ok", 0},
      {"single attempt fails", 1, 1, {}, 1, "", 0},
      {"second attempt succeeds", 3, 3, {"", "second"}, 2, "second", 1},
      {"every attempt fails", 3, 3, {}, 3, "", 2},
      {"no attempt left (would wrap)", 3, 0, {}, 1, "", 0},
      {"more left than the budget", 2, 5, {}, 2, "", 1},
      {"budget of zero", 0, 0, {}, 1, "", 0},
      {"negative budget", -5, 2, {}, 1, "", 0},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    lines_t log;
    probe_t probe;
    retry_t queue(log.fn(), quick());
    ASSERT_TRUE(queue.start());
    ASSERT_TRUE(queue.push(row.total, row.left, probe.run(row.results), probe.on_done()));
    ASSERT_TRUE(probe.wait_done());
    queue.stop();
    EXPECT_EQ(probe.attempt_count(), row.attempts);
    EXPECT_EQ(probe.done, std::vector<std::string>{row.done});
    EXPECT_EQ(log.count("retry task..."), row.retry_lines);
    EXPECT_EQ(log.all().size(), row.retry_lines) << "no other line";
  }
}

TEST(RetryQueue, BackOffGrowsWithTheAttemptsMade) {
  probe_t probe;
  retry_t queue(nullptr, quick(60ms));
  queue.start();
  queue.push(3, 3, probe.run({}), probe.on_done());
  ASSERT_TRUE(probe.wait_done());
  ASSERT_EQ(probe.attempt_count(), 3u);
  EXPECT_GE(probe.attempts[1] - probe.attempts[0], 60ms);
  EXPECT_GE(probe.attempts[2] - probe.attempts[1], 120ms);
}

TEST(RetryQueue, TasksPushedDuringABackOffRunAfterItAndTheRetryGoesBehindThem) {
  lines_t log;
  std::mutex lock;
  std::vector<std::string> order;
  auto run_as = [&](std::string name, std::string result) {
    return [&, name, result] {
      std::lock_guard<std::mutex> g(lock);
      order.push_back(name);
      return result;
    };
  };
  std::promise<void> a_done;
  retry_t queue(log.fn(), quick(1s));  // ample time to push B and C meanwhile
  queue.start();
  std::atomic<int> a_attempts{0};
  queue.push(
      2, 2,
      [&] {
        std::lock_guard<std::mutex> g(lock);
        order.push_back("A");
        return ++a_attempts == 2 ? std::string("a") : std::string();
      },
      [&](const std::string&) { a_done.set_value(); });
  ASSERT_TRUE(log.wait("retry task..."));
  queue.push(1, 1, run_as("B", "b"), nullptr);
  queue.push(1, 1, run_as("C", "c"), nullptr);
  ASSERT_EQ(a_done.get_future().wait_for(20s), std::future_status::ready);
  queue.stop();
  EXPECT_EQ(order, (std::vector<std::string>{"A", "B", "C", "A"}));
}

TEST(RetryQueue, AThrowingRunEndsItsTaskWithAnEmptyResultAndTheWorkerGoesOn) {
  lines_t log;
  probe_t std_error, unknown_error, next;
  retry_t queue(log.fn(), quick());
  queue.push(
      3, 3, []() -> std::string { throw std::runtime_error("no route"); }, std_error.on_done());
  queue.push(
      3, 3, []() -> std::string { throw 42; }, unknown_error.on_done());
  queue.push(1, 1, next.run({"fine"}), next.on_done());
  queue.start();
  ASSERT_TRUE(next.wait_done());
  queue.stop();
  EXPECT_EQ(std_error.done, std::vector<std::string>{""});
  EXPECT_EQ(unknown_error.done, std::vector<std::string>{""});
  EXPECT_EQ(next.done, std::vector<std::string>{"fine"});
  EXPECT_EQ(log.count("run task error[no route]"), 1u);
  EXPECT_EQ(log.count("run task unknown error"), 1u);
  EXPECT_EQ(log.count("retry task..."), 0u) << "a throwing task is not retried";
}

TEST(RetryQueue, AThrowingDoneIsLoggedAndStaysInTheWorker) {
  lines_t log;
  probe_t next;
  retry_t queue(log.fn(), quick());
  queue.start();
  queue.push(
      1, 1, [] { return std::string("x"); }, [](const std::string&) { throw std::logic_error("page gone"); });
  queue.push(
      1, 1, [] { return std::string(); }, [](const std::string&) { throw 7; });
  queue.push(1, 1, next.run({"after"}), next.on_done());
  ASSERT_TRUE(next.wait_done());
  queue.stop();
  EXPECT_EQ(next.done, std::vector<std::string>{"after"});
  EXPECT_EQ(log.count("task done error[page gone]"), 1u);
  EXPECT_EQ(log.count("task done unknown error"), 1u);
}

TEST(RetryQueue, StopCutsTheBackOffShortAndEndsTheWaitingTask) {
  lines_t log;
  probe_t probe;
  retry_t queue(log.fn(), quick(1h));
  queue.start();
  queue.push(3, 3, probe.run({}), probe.on_done());
  ASSERT_TRUE(log.wait("retry task..."));
  auto stopped = std::async(std::launch::async, [&] { queue.stop(); });
  ASSERT_EQ(stopped.wait_for(20s), std::future_status::ready) << "stop waited for the back-off";
  EXPECT_EQ(probe.attempt_count(), 1u);
  EXPECT_EQ(probe.done, std::vector<std::string>{""});
}

TEST(RetryQueue, StopEndsTasksThatHaveNotRunWithoutRunningThem) {
  // Never started: the queued tasks end at stop, on the caller's thread.
  {
    probe_t a, b;
    retry_t queue(nullptr, quick());
    queue.push(1, 1, a.run({"a"}), a.on_done());
    queue.push(1, 1, b.run({"b"}), b.on_done());
    queue.stop();
    EXPECT_EQ(a.attempt_count() + b.attempt_count(), 0u);
    EXPECT_EQ(a.done, std::vector<std::string>{""});
    EXPECT_EQ(b.done, std::vector<std::string>{""});
    EXPECT_FALSE(queue.start()) << "a stopped queue does not start again";
  }
  // Started, stopped while an attempt runs (here from inside it): that attempt finishes, the
  // one queued behind it does not run.
  {
    probe_t a, b;
    retry_t queue(nullptr, quick());
    queue.push(
        1, 1,
        [&] {
          queue.stop();  // from the worker's own thread: returns without waiting for itself
          return std::string("a");
        },
        a.on_done());
    queue.push(1, 1, b.run({"b"}), b.on_done());
    queue.start();
    ASSERT_TRUE(a.wait_done());
    queue.stop();
    EXPECT_EQ(a.done, std::vector<std::string>{"a"});
    EXPECT_EQ(b.attempt_count(), 0u);
    EXPECT_EQ(b.done, std::vector<std::string>{""});
  }
}

TEST(RetryQueue, CanBeDestroyedFromInsideItsOwnTask) {
  auto queue = std::make_unique<retry_t>(nullptr, quick());
  std::promise<void> gone;
  queue->push(
      1, 1, [] { return std::string("x"); },
      [&](const std::string&) {
        queue.reset();
        gone.set_value();
      });
  queue->start();
  EXPECT_EQ(gone.get_future().wait_for(20s), std::future_status::ready);
}

TEST(RetryQueue, IsBoundedAndRefusedTasksStillGetTheirDone) {
  lines_t log;
  retry_t::options_t options = quick();
  options.queue_limit = 2;
  retry_t queue(log.fn(), options);
  probe_t a, b, c;
  EXPECT_TRUE(queue.push(1, 1, a.run({"a"}), a.on_done()));
  EXPECT_TRUE(queue.push(1, 1, b.run({"b"}), b.on_done()));
  EXPECT_FALSE(queue.push(1, 1, c.run({"c"}), c.on_done()));
  EXPECT_EQ(c.done, std::vector<std::string>{""}) << "refused: done at once";
  EXPECT_EQ(log.count("retry queue refused a task"), 1u);

  queue.start();
  ASSERT_TRUE(a.wait_done());
  ASSERT_TRUE(b.wait_done());
  EXPECT_EQ(c.attempt_count(), 0u);
  queue.stop();

  probe_t late;
  EXPECT_FALSE(queue.push(1, 1, late.run({"late"}), late.on_done()));
  EXPECT_EQ(late.done, std::vector<std::string>{""}) << "after stop";
}

}  // namespace

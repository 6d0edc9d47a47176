// The UI-thread message layer, driven by a real GLib main loop on the test's main thread.
#include "platform/message_layer.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pf = tovik::platform;
using namespace std::chrono_literals;

namespace {

// Runs the default main context until `done` holds or five seconds pass.
template <typename Pred>
bool pump_until(Pred done, std::chrono::milliseconds limit = 5000ms) {
  // The condition is tested before the clock, so one that already holds returns true whatever the
  // limit. The steady clock keeps changes of the system time out of the deadline.
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // The iteration must not block: with no source ready, a blocking one could sleep past the
    // deadline. It returns false when nothing was dispatched, and the short sleep then keeps the
    // loop from spinning.
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Runs for the full span whatever happens. Tests use it to show that something does not arrive,
// where there is no condition to wait for.
void pump_for(std::chrono::milliseconds span) {
  auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end)
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
}

struct MessageLayer : ::testing::Test {
  void SetUp() override {
    // Resetting comes first so that windows, timers or queued messages of an earlier test cannot
    // reach this one. The thread that attaches here is also the one that pumps.
    pf::reset();
    pf::attach_ui_thread();
  }
  void TearDown() override {
    pf::reset();
    pump_for(5ms);  // let idle sources of this test run against the empty layer
  }
};

TEST_F(MessageLayer, PostsFromWorkersArriveOnTheUiThreadInOrderPerSender) {
  const auto ui = std::this_thread::get_id();
  std::map<unsigned, std::vector<long>> seen;  // sender -> values in arrival order
  std::atomic<bool> off_thread{false};
  auto id = pf::register_window([&](unsigned msg, pf::wparam_t w, pf::lparam_t l) -> pf::result_t {
    if (std::this_thread::get_id() != ui) off_thread = true;
    // The map has no lock: it relies on handlers running on the pumping thread, which the line
    // above checks.
    seen[msg].push_back(l);
    EXPECT_EQ(w, msg * 10u);
    return 0;
  });
  constexpr int senders = 4, per_sender = 500;
  std::vector<std::thread> threads;
  for (unsigned s = 0; s < senders; ++s)
    threads.emplace_back([=] {
      // The message number doubles as the sender's identity, and w is derived from it to show that
      // arguments stay with their message. Sender 3 posts 0x503 (1283) with w = 12830 and l from 0
      // to 499.
      for (long i = 0; i < per_sender; ++i) EXPECT_TRUE(pf::post(id, 0x500 + s, (0x500 + s) * 10u, i));
    });
  // Nothing pumps before the joins, so all 4 * 500 = 2000 messages wait at once. Raising the
  // counts beyond the queue limit would make posts fail.
  for (auto& t : threads) t.join();
  ASSERT_TRUE(pump_until([&] {
    size_t n = 0;
    for (auto& [k, v] : seen) n += v.size();
    return n == senders * per_sender;
  }));
  EXPECT_FALSE(off_thread);
  // Order is promised per sender only; how the four senders interleave is left open.
  for (auto& [msg, values] : seen)
    for (long i = 0; i < per_sender; ++i) ASSERT_EQ(values[i], i) << "sender " << msg;
}

TEST_F(MessageLayer, SendWaitsForTheHandlerFromAWorkerAndRunsDirectlyOnTheUiThread) {
  std::string written;
  auto id = pf::register_window([&](unsigned msg, pf::wparam_t w, pf::lparam_t) -> pf::result_t {
    // The handler writes into the sender's own string, as the browser-created message does.
    *reinterpret_cast<std::string*>(w) = "main_view";
    written = "handled";
    return msg + 1;
  });

  std::optional<pf::result_t> worker_result;
  std::string worker_name;
  std::thread worker([&] {
    std::string name;
    worker_result = pf::send(id, 0x800, reinterpret_cast<pf::wparam_t>(&name), 0);
    worker_name = name;
  });
  // This thread must pump before it joins: the worker is blocked in its send until the handler has
  // run here.
  ASSERT_TRUE(pump_until([&] { return worker_result.has_value(); }));
  // The name is copied after the result is set, so a visible result does not yet mean that the
  // name is complete. The join does.
  worker.join();
  EXPECT_EQ(*worker_result, 0x801);
  EXPECT_EQ(worker_name, "main_view");

  // On the UI thread: synchronous, nothing queued.
  written.clear();
  std::string name;
  // There is no pumping between this call and the checks below, so the handler must have run
  // inside the call itself.
  auto direct = pf::send(id, 0x900, reinterpret_cast<pf::wparam_t>(&name), 0);
  ASSERT_TRUE(direct.has_value());
  EXPECT_EQ(*direct, 0x901);
  EXPECT_EQ(written, "handled");
  EXPECT_EQ(name, "main_view");
  EXPECT_EQ(pf::pending_messages(), 0u);
}

TEST_F(MessageLayer, PostsToAWindowDestroyedUnderWorkersAreDropped) {
  // The window's state lives on the heap and is freed with the window, as a real window's
  // is: a late delivery would touch freed memory (the sanitizer build reports it).
  struct window_state_t {
    int calls = 0;
  };
  auto* state = new window_state_t;
  auto id = pf::register_window([state](unsigned, pf::wparam_t, pf::lparam_t) -> pf::result_t {
    ++state->calls;
    return 0;
  });
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i)
    workers.emplace_back([&] {
      while (!stop) pf::post(id, 0x801);
    });
  ASSERT_TRUE(pump_until([&] { return state->calls > 100; }));
  while (pf::pending_messages() == 0) std::this_thread::sleep_for(1ms);  // messages for it are queued
  // The window must go before its state is freed, because its handler dereferences the pointer.
  // The workers keep posting to the dead id throughout the pumping that follows.
  pf::unregister_window(id);
  delete state;
  pump_for(50ms);
  stop = true;
  // The workers are joined before the last pump, so nothing new can be queued when the count is
  // checked.
  for (auto& w : workers) w.join();
  pump_for(20ms);
  EXPECT_EQ(pf::pending_messages(), 0u);
  EXPECT_FALSE(pf::post(id, 0x801));
  EXPECT_FALSE(pf::send(id, 0x800).has_value());
  EXPECT_FALSE(pf::window_exists(id));
}

TEST_F(MessageLayer, WaitingSendersAreReleasedWhenTheirWindowGoesOrTheLayerShutsDown) {
  auto id = pf::register_window([](unsigned, pf::wparam_t, pf::lparam_t) -> pf::result_t { return 7; });
  // Window destroyed while the send waits in the queue.
  std::optional<pf::result_t> result{42};
  std::atomic<bool> returned{false};
  std::thread sender([&] {
    // The 60 s limit is far beyond the 5 s pump below, so a sender that returns in time was
    // released by the window's removal and not by its own timeout. The result starts at 42, so an
    // empty one must come from this call.
    result = pf::send(id, 0x800, 0, 0, 60000ms);
    returned = true;
  });
  while (pf::pending_messages() == 0) std::this_thread::sleep_for(1ms);  // queued, not yet delivered
  pf::unregister_window(id);
  ASSERT_TRUE(pump_until([&] { return returned.load(); }));
  sender.join();
  EXPECT_FALSE(result.has_value());

  // Shutdown with nobody running the loop: the sender is released at once.
  auto id2 = pf::register_window([](unsigned, pf::wparam_t, pf::lparam_t) -> pf::result_t { return 7; });
  returned = false;
  result = 42;
  std::thread sender2([&] {
    result = pf::send(id2, 0x800, 0, 0, 60000ms);
    returned = true;
  });
  while (pf::pending_messages() == 0) std::this_thread::sleep_for(1ms);
  pf::shutdown();
  // The join blocks this thread without pumping, so the shutdown itself has to release the sender.
  sender2.join();
  EXPECT_FALSE(result.has_value());
  EXPECT_FALSE(pf::post(id2, 0x801));
  EXPECT_FALSE(pf::post_task([] {}));
}

TEST_F(MessageLayer, ASendThatRanOutOfTimeIsNeverDeliveredLater) {
  int calls = 0;
  auto id = pf::register_window([&](unsigned, pf::wparam_t w, pf::lparam_t) -> pf::result_t {
    ++calls;
    *reinterpret_cast<std::string*>(w) = "late";  // would write into a dead stack frame
    return 1;
  });
  std::thread sender([&] {
    std::string name;
    EXPECT_FALSE(pf::send(id, 0x800, reinterpret_cast<pf::wparam_t>(&name), 0, 20ms).has_value());
  });
  sender.join();  // the loop is not running: the limit ends the wait
  // Gives the abandoned message its chance to arrive; without this pump the zero count would prove
  // nothing.
  pump_for(20ms);
  EXPECT_EQ(calls, 0);
}

TEST_F(MessageLayer, TimersTickUntilKilledOrTheirWindowGoes) {
  std::map<unsigned, int> ticks;
  auto id = pf::register_window([&](unsigned msg, pf::wparam_t w, pf::lparam_t) -> pf::result_t {
    // The timer's number comes back as w, so both timers share one handler and are counted apart.
    if (msg == pf::timer_message) ++ticks[w];
    return 0;
  });
  ASSERT_TRUE(pf::set_timer(id, 1, 2));
  ASSERT_TRUE(pf::set_timer(id, 2, 2));
  ASSERT_TRUE(pump_until([&] { return ticks[1] >= 3 && ticks[2] >= 3; }));
  EXPECT_TRUE(pf::kill_timer(id, 1));
  EXPECT_FALSE(pf::kill_timer(id, 1));
  int frozen = ticks[1];
  // Timer 2 serves as the clock: if timer 1 stopped at 4 ticks, this waits until timer 2 has 9,
  // time enough for a surviving timer 1 to show itself.
  ASSERT_TRUE(pump_until([&] { return ticks[2] >= frozen + 5; }));
  EXPECT_EQ(ticks[1], frozen);

  pf::unregister_window(id);
  int last = ticks[2];
  pump_for(30ms);
  EXPECT_EQ(ticks[2], last);
  EXPECT_FALSE(pf::set_timer(id, 3, 1));
}

TEST_F(MessageLayer, TheQueueIsBounded) {
  auto id = pf::register_window([](unsigned, pf::wparam_t, pf::lparam_t) -> pf::result_t { return 0; });
  std::thread filler([&] {
    // The loop is not pumped until the filler has been joined, so no place is freed and the next
    // post is exactly one too many.
    for (size_t i = 0; i < pf::queue_limit; ++i) ASSERT_TRUE(pf::post(id, 0x801));
    EXPECT_FALSE(pf::post(id, 0x801));
    // A send needs a place in the same full queue. The limit bounds the wait should it block.
    EXPECT_FALSE(pf::send(id, 0x800, 0, 0, 1000ms).has_value());
  });
  filler.join();
  ASSERT_TRUE(pump_until([] { return pf::pending_messages() == 0; }));
  EXPECT_TRUE(pf::post(id, 0x801));
}

TEST_F(MessageLayer, WindowsAreFoundByTheirNativePointer) {
  int a = 0, b = 0;
  auto ida = pf::register_window([](unsigned, pf::wparam_t, pf::lparam_t) -> pf::result_t { return 0; }, &a);
  auto idb = pf::register_window([](unsigned, pf::wparam_t, pf::lparam_t) -> pf::result_t { return 0; }, &b);
  EXPECT_NE(ida, idb);
  EXPECT_EQ(pf::find_window(&b), idb);
  EXPECT_EQ(pf::native_of(ida), &a);
  pf::unregister_window(idb);
  EXPECT_EQ(pf::find_window(&b), pf::no_window);
  EXPECT_EQ(pf::native_of(idb), nullptr);
}

TEST_F(MessageLayer, WhatAHandlerATaskOrATimerThrowsIsLoggedAndContained) {
  std::vector<std::string> contained;
  pf::set_exception_log([&](const std::string& line) { contained.push_back(line); });
  std::vector<long> delivered;
  auto id = pf::register_window([&](unsigned msg, pf::wparam_t, pf::lparam_t l) -> pf::result_t {
    if (msg == pf::timer_message) throw std::runtime_error("timer failed");
    // The value of l picks the outcome: 2 throws a standard exception, 4 throws a plain int, and
    // the others are recorded.
    if (l == 2) throw std::runtime_error("handler failed");
    if (l == 4) throw 4;
    delivered.push_back(l);
    return l;
  });
  // Posted from another thread so that all of them wait in one batch.
  std::thread poster([&] {
    for (long i = 1; i <= 5; ++i) pf::post(id, 0x500, 0, i);
    pf::post_task([] { throw std::logic_error("task failed"); });
    pf::post(id, 0x500, 0, 6);
  });
  poster.join();
  // Message 6 was posted behind the throwing task, so its arrival shows that the batch went on
  // after all three throws.
  ASSERT_TRUE(pump_until([&] { return delivered.size() == 4; }));
  EXPECT_EQ(delivered, (std::vector<long>{1, 3, 5, 6}));
  // A sender whose handler threw gets no result and is released.
  std::optional<pf::result_t> sent{42};
  std::thread sender([&] { sent = pf::send(id, 0x500, 0, 2); });
  ASSERT_TRUE(pump_until([&] { return contained.size() >= 4; }));
  sender.join();
  EXPECT_FALSE(sent.has_value());
  // A timer that throws keeps ticking.
  ASSERT_TRUE(pf::set_timer(id, 1, 1));
  // Three lines from the batch and one from the send make four, so reaching six takes two throwing
  // ticks of the same timer.
  ASSERT_TRUE(pump_until([&] { return contained.size() >= 6; }));
  pf::kill_timer(id, 1);
  // The log function holds a reference to the local vector, so it is taken out before the test
  // ends.
  pf::set_exception_log(nullptr);
  EXPECT_EQ(contained[0], "exception contained in a window's message handler: handler failed");
  EXPECT_EQ(contained[1], "exception contained in a window's message handler: an exception of unknown type");
  EXPECT_EQ(contained[2], "exception contained in a task on the UI thread: task failed");
  EXPECT_EQ(contained[3], contained[0]);  // the sent one
  EXPECT_EQ(contained[4], "exception contained in a window's timer: timer failed");
  EXPECT_EQ(contained[5], contained[4]);
}

TEST_F(MessageLayer, UiThreadOnlyOperationsEndTheProcessWhenCalledFromAnotherThread) {
  // This style runs the test binary afresh for each death check instead of continuing in a bare
  // fork, which suits a process that uses threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto id = pf::register_window([](unsigned, pf::wparam_t, pf::lparam_t) -> pf::result_t { return 0; });
  // Joining at once means that the operation has finished on return, so a flag it sets can be read
  // without a lock.
  auto from_worker = [](auto operation) { std::thread(operation).join(); };
  EXPECT_DEATH(from_worker([id] { pf::set_timer(id, 1, 10); }), "set_timer called off the UI thread");
  EXPECT_DEATH(from_worker([id] { pf::kill_timer(id, 1); }), "kill_timer called off the UI thread");
  EXPECT_DEATH(from_worker([id] { pf::native_of(id); }), "native_of called off the UI thread");
  EXPECT_DEATH(from_worker([id] { pf::unregister_window(id); }),
               "unregister_window called off the UI thread");
  EXPECT_DEATH(from_worker([] { pf::register_window(nullptr); }), "register_window called off the UI thread");
  EXPECT_DEATH(from_worker([] { pf::require_ui_thread("an operation of the browser layer"); }),
               "an operation of the browser layer called off the UI thread");
  // Posting and sending stay open to every thread.
  bool posted = false;
  from_worker([&] { posted = pf::post(id, 0x500); });
  EXPECT_TRUE(posted);
}

}  // namespace

/*
 * Checks how the update executor reads its command line and what it does with its program and
 * service entries. Most tests give run_executor an argument list and entries whose actions count
 * or record their calls, then compare the result, the calls and the recorded log lines. The result
 * tells whether the arguments selected the executor, not whether its work succeeded: a bad id and
 * a failed service restart both return true.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/update/auto_update.h"

namespace {

struct recorded_log_t {
  std::vector<std::string> lines;
  auto_update_t::log_fn_t fn() {
    // The returned function keeps a pointer to this recorder, so the recorder must outlive the
    // executor. The tests declare it first, which destroys it last. A text "x" logged at level 2
    // is stored as "2 x".
    return [this](logger::level_t level, const std::string& text) {
      lines.push_back(std::to_string(level) + " " + text);
    };
  }
};

TEST(update_executor, runs_only_for_exactly_auto_update_and_an_id) {
  using args_t = std::vector<const char*>;
  // One, two and four arguments fail on their count; the lists of three fail on the word, which
  // must match in case and without a trailing space.
  const args_t cases[] = {
      {"console"},
      {"console", "auto_update"},
      {"console", "AUTO_UPDATE", "42"},
      {"console", "Auto_update", "42"},
      {"console", "auto_update ", "42"},
      {"console", "auto_update", "42", "43"},
      {"console", "kestrine", "42"},
  };
  for (const args_t& args : cases) {
    recorded_log_t log;
    auto_update_t executor(log.fn(), {});
    int calls = 0;
    std::vector<executor_entry_t> entries{{false, "/nonexistent/console", [&calls](unsigned int) {
                                             ++calls;
                                             return false;
                                           }}};
    EXPECT_FALSE(executor.run_executor(static_cast<int>(args.size()), args.data(), entries));
    EXPECT_EQ(calls, 0);
    // Stops the test on an empty log, since back() on an empty vector is undefined.
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.back(), "2 [update] no auto update");
  }
}

TEST(update_executor, hands_the_old_id_to_each_program_entry) {
  recorded_log_t log;
  auto_update_t executor(log.fn(), {});
  std::vector<unsigned int> seen;
  auto record = [&seen](unsigned int id) {
    seen.push_back(id);
    return false;
  };
  std::vector<executor_entry_t> entries{
      {false, "/nonexistent/console", record}, {false, "", record}, {false, "glimmet", record}};
  const char* args[] = {"console", "auto_update", "4321"};
  EXPECT_TRUE(executor.run_executor(3, args, entries));
  EXPECT_EQ(seen, (std::vector<unsigned int>{4321, 4321}));  // the entry without a name is skipped
  EXPECT_EQ(log.lines.back(), "2 [update] run auto update executor[auto_update]");
}

TEST(update_executor, an_id_that_is_no_number_ends_it_quietly) {
  recorded_log_t log;
  auto_update_t executor(log.fn(), {});
  int calls = 0;
  std::vector<executor_entry_t> entries{{false, "/nonexistent/console", [&calls](unsigned int) {
                                           ++calls;
                                           // The id is converted before the entries are run, so
                                           // this action is not reached.
                                           return true;
                                         }}};
  const char* args[] = {"console", "auto_update", "pid"};
  EXPECT_TRUE(executor.run_executor(3, args, entries));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(log.lines.back(), "5 [update] process id[pid] error[invalid stoul argument]");
}

TEST(update_executor, the_kill_action_never_ends_the_executor_itself) {
  // Given its own process id, the action must return false. That the test process lives to compare
  // the result is part of the check.
  EXPECT_FALSE(make_kill_action()(static_cast<unsigned int>(::getpid())));
}

TEST(update_executor, reports_a_service_it_cannot_restart) {
  recorded_log_t log;
  auto_update_t executor(log.fn(), {});
  std::vector<executor_entry_t> entries{{true, "tovik-test-no-such.service", {}}};
  const char* args[] = {"console", "auto_update", "1"};
  EXPECT_TRUE(executor.run_executor(3, args, entries));
  // Without a service manager, or with one that does not know the service.
  ASSERT_GE(log.lines.size(), 3u);
  // The text after "error[" depends on the machine, so the match stops at the bracket.
  EXPECT_NE(log.lines[2].find("service[tovik-test-no-such.service] error["), std::string::npos)
      << log.lines[2];
  // rfind with position 0 can match at the start alone, which makes this a prefix test.
  EXPECT_EQ(log.lines[2].rfind("5 [update] ", 0), 0u) << log.lines[2];
}

}  // namespace

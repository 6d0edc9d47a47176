// The callbacks the window layer hands to GLib run inside the message layer's guard: what they
// throw is reported to the exception log and goes no further; what they answer and take passes
// through unchanged.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/window_guard.h"

namespace pf = tovik::platform;

namespace {

int g_calls = 0;

int add(int a, int b) {
  ++g_calls;
  return a + b;
}

int throws_with_result(int a, int) {
  ++g_calls;
  if (a > 0) throw std::runtime_error("boom");
  return 7;
}

void throws_without_result(const char* what) {
  ++g_calls;
  throw std::runtime_error(what);
}

void throws_no_exception_class(int) {
  throw 42;
}

TEST(WindowGuard, CallbacksAnswerTheirFallbackAndReportWhatTheyThrew) {
  std::vector<std::string> lines;
  pf::set_exception_log([&](const std::string& line) { lines.push_back(line); });
  g_calls = 0;

  // Signatures as GLib calls them; arguments and results pass through.
  int (*guarded_add)(int, int) = pf::guarded_callback<add>();
  EXPECT_EQ(guarded_add(2, 3), 5);
  EXPECT_EQ((pf::guarded_callback<throws_with_result, 1>()(0, 0)), 7);
  EXPECT_TRUE(lines.empty());

  // A callback that throws answers its fallback (0 unless given).
  EXPECT_EQ(pf::guarded_callback<throws_with_result>()(1, 0), 0);
  EXPECT_EQ((pf::guarded_callback<throws_with_result, 1>()(1, 0)), 1);
  pf::guarded_callback<throws_without_result>()("no window");
  pf::guarded_callback<throws_no_exception_class>()(0);
  EXPECT_EQ(g_calls, 5);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "exception contained in a window-system callback: boom",
                       "exception contained in a window-system callback: boom",
                       "exception contained in a window-system callback: no window",
                       "exception contained in a window-system callback: an exception of unknown type",
                   }));
  pf::set_exception_log(nullptr);
}

}  // namespace

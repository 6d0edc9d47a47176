// The layout box and the checks that decide which processes the console may end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "console/windows/app.h"
#include "console/windows/layout_box.h"
#include "framework/util/util.h"

namespace {

TEST(ConsoleLayoutBox, CentredBySizeAndScaledOnNarrowWorkAreas) {
  struct {
    int width, height;
    tovik::console_rect_t box;
  } cases[] = {
      {1366, 728, {83, 18, 1283, 709}},    {1024, 728, {0, 18, 1024, 607}},  // 1024 × 691 / 1200 = 589 high
      {1920, 1040, {360, 174, 1560, 865}}, {1200, 691, {0, 0, 1200, 691}},
      {1280, 600, {40, 0, 1240, 691}},  // a low work area: the box keeps its height from the top
      {800, 500, {0, 0, 800, 460}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_TRUE(tovik::console_box_for(c.width, c.height) == c.box);
  }
}

TEST(ConsoleProcesses, OnlyAnotherConsoleOfThisFolderIsOurs) {
  // This process, no process and a process of another program are never taken for a console.
  EXPECT_FALSE(tovik::is_our_console(static_cast<unsigned>(::getpid())));
  EXPECT_FALSE(tovik::is_our_console(0));
  EXPECT_FALSE(tovik::is_our_console(1u << 31));
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl("/bin/sleep", "sleep", "30", nullptr);
    ::_exit(127);
  }
  ASSERT_GT(child, 0);
  std::string exe;
  for (int i = 0; i < 400 && exe.find("sleep") == std::string::npos; ++i) {
    exe = own_process_exe(static_cast<unsigned>(child));
    ::usleep(5000);
  }
  EXPECT_NE(exe.find("sleep"), std::string::npos) << exe;
  EXPECT_FALSE(tovik::is_our_console(static_cast<unsigned>(child)));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

}  // namespace

/*
 * Checks the logger: the layout of a line, the escaping of control characters, the debug switch
 * and its config file, and the handling of sinks. A text given to write is made into one line with
 * time and level, and that line is passed to the registered sinks in the order of their ids,
 * before write returns. The static helpers for lines and times are also called directly, with a
 * fixed time text or time point, so results do not depend on the clock. The last test adds and
 * removes sinks while four threads write, which holds the logger to its promise about removed
 * sinks.
 */
#include "framework/logger/logger.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Follows the /proc link of the running process, so the result does not depend on the working
// directory. This works on Linux only, and read_symlink throws if the link cannot be read.
std::filesystem::path program_dir() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

TEST(Logger, SinksGetTheSameLineInIdOrder) {
  logger::logger lg(false);
  std::vector<std::pair<int, std::string>> got;
  // Ids start at 1 and count up; the returned id is what remove_sink takes.
  EXPECT_EQ(lg.add_sink([&](const std::string& l) { got.emplace_back(1, l); }), 1);
  EXPECT_EQ(lg.add_sink([&](const std::string& l) { got.emplace_back(2, l); }), 2);
  lg.write(logger::info, "start auto update...");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].first, 1);
  EXPECT_EQ(got[1].first, 2);
  EXPECT_EQ(got[0].second, got[1].second);
  // "YYYY-MM-DD hh:mm:ss info [start auto update...]\r\n"
  const std::string& line = got[0].second;
  const std::string tail = " info [start auto update...]\r\n";
  // Must hold before the loop below, which indexes the first 19 characters.
  ASSERT_EQ(line.size(), 19 + tail.size()) << line;
  EXPECT_EQ(line.substr(19), tail);
  for (std::size_t i = 0; i < 19; ++i) {
    // '0' stands for "any digit here"; the other positions must hold exactly the separator of the
    // time layout.
    char expected = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '0';
    if (expected == '0')
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(line[i]))) << line;
    else
      EXPECT_EQ(line[i], expected) << line;
  }
}

// The time text "T" is passed in and shows up unchanged. Brackets in the text are not escaped, so
// "[x]" gives "[[x]]", and a level value without a name is written as "unknown" instead of
// failing.
TEST(Logger, LineLayout) {
  struct Case {
    logger::level_t level;
    std::string text;
    std::string line;
  } cases[] = {
      {logger::trace, "a", "T trace [a]\r\n"},
      {logger::debug, "a", "T debug [a]\r\n"},
      {logger::info, "", "T info []\r\n"},
      {logger::notice, "[x]", "T notice [[x]]\r\n"},
      {logger::warning, "a\r\nb", "T warning [a\\r\\nb]\r\n"},
      {logger::error, "a", "T error [a]\r\n"},
      {logger::critical, "a", "T critical [a]\r\n"},
      {static_cast<logger::level_t>(7), "a", "T unknown [a]\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(logger::logger::make_line("T", c.level, c.text), c.line);
}

// Text from outside cannot start a line of its own: whatever it holds, every sink gets one line
// with one CR LF, at its end.
TEST(Logger, TextFromOutsideNeverStartsALine) {
  // Backslashes are not doubled, so the escaping cannot be undone: a line feed and a typed
  // backslash followed by n look the same in the log. That is the price of keeping Windows paths
  // and GBK trail bytes readable.
  struct Case {
    const char* what;
    std::string text;
    std::string shown;
  } cases[] = {
      {"CR LF and a forged line", "refuse file name[%root%\\x\r\n2026-01-01 00:00:00 error [forged]",
       "refuse file name[%root%\\x\\r\\n2026-01-01 00:00:00 error [forged]"},
      {"lone CR", "progress 10%\rprogress 99%", "progress 10%\\rprogress 99%"},
      {"LF at the end", "a\n", "a\\n"},
      {"NUL in the middle", std::string("a\0b", 3), "a\\x00b"},
      {"terminal escape sequences", "\x1b[2J\x1b[31mred\x1b]0;title\x07",
       "\\x1B[2J\\x1B[31mred\\x1B]0;title\\x07"},
      {"other C0 controls", "\x01\x08\x0b\x0c\x1f", "\\x01\\x08\\x0B\\x0C\\x1F"},
      {"DEL", "rub\x7fout", "rub\\x7Fout"},
      {"TAB stays", "a\tb", "a\tb"},
      {"backslashes stay", "%root%\\data\\new\\a.txt", "%root%\\data\\new\\a.txt"},
      {"UTF-8 stays", "星光网吧 \u2028 ✓", "星光网吧 \u2028 ✓"},
      // "网吧誠丂" in GBK: trail bytes 0x5C ('\\') and 0x40 ('@') among them.
      {"GBK stays", "\xcd\xf8\xb0\xc9\xd5\x5c\x81\x40", "\xcd\xf8\xb0\xc9\xd5\x5c\x81\x40"},
  };
  logger::logger lg(false);
  std::vector<std::string> lines;
  lg.add_sink([&](const std::string& l) { lines.push_back(l); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Emptied for each case, so the size check below counts the lines of one write.
    lines.clear();
    lg.write(logger::error, c.text);
    ASSERT_EQ(lines.size(), 1u);
    // substr(19) throws on a shorter line, so the length is asserted first.
    ASSERT_GT(lines[0].size(), 19u);
    EXPECT_EQ(lines[0].substr(19), " error [" + c.shown + "]\r\n");
  }

  // Every byte value alone: controls but TAB are escaped, every other byte is kept.
  for (int b = 0; b < 256; ++b) {
    // The counter is an int because a char could not reach 256 and the loop would not end.
    const char c = static_cast<char>(b);
    const std::string shown = logger::logger::make_line("T", logger::info, std::string(1, c));
    const std::string inner = shown.substr(8, shown.size() - 11);  // between "T info [" and "]\r\n"
    if ((b < 0x20 && b != '\t') || b == 0x7f) {
      // Four characters, such as \x1B, plus the terminating NUL.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      EXPECT_EQ(inner, b == '\r' ? "\\r" : b == '\n' ? "\\n" : std::string(hex)) << b;
    } else {
      EXPECT_EQ(inner, std::string(1, c)) << b;
    }
  }
}

TEST(Logger, TimeTextDropsTheFraction) {
  const char* old_tz = std::getenv("TZ");
  // Copied now, because the pointer from getenv may no longer be valid after setenv changes the
  // variable.
  std::string saved = old_tz ? old_tz : "";
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // 2018-03-08 08:05:09.9999999 UTC
  auto t = std::chrono::system_clock::time_point(std::chrono::seconds(1520496309)) +
           std::chrono::microseconds(999999);
  // The time is cut and not rounded, or this would read 08:05:10. EXPECT and not ASSERT, so that
  // the time zone is restored below even on a mismatch.
  EXPECT_EQ(logger::logger::format_time(t, logger::logger::time_format()), "2018-03-08 08:05:09");
  // A variable that was not set is removed again, since an empty TZ is not the same as none.
  if (old_tz)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

TEST(Logger, DebugSwitchFromSetting) {
  // Leading spaces, zeros and trailing text do not matter. 257 is 0x101 and counts as on through
  // its low byte 1, while 2 is off. "-4294967295" wraps modulo 2^32 to 1 and is on; "99999999999"
  // does not fit 32 bits and is off.
  struct Case {
    const char* text;
    bool debug;
  } cases[] = {{"", false},    {"0", false}, {"2", false},           {"1", true},
               {"01", true},   {" 1", true}, {"1abc", true},         {"257", true},
               {"abc", false}, {"-", false}, {"99999999999", false}, {"-4294967295", true}};
  for (const auto& c : cases) EXPECT_EQ(logger::debug_switch_from_setting(c.text), c.debug) << c.text;
}

TEST(Logger, ReadsTheLevelFromConfigIni) {
  auto dir = program_dir() / "config";
  std::filesystem::create_directories(dir);
  auto file = dir / "config.ini";
  // A file left behind by an aborted run would spoil the next check, which needs the file to be
  // missing.
  std::filesystem::remove(file);
  EXPECT_FALSE(logger::logger().debug_enabled());
  { std::ofstream(file) << "[other]\nlevel=1\n[LOG]\n Level = 1\n"; }
  // Section and key are found whatever their case, and the spaces around key and value are
  // ignored. The temporary stream is closed at the end of its statement, so the file is complete
  // before this logger reads it.
  EXPECT_TRUE(logger::logger().debug_enabled());
  { std::ofstream(file) << "[log]\nlevel=x1\n"; }
  EXPECT_FALSE(logger::logger().debug_enabled());  // a bad value is "debug off", not a failure
  { std::ofstream(file) << "[other]\nlevel=1\n"; }
  // The key counts in the log section only.
  EXPECT_FALSE(logger::logger().debug_enabled());
  // Removed so that loggers built later without an argument do not pick up this setting.
  std::filesystem::remove(file);
}

TEST(Logger, ThrowingSinkDoesNotReachTheCallerOrStopOtherSinks) {
  logger::logger lg(false);
  int calls = 0;
  // The two throwing sinks are registered first, so the third one is reached only if the logger
  // goes on after both kinds of exception.
  lg.add_sink([](const std::string&) { throw std::runtime_error("disk full"); });
  lg.add_sink([](const std::string&) { throw 42; });
  lg.add_sink([&](const std::string&) { ++calls; });
  EXPECT_NO_THROW(lg.write(logger::error, "x"));
  EXPECT_EQ(calls, 1);
}

TEST(Logger, RemovedSinkIsNeverCalledAgain) {
  logger::logger lg(false);
  std::atomic<int> kept{0};
  lg.add_sink([&](const std::string&) { ++kept; });
  lg.remove_sink(99);  // unknown id: no effect
  std::atomic<int> late_calls{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  // Counts finished writes; at the end it must equal kept, so the permanent sink has missed no
  // line and seen none twice while others came and went.
  std::atomic<int> written{0};
  for (int i = 0; i < 4; ++i)
    writers.emplace_back([&] {
      while (!stop) {
        lg.write(logger::info, "line");
        ++written;
      }
    });
  // Add and remove sinks while lines are written; once remove_sink has returned, the sink must
  // not run any more.
  for (int round = 0; round < 200; ++round) {
    // Shared with the sink by value, so the flag is still alive if the sink were called after this
    // round has ended.
    auto removed = std::make_shared<std::atomic<bool>>(false);
    int id = lg.add_sink([removed, &late_calls](const std::string&) {
      if (*removed) ++late_calls;
    });
    std::this_thread::yield();
    lg.remove_sink(id);
    *removed = true;
  }
  stop = true;
  // Joined before comparing, because a writer may be between its write and its ++written, with
  // kept already one ahead.
  for (auto& t : writers) t.join();
  EXPECT_EQ(late_calls, 0);
  EXPECT_EQ(kept.load(), written.load());
}

}  // namespace

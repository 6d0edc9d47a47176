// Crash reports of real crashing processes (the helper program installs the handler and
// crashes as told, from a program folder of the test's own), and the handler's clock.
#include "platform/crash_report.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "framework/util/util.h"
#include "support.h"

namespace fs = std::filesystem;
namespace pf = tovik::platform;
using process_test::child_t;
using process_test::scoped_env_t;
using process_test::temp_dir_t;

namespace {

// A zone half an hour off whole hours, so that a wrong offset shows in the report's name.
constexpr char zone[] = "<+0530>-05:30";

// Fourteen digits of fixed width, year first, so comparing two stamps as strings compares them in
// time. The report test relies on that for its lower and upper bounds.
std::string local_stamp(std::time_t t) {
  std::tm fields{};
  ::localtime_r(&t, &fields);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &fields);
  return text;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" in "aaa"
// gives 2. An empty text gives 0.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The function name that addr2line gives for an offset in the file.
std::string function_at(const std::string& file, const std::string& offset) {
  // With -f the function name comes on the first output line and the source position on the next,
  // so reading a single line is enough.
  std::string command = "addr2line -f -e '" + file + "' " + offset;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  char line[512] = {};
  std::string name = std::fgets(line, sizeof line, pipe) ? line : "";
  ::pclose(pipe);
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// status is the raw wait status, to be read with WIFSIGNALED and WTERMSIG, not an exit code. The
// two stamps bracket the child's whole life.
struct crash_t {
  int status = 0;
  std::string stamp_before, stamp_after;
  std::vector<fs::path> reports;
};

// Member order matters: program is built from dir's path, so dir has to be declared first.
struct CrashReport : ::testing::Test {
  temp_dir_t dir;
  std::string program = dir.path() + "/crasher";
  scoped_env_t tz{"TZ", zone};

  // localtime_r need not look at TZ again by itself, so tzset makes the zone set by the tz member
  // count for local_stamp.
  void SetUp() override {
    ::tzset();
    fs::copy_file(CRASH_HELPER, program);
    fs::permissions(program, fs::perms::owner_all);
  }

  // Runs the helper in `mode`; with `signal_from_outside` it is sent that signal once ready.
  crash_t run(const std::string& mode, int signal_from_outside = 0) {
    crash_t c;
    c.stamp_before = local_stamp(std::time(nullptr));
    child_t child({program, mode});
    if (signal_from_outside) {
      // The signal waits for the helper's "ready" line, so that it does not hit a process that is
      // still starting.
      EXPECT_TRUE(child.read_until("ready\n"));
      ::kill(child.pid(), signal_from_outside);
    }
    auto status = child.wait();
    EXPECT_TRUE(status.has_value()) << "the crashing program did not end";
    // A child that did not end in time leaves 0 here, which reads as a normal exit, so the
    // callers' WIFSIGNALED checks fail as well.
    c.status = status.value_or(0);
    c.stamp_after = local_stamp(std::time(nullptr));
    std::error_code ignored;
    // With the error code a missing Dump, or one that is a plain file, gives an empty range
    // instead of an exception; reports then stays empty.
    for (auto& entry : fs::directory_iterator(dir.path() + "/Dump", ignored))
      c.reports.push_back(entry.path());
    return c;
  }
};

TEST_F(CrashReport, EachKindOfCrashLeavesANamedReportWithATraceAndEndsByItsSignal) {
  const std::string version = get_file_version(program);
  ASSERT_NE(version, "0.0.0.0") << "the helper carries the build's version stamp";
  const std::regex name_pattern("crasher\\[" + std::regex_replace(version, std::regex("\\."), "\\.") +
                                "\\]-([0-9]{14})\\.dmp");
  struct case_t {
    const char* mode;
    int signal;
    int from_outside;
    std::size_t least_frames_in_program;  // "crasher+0x" lines: the instruction and the trace
    const char* detail;
  };
  // Faults raised by the process itself are checked by their address, abort and the signal from
  // outside by their sender. The overflow case has to list at least 100 frames of the program, and
  // its address is matched only by prefix.
  const case_t cases[] = {
      {"segv", SIGSEGV, 0, 3, "address: 0x0\n"},          {"thread-segv", SIGSEGV, 0, 2, "address: 0x0\n"},
      {"abort", SIGABRT, 0, 2, "sent by: process "},      {"overflow", SIGSEGV, 0, 100, "address: 0x"},
      {"wait", SIGSEGV, SIGSEGV, 2, "sent by: process "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // Clearing the folder before each run lets the test demand exactly one report per case.
    fs::remove_all(dir.path() + "/Dump");
    crash_t crash = run(c.mode, c.from_outside);
    EXPECT_TRUE(WIFSIGNALED(crash.status) && WTERMSIG(crash.status) == c.signal) << "status " << crash.status;
    ASSERT_EQ(crash.reports.size(), 1u);
    std::smatch m;
    const std::string name = crash.reports[0].filename().string();
    ASSERT_TRUE(std::regex_match(name, m, name_pattern)) << name;
    // An offset cut to whole hours fails here: at 14:00 local time it would write 13:30, which
    // sorts before stamp_before.
    EXPECT_GE(m[1].str(), crash.stamp_before);
    EXPECT_LE(m[1].str(), crash.stamp_after);

    const std::string report = read_file(crash.reports[0]);
    EXPECT_NE(report.find("program: " + program + "\n"), std::string::npos) << report;
    EXPECT_NE(report.find("version: " + version + "\n"), std::string::npos);
    EXPECT_NE(report.find("signal: " + std::to_string(c.signal) + " "), std::string::npos);
    EXPECT_NE(report.find(c.detail), std::string::npos) << report;
    EXPECT_NE(report.find("\nthread: "), std::string::npos);
    EXPECT_NE(report.find("\nbacktrace:\n#0 0x"), std::string::npos);
    EXPECT_GE(count_of(report, program + "+0x"), c.least_frames_in_program) << report;
    EXPECT_NE(report.find("end of report\n"), std::string::npos) << "the report is complete";
    if (c.from_outside) {
      EXPECT_NE(report.find("sent by: process " + std::to_string(::getpid()) + " "), std::string::npos);
    }
    if (std::string(c.mode) == "thread-segv") {
      std::smatch ids;
      // On Linux the main thread's id equals the process id, so two different numbers show that
      // another thread was reported.
      ASSERT_TRUE(std::regex_search(report, ids, std::regex("process: ([0-9]+)\nthread: ([0-9]+)\n")));
      EXPECT_NE(ids[1].str(), ids[2].str()) << "the crashing thread is named, not the process";
    }
    if (std::string(c.mode) == "segv") {
      // The module offset of the faulting instruction leads back to the faulting function.
      std::smatch at;
      // addr2line takes addresses relative to the file, so the offset after "crasher+" is captured
      // and not the absolute address, which depends on where the program was loaded.
      ASSERT_TRUE(
          std::regex_search(report, at, std::regex("instruction: 0x[0-9a-f]+ .*crasher\\+(0x[0-9a-f]+)\n")));
      EXPECT_NE(function_at(program, at[1].str()).find("crash_by_null_write"), std::string::npos);
    }
  }
}

TEST_F(CrashReport, AProgramFolderWhereNothingCanBeWrittenStillEndsByTheSignal) {
  // A plain file in the folder's place blocks the report even for root, whom permissions would not
  // stop. The temporary stream is closed at the end of this statement, before the helper runs.
  std::ofstream(dir.path() + "/Dump") << "a file where the folder should be";
  crash_t crash = run("segv");
  EXPECT_TRUE(WIFSIGNALED(crash.status) && WTERMSIG(crash.status) == SIGSEGV) << "status " << crash.status;
}

TEST(CrashClock, CalendarFieldsMatchTheCLibrary) {
  // 2000 is a leap year and 2100 is not, which tests both century rules; -86401 is 1969-12-30
  // 23:59:59, where division rounding towards zero would pick the wrong day.
  const long long moments[] = {0,          951782400 /* 2000-02-29 */,
                               1520499901, 4107542399 /* 2100-02-28 23:59:59 */,
                               -86401,     253402300799 /* 9999-12-31 23:59:59 */};
  for (long long t : moments) {
    SCOPED_TRACE(t);
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm expected{};
    ASSERT_TRUE(::gmtime_r(&tt, &expected));
    pf::civil_time_t got = pf::civil_from_seconds(t);
    // The C library counts years from 1900 and months from 0: February 2000 is tm_year 100 and
    // tm_mon 1.
    EXPECT_EQ(got.year, expected.tm_year + 1900);
    EXPECT_EQ(got.month, expected.tm_mon + 1);
    EXPECT_EQ(got.day, expected.tm_mday);
    EXPECT_EQ(got.hour, expected.tm_hour);
    EXPECT_EQ(got.minute, expected.tm_min);
    EXPECT_EQ(got.second, expected.tm_sec);
  }
}

TEST(CrashClock, OffsetsFollowTheZoneAcrossItsChanges) {
  // The zones cover summer time in the north, a half-hour shift in the south that is in force on 1
  // January, and two without changes.
  for (const char* tz : {"EST5EDT,M3.2.0,M11.1.0", "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", "UTC0", zone}) {
    SCOPED_TRACE(tz);
    scoped_env_t env("TZ", tz);
    const std::time_t from = 1672531200;  // 2023-01-01 00:00:00 UTC
    pf::utc_offset_table_t table;
    table.build(from, 400L * 86400);
    ::tzset();
    std::size_t mismatches = 0, changes = 0;
    long previous = table.offset_at(from);
    // The walk begins an hour before the table's start, so times ahead of its first entry are
    // checked too.
    for (std::time_t t = from - 3600; t < from + 400L * 86400; t += 1800) {
      std::tm fields{};
      ::localtime_r(&t, &fields);
      if (table.offset_at(t) != fields.tm_gmtoff) ++mismatches;
      if (table.offset_at(t) != previous) ++changes, previous = table.offset_at(t);
    }
    EXPECT_EQ(mismatches, 0u);
    // changes() also counts the offset in force at the start: two shifts within the 400 days make
    // it 3, and UTC0 makes it 1.
    EXPECT_EQ(changes, table.changes() - 1);
    // To the second around each change.
    for (std::time_t t = from; t < from + 400L * 86400; t += 3600) {
      std::tm a{}, b{};
      std::time_t next = t + 3600;
      ::localtime_r(&t, &a);
      ::localtime_r(&next, &b);
      // Only an hour whose two ends differ in offset is walked second by second, both ends
      // included.
      if (a.tm_gmtoff == b.tm_gmtoff) continue;
      for (std::time_t s = t; s <= next; ++s) {
        std::tm f{};
        ::localtime_r(&s, &f);
        // An assertion stops at the first wrong second instead of reporting up to 3601 of them.
        ASSERT_EQ(table.offset_at(s), f.tm_gmtoff) << s;
      }
    }
  }
  ::tzset();
}

}  // namespace

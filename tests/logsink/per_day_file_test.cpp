#include "logsink/per_day_file.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/util/util.h"

namespace fs = std::filesystem;
using clock_type = std::chrono::system_clock;
extern char** environ;

namespace {

std::string slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) {
      lines.push_back(text.substr(pos));  // a torn tail
      break;
    }
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

// "YYYY-MM-DD HH:MM:SS " + rest of a line, or "" when the time stamp is malformed.
std::string after_stamp(const std::string& line) {
  const char* shape = "dddd-dd-dd dd:dd:dd ";
  if (line.size() < 20) return {};
  for (size_t i = 0; i < 20; ++i) {
    if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != shape[i]) return {};
  }
  return line.substr(20);
}

std::string today() {
  std::time_t t = std::time(nullptr);
  std::tm lt{};
  ::localtime_r(&t, &lt);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y%m%d", &lt);
  return buf;
}

clock_type::time_point local_time(int y, int mo, int d, int h, int mi, int s) {
  std::tm lt{};
  lt.tm_year = y - 1900;
  lt.tm_mon = mo - 1;
  lt.tm_mday = d;
  lt.tm_hour = h;
  lt.tm_min = mi;
  lt.tm_sec = s;
  lt.tm_isdst = -1;
  return clock_type::from_time_t(std::mktime(&lt));
}

class per_day_file_test : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    had_tz_ = tz != nullptr;
    if (tz) old_tz_ = tz;
    name_ = "logsink_test_" + std::to_string(::getpid());
    dir_ = get_module_dir() + "log/";
    fs::create_directories(dir_);
  }
  void TearDown() override {
    for (const auto& e : fs::directory_iterator(dir_)) {
      if (e.path().filename().string().rfind(name_, 0) == 0) fs::remove_all(e.path());
    }
    if (had_tz_)
      ::setenv("TZ", old_tz_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  static void use_berlin_time() {
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
  }
  std::string file_of(const std::string& date) const { return dir_ + name_ + "-" + date + ".log"; }

  std::string name_;
  std::string dir_;
  bool had_tz_ = false;
  std::string old_tz_;
};

void no_log(logger::level_t, const std::string&) {}

TEST_F(per_day_file_test, appends_exact_lines_to_the_days_file_until_destroyed) {
  const std::string path = file_of(today());
  std::ofstream(path, std::ios::binary) << "earlier line\r\n";
  logger::logger log(false);
  task::scheduler_t scheduler(no_log);
  {
    logger::sink::per_day_file_t file_sink(&log, &scheduler);
    ASSERT_TRUE(file_sink.start(name_));
    EXPECT_EQ(file_sink.current_path(), path);
    log.write(logger::info, "hello [x]\r\nsecond");
    log.write(logger::error, "");
  }
  log.write(logger::info, "after the sink is gone");

  const std::string text = slurp(path);
  ASSERT_EQ(text.rfind("earlier line\r\n", 0), 0u) << "the file was truncated";
  const std::string rest = text.substr(14);
  // A CR LF inside the text is escaped: the file holds one line for it.
  const std::string first = "info [hello [x]\\r\\nsecond]\r\n";
  ASSERT_EQ(rest.size(), 20 + first.size() + 20 + std::string("error []\r\n").size()) << rest;
  EXPECT_EQ(after_stamp(rest.substr(0, 20 + first.size())), first);
  EXPECT_EQ(after_stamp(rest.substr(20 + first.size())), "error []\r\n");
}

TEST_F(per_day_file_test, opens_the_next_days_file_at_local_midnight) {
  use_berlin_time();
  std::atomic<clock_type::rep> now{local_time(2026, 3, 28, 23, 59, 59).time_since_epoch().count()};
  auto clock = [&now] { return clock_type::time_point(clock_type::duration(now.load())); };
  logger::logger log(false);
  task::scheduler_t scheduler(no_log);
  scheduler.start();
  logger::sink::per_day_file_t file_sink(&log, &scheduler, clock);
  ASSERT_TRUE(file_sink.start(name_));
  EXPECT_EQ(file_sink.current_path(), file_of("20260328"));
  log.write(logger::info, "before midnight");

  // The change is due one second later; by then the clock has passed midnight.
  now = local_time(2026, 3, 29, 0, 0, 0).time_since_epoch().count();
  for (int i = 0; i < 1000 && file_sink.current_path() != file_of("20260329"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(file_sink.current_path(), file_of("20260329"));
  log.write(logger::info, "after midnight");

  auto old_lines = lines_of(slurp(file_of("20260328")));
  auto new_lines = lines_of(slurp(file_of("20260329")));
  ASSERT_EQ(old_lines.size(), 1u);
  ASSERT_EQ(new_lines.size(), 1u);
  EXPECT_EQ(after_stamp(old_lines[0]), "info [before midnight]");
  EXPECT_EQ(after_stamp(new_lines[0]), "info [after midnight]");
  scheduler.stop();
}

TEST_F(per_day_file_test, next_midnight_follows_the_calendar_over_daylight_saving_days) {
  use_berlin_time();
  using std::chrono::hours;
  using std::chrono::milliseconds;
  struct {
    clock_type::time_point from;
    clock_type::duration until;
  } cases[] = {
      {local_time(2026, 6, 1, 12, 0, 0), hours(12)},
      {local_time(2026, 6, 1, 0, 0, 0), hours(24)},
      {local_time(2026, 3, 29, 0, 0, 0), hours(23)},   // clocks go forward at 02:00
      {local_time(2026, 10, 25, 0, 0, 0), hours(25)},  // clocks go back at 03:00
      {local_time(2026, 12, 31, 23, 59, 59) + milliseconds(999), milliseconds(1)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(logger::sink::next_local_midnight(c.from) - c.from, c.until)
        << std::chrono::duration_cast<std::chrono::seconds>(c.from.time_since_epoch()).count();
  }
}

TEST_F(per_day_file_test, two_processes_append_whole_lines) {
  const int count = 10000;
  std::vector<pid_t> pids;
  for (std::string tag : {"A", "B"}) {
    std::string program = LOGSINK_WRITER;
    std::string n = std::to_string(count);
    char* argv[] = {program.data(), name_.data(), n.data(), tag.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = -1;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_EQ(status, 0);
  }

  std::map<char, int> next{{'A', 0}, {'B', 0}};
  auto lines = lines_of(slurp(file_of(today())));
  ASSERT_EQ(lines.size(), 2u * count);
  for (const std::string& line : lines) {
    const std::string body = after_stamp(line);
    ASSERT_GE(body.size(), 8u) << line;
    ASSERT_EQ(body.rfind("info [", 0), 0u) << line;
    const char tag = body[6];
    ASSERT_TRUE(tag == 'A' || tag == 'B') << line;
    const std::string expected =
        std::string("info [") + tag + " " + std::to_string(next[tag]++) + " " + std::string(180, tag) + "]";
    ASSERT_EQ(body, expected);
  }
  EXPECT_EQ(next['A'], count);
  EXPECT_EQ(next['B'], count);
}

TEST_F(per_day_file_test, a_file_that_cannot_be_opened_is_reported_not_fatal) {
  fs::create_directories(file_of(today()));  // a folder where the file should be
  logger::logger log(false);
  std::vector<std::string> seen;
  log.add_sink([&seen](const std::string& line) { seen.push_back(line); });
  task::scheduler_t scheduler(no_log);
  logger::sink::per_day_file_t file_sink(&log, &scheduler);
  EXPECT_FALSE(file_sink.start(name_));
  EXPECT_EQ(file_sink.current_path(), "");
  log.write(logger::info, "dropped by the file sink");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NE(seen[0].find("error [open log file[" + file_of(today()) + "] error["), std::string::npos)
      << seen[0];
}

}  // namespace

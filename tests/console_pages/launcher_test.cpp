// Starting programs for the pages: the desktop's URI launcher gets a web address as exactly
// one argument and its failure is reported; our own programs are ended only by the record of
// their start.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/pages/launcher.h"

namespace fs = std::filesystem;
using namespace tovik;
using namespace std::chrono_literals;

namespace {

// Collects log lines as "level text". The function from fn() keeps a pointer to this object, so
// the object has to outlive whatever logs through it. The lock lets another thread log while the
// test reads.
class lines_t {
 public:
  logger::log_fn_t fn() {
    return [this](logger::level_t level, const std::string& text) {
      std::lock_guard<std::mutex> lock(m_lock);
      m_lines.push_back(std::string(logger::level_name(level)) + " " + text);
    };
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lines;
  }
  // Searches the copy that lines() returns. It must not hold m_lock itself, since lines() takes
  // that lock and std::mutex cannot be locked twice by one thread.
  bool has(const std::string& part) {
    for (const auto& line : lines())
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

 private:
  std::mutex m_lock;
  std::vector<std::string> m_lines;
};

// Polls for about ten seconds at most (1000 rounds of 10 ms) and then gives the condition one last
// chance.
template <typename Pred>
bool wait_for(Pred done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

// A file that does not exist reads as an empty string, which is how calls() shows that the stub
// never ran.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A folder with a stub launcher that appends its arguments (each ended by a zero byte, then a
// line feed per call) to calls.txt and exits with the status in status.txt.
class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // literal.
    char pattern[] = "/tmp/tovik-launcher-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_dir = pattern;
    // The temporary stream closes at the end of the statement, so the script is complete before it
    // is made executable and started. Without a status.txt the stub exits with 0.
    std::ofstream(m_dir + "/xdg-open") << "#!/bin/sh\n"
                                          "for a in \"$@\"; do printf '%s\\0' \"$a\" >> '"
                                       << m_dir << "/calls.txt'; done\n"
                                       << "printf '\\n' >> '" << m_dir << "/calls.txt'\n"
                                       << "exit $(cat '" << m_dir << "/status.txt' 2>/dev/null || echo 0)\n";
    ::chmod((m_dir + "/xdg-open").c_str(), 0755);
    // The test folder goes in front of the old PATH, so the stub is found before a real xdg-open
    // while the shell and cat stay reachable.
    const char* old = std::getenv("PATH");
    m_old_path = old ? old : "";
    ::setenv("PATH", (m_dir + ":" + m_old_path).c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", m_old_path.c_str(), 1);
    fs::remove_all(m_dir);
  }
  std::string calls() { return slurp(m_dir + "/calls.txt"); }

  std::string m_dir;
  std::string m_old_path;
  lines_t m_log;
};

}  // namespace

TEST_F(LauncherTest, AWebAddressIsOneArgumentWhateverItHolds) {
  uri_launcher_t launcher(m_log.fn());
  // Holds spaces, both kinds of quotes, a semicolon, a command substitution and something like an
  // option. A shell expanding it would create the file pwned.
  const std::string hostile = "http://example.org/a b?x='1'&y=\"2\";z=$(touch " + m_dir + "/pwned) --help";
  ASSERT_TRUE(launcher.open(hostile));
  // Once nothing is running the stub has exited, so calls.txt is complete.
  ASSERT_TRUE(wait_for([&] { return launcher.running() == 0; }));
  // A single zero byte proves a single argument, and a single line feed proves a single call.
  EXPECT_EQ(calls(), hostile + std::string(1, '\0') + "\n");
  EXPECT_FALSE(fs::exists(m_dir + "/pwned"));
  EXPECT_FALSE(m_log.has("error"));
}

TEST_F(LauncherTest, OtherAddressesNeverReachTheLauncher) {
  uri_launcher_t launcher(m_log.fn());
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "--version", "smb://host/share", ""}) {
    EXPECT_FALSE(launcher.open(url)) << url;
  }
  EXPECT_EQ(launcher.running(), 0u);
  EXPECT_EQ(calls(), "");
  EXPECT_TRUE(m_log.has("refused: not an http or https address"));
}

TEST_F(LauncherTest, ALauncherThatFailsIsReported) {
  std::ofstream(m_dir + "/status.txt") << "4";
  uri_launcher_t launcher(m_log.fn());
  ASSERT_TRUE(launcher.open("https://example.org/"));
  // Waits for the log line, since open() has already returned true by the time the stub exits with
  // 4. The running count has to be zero as soon as that line is there.
  ASSERT_TRUE(wait_for([&] { return m_log.has("the launcher failed: status 4"); }));
  EXPECT_EQ(launcher.running(), 0u);
}

TEST_F(LauncherTest, WithoutALauncherNothingStartsAndTheReasonIsLogged) {
  // The second argument replaces the default launcher name. The address itself is acceptable, so
  // the refusal can only come from the missing program.
  uri_launcher_t launcher(m_log.fn(), "no-such-uri-launcher");
  EXPECT_FALSE(launcher.open("http://example.org/"));
  EXPECT_TRUE(m_log.has("no no-such-uri-launcher on PATH"));
}

TEST_F(LauncherTest, ALauncherThatStaysDoesNotHoldUpTheEnd) {
  std::ofstream(m_dir + "/slow") << "#!/bin/sh\ntouch '" << m_dir
                                 << "/started'\nexec sleep 20 </dev/null >/dev/null 2>&1\n";
  ::chmod((m_dir + "/slow").c_str(), 0755);
  const auto start = std::chrono::steady_clock::now();
  {
    uri_launcher_t launcher(m_log.fn(), m_dir + "/slow");
    ASSERT_TRUE(launcher.open("http://example.org/"));
    // Makes sure the script is really running before the launcher object goes out of scope. The
    // script then becomes a sleep of 20 seconds, so an end that waited for it would break the 10
    // second limit below.
    ASSERT_TRUE(wait_for([&] { return fs::exists(m_dir + "/started"); }));
    EXPECT_EQ(launcher.running(), 1u);
  }
  // The watcher stopped at once instead of waiting for the launcher to end.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(StartedProcess, OnlyTheProcessOfTheRecordIsEnded) {
  // Both processes have the same program and arguments, so ending by name or command line could
  // hit the wrong one. Only the record tells them apart.
  const process_record_t first = launch_process("/bin/sleep", std::vector<std::string>{"30"});
  ASSERT_TRUE(first.handle);
  const process_record_t second = launch_process("/bin/sleep", std::vector<std::string>{"30"});
  ASSERT_TRUE(process_running(first));
  EXPECT_TRUE(end_started_process(first));
  EXPECT_FALSE(process_running(first));
  EXPECT_TRUE(process_running(second));
  // Ending it again, or an empty record, does nothing.
  EXPECT_FALSE(end_started_process(first));
  EXPECT_FALSE(end_started_process(process_record_t{}));
  EXPECT_TRUE(end_started_process(second));
}

TEST(StartedProcess, ArgumentsTravelAsTheyAre) {
  char pattern[] = "/tmp/tovik-args-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string out = dir + "/out";
  const std::vector<std::string> args = {
      "url=http://h:14401/p.html|h=230|w=330|title=打印小票|svr_info=h:14401", "a \"quoted\" \\ arg", ""};
  // With sh -c the argument after the script becomes $0 and is not part of "$@". The "sh" added
  // here fills that place, so the first tested argument is not lost.
  std::vector<std::string> argv = {"-c", "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + out + "'",
                                   "sh"};
  argv.insert(argv.end(), args.begin(), args.end());
  const process_record_t started = launch_process("/bin/sh", argv);
  ASSERT_TRUE(started.handle);
  ASSERT_TRUE(wait_for([&] { return !process_running(started); }));
  std::string expected;
  for (const auto& a : args) expected += a + std::string(1, '\0');
  // The empty last argument shows up as a zero byte of its own, so an argument dropped on the way
  // would be noticed.
  EXPECT_EQ(slurp(out), expected);
  fs::remove_all(dir);
}

TEST(PathSearch, FindsExecutablesOnly) {
  EXPECT_EQ(find_on_path("sh").empty(), false);
  EXPECT_EQ(find_on_path(""), "");
  // A name that already holds a path comes back unchanged, while an empty or unknown name gives an
  // empty string.
  EXPECT_EQ(find_on_path("/bin/sh"), "/bin/sh");
  EXPECT_EQ(find_on_path("surely-no-such-program-here"), "");
}

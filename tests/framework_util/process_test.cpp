#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/util/util.h"

namespace fs = std::filesystem;
extern char** environ;

namespace {

// Starts a program as a plain child, not through launch_process.
pid_t spawn(const std::string& program, std::vector<std::string> args) {
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  return ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0 ? pid : 0;
}

bool running(pid_t pid) {
  return ::waitpid(pid, nullptr, WNOHANG) == 0;
}

// Reaps a child within a bound; false when it is still running.
bool reaped(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    pid_t r = ::waitpid(pid, nullptr, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(command_line, splits_as_the_other_platform_does) {
  using v = std::vector<std::string>;
  struct {
    const char* line;
    v args;
  } cases[] = {
      {"", v{}},
      {"   ", v{}},
      {"a b\tc", v{"a", "b", "c"}},
      {"  a   b  ", v{"a", "b"}},
      {"\"a b\" c", v{"a b", "c"}},
      {"url=http://x/?a=1|title=\"my title\"", v{"url=http://x/?a=1|title=my title"}},
      {"\"\"", v{""}},
      {"a\\\\b", v{"a\\\\b"}},        // backslashes before no quote stay
      {"a\\\"b", v{"a\"b"}},          // \" is a quote
      {"a\\\\\"b c\"", v{"a\\b c"}},  // \\" is a backslash, then the quote groups
      {"a\\\\\\\"b", v{"a\\\"b"}},    // \\\" is a backslash and a quote
      {"\"a\"\"b\"", v{"a\"b"}},      // "" inside quotes is one quote
      {"\"unterminated b", v{"unterminated b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_command_line(c.line), c.args) << c.line;
}

TEST(launch_process, passes_the_split_arguments) {
  const fs::path out = fs::temp_directory_path() / ("argv dump " + std::to_string(::getpid()));
  process_record_t p = launch_process(UTIL_ARGV_DUMP, "\"" + out.string() + "\" \"a b\" c\\\"d kestrine");
  ASSERT_TRUE(p.handle);
  ASSERT_NE(p.id, 0u);
  int status = -1;
  ASSERT_EQ(::waitpid(static_cast<pid_t>(p.id), &status, 0), static_cast<pid_t>(p.id));
  EXPECT_EQ(status, 0);
  std::ifstream in(out, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), std::string("a b\0c\"d\0kestrine\0", 17));
  fs::remove(out);
}

// The descriptors a child was started with, as fd_dump wrote them.
std::vector<int> child_descriptors(const fs::path& out) {
  std::ifstream in(out);
  std::vector<int> fds;
  for (int fd; in >> fd;) fds.push_back(fd);
  return fds;
}

// Whatever the parent holds, close-on-exec or not (a library's descriptors, a socket), a
// child gets only the standard streams.
TEST(launch_process, gives_the_child_only_the_standard_streams) {
  const int plain_file = ::open("/dev/null", O_RDONLY);  // without close-on-exec on purpose
  const int plain_socket = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(plain_file, 0);
  ASSERT_GE(plain_socket, 0);
  const fs::path out = fs::temp_directory_path() / ("fd dump " + std::to_string(::getpid()));
  const std::vector<int> standard{0, 1, 2};

  process_record_t p = launch_process(UTIL_FD_DUMP, std::vector<std::string>{out.string()});
  ASSERT_TRUE(p.handle);
  int status = -1;
  ASSERT_EQ(::waitpid(static_cast<pid_t>(p.id), &status, 0), static_cast<pid_t>(p.id));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(child_descriptors(out), standard) << "launch_process";

  int pid = 0;
  ASSERT_EQ(spawn_process(UTIL_FD_DUMP, {out.string()}, pid), 0);
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(child_descriptors(out), standard) << "spawn_process";

  // The same helper started plainly does see them: the check can tell.
  pid = spawn(UTIL_FD_DUMP, {out.string()});
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  const std::vector<int> plain = child_descriptors(out);
  EXPECT_NE(std::find(plain.begin(), plain.end(), plain_socket), plain.end());
  ::close(plain_file);
  ::close(plain_socket);
  fs::remove(out);
}

TEST(launch_process, of_a_missing_program_gives_the_empty_record) {
  process_record_t p = launch_process("/nonexistent/dorvel", "kestrine");
  EXPECT_FALSE(p.handle);
  EXPECT_EQ(p.id, 0u);
  p = launch_process(fs::temp_directory_path().string(), "");  // a folder
  EXPECT_FALSE(p.handle);
  EXPECT_EQ(p.id, 0u);
}

TEST(kill_process, ends_what_we_started_and_nothing_foreign) {
  process_record_t mine = launch_process("/bin/sleep", "30");
  ASSERT_NE(mine.id, 0u);
  pid_t foreign = spawn("/bin/sleep", {"30"});  // lies outside the program directory
  ASSERT_NE(foreign, 0);

  EXPECT_TRUE(kill_process(mine.id));
  EXPECT_NE(::kill(static_cast<pid_t>(mine.id), 0), 0);  // gone and reaped
  EXPECT_FALSE(kill_process(static_cast<uint32_t>(foreign)));
  EXPECT_TRUE(running(foreign));

  ::kill(foreign, SIGKILL);
  EXPECT_TRUE(reaped(foreign));
  EXPECT_FALSE(kill_process(static_cast<uint32_t>(foreign)));  // no longer exists
  EXPECT_FALSE(kill_process(0));
  EXPECT_FALSE(kill_process(0xFFFFFFFFu));  // never "every process"
}

TEST(kill_process, of_the_own_id_ends_the_caller_with_code_zero) {
  EXPECT_EXIT(kill_process(static_cast<uint32_t>(::getpid())), ::testing::ExitedWithCode(0), "");
}

// Copies of a sleeping program, two in the program directory and one elsewhere.
class kill_by_name_test : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = "util_dummy_" + std::to_string(::getpid());
    mine_ = fs::path(get_module_dir()) / name_;
    other_dir_ = fs::temp_directory_path() / ("kill_test_" + std::to_string(::getpid()));
    fs::create_directories(other_dir_);
    fs::copy_file("/bin/sleep", mine_, fs::copy_options::overwrite_existing);
    fs::copy_file("/bin/sleep", other_dir_ / name_, fs::copy_options::overwrite_existing);
  }
  void TearDown() override {
    for (pid_t pid : started_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    fs::remove(mine_);
    fs::remove_all(other_dir_);
  }
  pid_t start(const fs::path& program) {
    pid_t pid = spawn(program.string(), {"30"});
    if (pid) started_.push_back(pid);
    return pid;
  }

  std::string name_;
  fs::path mine_;
  fs::path other_dir_;
  std::vector<pid_t> started_;
};

TEST_F(kill_by_name_test, ends_only_our_programs_of_that_exact_name) {
  pid_t a = start(mine_);
  pid_t b = start(mine_);
  pid_t elsewhere = start(other_dir_ / name_);
  ASSERT_TRUE(a && b && elsewhere);
  // Wait until the children run the copies (not the test binary before exec).
  for (int i = 0; i < 500; ++i) {
    std::error_code ec;
    if (fs::read_symlink("/proc/" + std::to_string(a) + "/exe", ec) == mine_ &&
        fs::read_symlink("/proc/" + std::to_string(b) + "/exe", ec) == mine_)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  std::string upper = name_;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_FALSE(kill_processes_by_name(upper));
  EXPECT_FALSE(kill_processes_by_name("util_dummy"));
  EXPECT_TRUE(running(a) && running(b));

  EXPECT_TRUE(kill_processes_by_name(name_));
  EXPECT_TRUE(reaped(a));
  EXPECT_TRUE(reaped(b));
  EXPECT_TRUE(running(elsewhere));
  EXPECT_FALSE(kill_processes_by_name(name_));  // nothing left to end
}

}  // namespace

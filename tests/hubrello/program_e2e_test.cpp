// The hubrello program itself, copied into a program directory of its own (it finds config/ and
// log/ beside itself), against the stand-in core server on port 22201 of a loopback address of
// the test's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core_server_fixture.h"
#include "framework/util/util.h"
#include "support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string k_secret = "Pw-0815-secret";

class program_t {
 public:
  // `runtime`: the name of its runtime folder in the program directory.
  explicit program_t(const std::string& server_address, const std::string& runtime = "run")
      : m_runtime(runtime) {
    char pattern[] = "/tmp/hubrello-e2e-XXXXXX";
    m_dir = ::mkdtemp(pattern);
    fs::create_directories(m_dir / "config");
    fs::copy_file(HUBRELLO_PROGRAM, m_dir / "hubrello");
    // A runtime folder of its own: the program's single instance meets no other test's.
    fs::create_directories(m_dir / m_runtime);
    fs::permissions(m_dir / m_runtime, fs::perms::owner_all);
    std::ofstream(m_dir / "config" / "config.ini")
        << "[config]\r\nserverip=" << server_address << "\r\n[log]\r\nlevel=1\r\n";
  }
  ~program_t() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);  // the process we started, by its id
      ::waitpid(m_pid, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
  }

  void start() {
    const std::string path = (m_dir / "hubrello").string();
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    std::vector<std::string> env_texts;
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("XDG_RUNTIME_DIR=", 0) != 0) env_texts.push_back(*e);
    env_texts.push_back("XDG_RUNTIME_DIR=" + (m_dir / m_runtime).string());
    std::vector<char*> env;
    for (auto& text : env_texts) env.push_back(text.data());
    env.push_back(nullptr);
    ASSERT_EQ(::posix_spawn(&m_pid, path.c_str(), nullptr, nullptr, argv, env.data()), 0);
  }

  // Sends SIGTERM; the exit status once the process has ended (bounded), or -1.
  int terminate() {
    ::kill(m_pid, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }

  fs::path runtime() const { return m_dir / m_runtime; }

  // The day's log file (log/console_sarvello-YYYYMMDD.log) and its text.
  fs::path log_file() const {
    if (!fs::exists(m_dir / "log")) return {};
    for (const auto& entry : fs::directory_iterator(m_dir / "log")) return entry.path();
    return {};
  }
  std::string log_text() const {
    std::ifstream in(log_file(), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  bool wait_log(const std::string& text) const {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (log_text().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }
  std::size_t log_count(const std::string& text) const {
    const std::string all = log_text();
    std::size_t n = 0;
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
  }

 private:
  fs::path m_dir;
  std::string m_runtime;
  pid_t m_pid = -1;
};

std::string today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", &local);
  return text;
}

TEST(HubrelloProgram, LinksAnnouncesLogsToItsDayFileAndTheServerAndExitsOnRequest) {
  const std::string address = hubrello_test::own_loopback_address();
  core_server_t server(address, 22201);
  Json::Value script;
  script["cmd"] = "set_script";
  script["messages"][0]["type"] = "core.http_svr_info";
  script["messages"][0]["fields"]["port"] = "8080";
  server.cmd(script);

  program_t program(address);
  program.start();
  ASSERT_EQ(server.wait_frames(1, "session_type"), 1);
  EXPECT_EQ(server.frames("session_type")[0]["fields"]["type"].asString(), "hubrello_session");

  // The log connection, named after the core link's local address.
  std::string client;
  for (int i = 0; i < 100 && client.empty(); ++i) {
    Json::Value login;
    login["cmd"] = "send";
    login["type"] = "core.netbar_login";
    login["fields"]["name"] = "front desk";
    login["fields"]["password"] = k_secret;
    login["conn"] = 1;
    server.cmd(login);
    std::this_thread::sleep_for(200ms);
    const Json::Value reply = server.cmd("log_lines");
    for (const auto& l : reply["lines"]) {
      EXPECT_EQ(base64_decode(l[1].asString()).find(k_secret), std::string::npos);
      client = l[0].asString();
    }
  }
  // "hubrello_" and the core link's local address.
  ASSERT_EQ(client.compare(0, 9, "hubrello_"), 0) << client;
  EXPECT_TRUE(is_valid_ipv4(client.substr(9))) << client;

  EXPECT_EQ(program.terminate(), 0);
  const std::string name = program.log_file().filename().string();
  EXPECT_EQ(name, "console_sarvello-" + today() + ".log");
  const std::string text = program.log_text();
  EXPECT_NE(text.find("info [init instance...]\r\n"), std::string::npos);
  EXPECT_NE(text.find("info [connect main server[" + address + "]...]\r\n"), std::string::npos);
  EXPECT_NE(text.find("info [system version: "), std::string::npos);
  EXPECT_NE(text.find("info [stop ok]\r\n"), std::string::npos);
  EXPECT_NE(text.find("password: \"***\""), std::string::npos) << "traffic lines show it masked";
  EXPECT_EQ(text.find(k_secret), std::string::npos);
}

// Folder names are UTF-8; the log line that names one shows it in GBK, as every line.
TEST(HubrelloProgram, AFolderNameInALogLineIsGbk) {
  const std::string address = hubrello_test::own_loopback_address();
  program_t program(address, "运行目录");
  // A file where the instance folder belongs: the single instance cannot be had, and the
  // program runs all the same.
  std::ofstream(program.runtime() / "tovik") << "";
  program.start();
  const std::string line = "single instance: " + (program.runtime() / "tovik").string() + " is not a folder";
  EXPECT_TRUE(program.wait_log(to_gbk_text(line))) << program.log_text();
  EXPECT_EQ(program.log_text().find("运行目录"), std::string::npos) << "the folder is named in UTF-8";
  EXPECT_EQ(program.terminate(), 0);
}

TEST(HubrelloProgram, ExitsAtOnceWhileTheServerIsDown) {
  // Nothing listens: the first attempt is refused and the program waits 10 s for the next.
  const std::string address = hubrello_test::own_loopback_address();
  program_t program(address);
  program.start();
  ASSERT_TRUE(program.wait_log("error [connector[core server connector] error["));
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(program.terminate(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s) << "exit waited for the next attempt";
  EXPECT_EQ(program.log_count("connect main server["), 1u);
  EXPECT_EQ(program.log_count("info [stop ok]"), 1u);
}

TEST(HubrelloProgram, ExitsWithoutWaitingForAPendingConnect) {
  const std::string address = hubrello_test::own_loopback_address();
  core_server_t server(address, 22201);
  server.cmd("stall");  // connects get no answer
  program_t program(address);
  program.start();
  ASSERT_TRUE(program.wait_log("start connector[core server connector " + address + " 22201]..."));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(program.terminate(), 0);
  // A connect that ran into its 5-second time-out would have been reported as aborted.
  EXPECT_EQ(program.log_count("connector[core server connector] error["), 0u);
  EXPECT_EQ(program.log_count("info [stop ok]"), 1u);
}

}  // namespace

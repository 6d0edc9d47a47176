// Helpers of the process tests: a temporary folder removed afterwards, and child processes
// whose standard output the test reads with a bound on every wait.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace process_test {

class temp_dir_t {
 public:
  temp_dir_t() {
    char pattern[] = "/tmp/tovik-process-test-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    m_path = made ? made : "";
  }
  ~temp_dir_t() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  temp_dir_t(const temp_dir_t&) = delete;
  temp_dir_t& operator=(const temp_dir_t&) = delete;
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

// Sets an environment variable for the life of the object.
class scoped_env_t {
 public:
  scoped_env_t(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~scoped_env_t() {
    if (m_old)
      ::setenv(m_name.c_str(), m_old->c_str(), 1);
    else
      ::unsetenv(m_name.c_str());
  }
  scoped_env_t(const scoped_env_t&) = delete;
  scoped_env_t& operator=(const scoped_env_t&) = delete;

 private:
  std::string m_name;
  std::optional<std::string> m_old;
};

class child_t {
 public:
  // Starts the program with the arguments and the test's environment; its stdout is a pipe.
  explicit child_t(const std::vector<std::string>& argv) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    m_pid = ::fork();
    if (m_pid == 0) {
      ::dup2(out[1], 1);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(out[1]);
    m_out = out[0];
  }
  ~child_t() {
    if (m_pid > 0 && !m_status) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0) ::close(m_out);
  }
  child_t(const child_t&) = delete;
  child_t& operator=(const child_t&) = delete;

  pid_t pid() const { return m_pid; }

  // Reads stdout until it holds `text` (true) or the bound passes or the pipe ends (false).
  bool read_until(const std::string& text, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    auto end = std::chrono::steady_clock::now() + bound;
    while (m_output.find(text) == std::string::npos) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{m_out, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      ssize_t n = ::read(m_out, buffer, sizeof buffer);
      if (n <= 0) return m_output.find(text) != std::string::npos;
      m_output.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }
  const std::string& output() const { return m_output; }

  // The wait status once the child ended, or nothing when it still runs after the bound.
  std::optional<int> wait(std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    if (m_status) return m_status;
    auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
      int status = 0;
      pid_t r = ::waitpid(m_pid, &status, WNOHANG);
      if (r == m_pid) {
        m_status = status;
        return m_status;
      }
      if (r < 0 || std::chrono::steady_clock::now() > end) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  bool running() {
    int status = 0;
    if (m_status) return false;
    pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) m_status = status;
    return r == 0;
  }
  // The exit code, or -1 when it did not exit normally in time.
  int exit_code(std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    auto status = wait(bound);
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  }

 private:
  pid_t m_pid = -1;
  int m_out = -1;
  std::string m_output;
  std::optional<int> m_status;
};

}  // namespace process_test

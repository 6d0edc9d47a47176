/*
 * Gives the tests their surroundings: server scripts run as child processes, temporary folders,
 * one-off Python scripts and small helpers. The standin_t constructor spawns a script with its
 * stdout on a pipe and reads that pipe until the wanted number of ports is known; the destructor
 * ends the child and reaps it. run_python goes another way, through the shell, with script, input
 * and output as files in a temp_dir_t.
 */
#include "standin.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace testbed {
namespace {

// Reads a line from fd within the deadline; false at end of file or time-out.
bool read_line(int fd, std::string& line, std::chrono::steady_clock::time_point deadline) {
  line.clear();
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    // A time-out or an interrupted wait goes back to the top, where the deadline decides whether
    // to go on.
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char c;
    // Reading byte by byte leaves whatever follows the newline in the pipe for the next call, as
    // no buffer is kept between calls.
    const ssize_t n = read(fd, &c, 1);
    if (n <= 0) return false;
    if (c == '\n') return true;
    line += c;
  }
}

}  // namespace

standin_t::standin_t(const std::string& script, std::vector<std::string> args, int listeners) {
  bool has_port = false;
  // The match is on the whole argument: a list of --receipt-port and 0 has no --port yet and gets
  // --port 0 appended.
  for (const auto& a : args) has_port = has_port || a == "--port";
  if (!has_port) {
    args.push_back("--port");
    args.push_back("0");
  }
  std::vector<std::string> argv_text = {TOVIK_PYTHON, std::string(TOVIK_TESTBED_WEB_DIR) + "/" + script};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into argv_text, which must stay unchanged until the spawn is done.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  const int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to drop its write end, or a child that dies early would not show as end of file
  // and the wait would last until the deadline.
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    m_pid = -1;
    throw std::runtime_error("cannot start " + script);
  }

  // One deadline covers all the listening lines together.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string line;
  while (static_cast<int>(m_ports.size()) < listeners && read_line(out[0], line, deadline)) {
    if (line.rfind("listening ", 0) == 0) m_ports.push_back(std::atoi(line.c_str() + 10));
  }
  close(out[0]);
  if (static_cast<int>(m_ports.size()) < listeners) {
    // The destructor does not run for an object whose constructor throws, so the child is ended
    // and reaped here.
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
    throw std::runtime_error(script + " did not start listening");
  }
}

standin_t::~standin_t() {
  // kill with -1 would signal all the processes this user may signal, so an unset id must not get
  // past here.
  if (m_pid <= 0) return;
  kill(m_pid, SIGTERM);
  // 50 rounds of 20 ms give the child about a second to end by itself before SIGKILL.
  for (int i = 0; i < 50; ++i) {
    if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) return;
    usleep(20000);
  }
  kill(m_pid, SIGKILL);
  waitpid(m_pid, nullptr, 0);
}

std::string standin_t::base_url(bool secure, size_t index) const {
  return std::string(secure ? "https" : "http") + "://127.0.0.1:" + std::to_string(port(index));
}

temp_dir_t::temp_dir_t() {
  // mkdtemp writes the chosen name over the six X in place, so the string must be modifiable.
  std::string pattern = (std::filesystem::temp_directory_path() / "tovik-web-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  m_path = pattern;
}

temp_dir_t::~temp_dir_t() {
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

std::string run_python(const std::string& script_text, const std::string& input) {
  temp_dir_t dir;
  const std::string script = dir.path() + "/script.py";
  const std::string in = dir.path() + "/input";
  const std::string result = dir.path() + "/output";
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // script runs.
  std::ofstream(script, std::ios::binary) << script_text;
  std::ofstream(in, std::ios::binary) << input;
  const std::string command = std::string(TOVIK_PYTHON) + " " + script + " < " + in + " > " + result;
  const int rc = std::system(command.c_str());
  EXPECT_EQ(rc, 0) << "python script failed:\n" << script_text;
  std::ifstream file(result, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

int closed_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

std::vector<std::string> read_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream file(path, std::ios::binary);
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

std::wstring widen(const std::string& ascii) {
  // One wide character per byte, which is right for ASCII; a UTF-8 sequence would come out as
  // several characters.
  return std::wstring(ascii.begin(), ascii.end());
}

}  // namespace testbed

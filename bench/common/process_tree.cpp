/*
 * Starts a program with its stdout on a pipe, reads lines from it, and samples memory and CPU time
 * from /proc. A caller spawns a child, waits for a line with read_line, measures by pid, then
 * calls end, which relies on the process group set up at spawn. Nothing is cached: each
 * measurement reads /proc afresh, and a process that has vanished yields empty fields or 0.
 */
#include "bench/common/process_tree.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

extern char** environ;

namespace tovik::bench {

namespace {

// The fields of /proc/<pid>/stat after the command name: state, ppid, ...
std::vector<std::string> stat_fields(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name may itself hold spaces and parentheses, so the last ')' is the one that ends
  // it: "7 (a) b) S 1" gives "S", "1".
  const auto close_paren = text.rfind(')');
  std::vector<std::string> fields;
  if (close_paren == std::string::npos || close_paren + 2 > text.size()) return fields;
  std::istringstream rest(text.substr(close_paren + 2));
  for (std::string f; rest >> f;) fields.push_back(f);
  return fields;
}

long kb_of(const std::string& file, const std::string& key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
  return 0;
}

}  // namespace

child_t spawn(const std::vector<std::string>& args, char** env) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child's pid its group id as well, which is why end() can signal -pid.
  posix_spawnattr_setpgroup(&attr, 0);
  child_t child;
  if (posix_spawn(&child.pid, argv[0], &actions, &attr, argv.data(), env ? env : environ) != 0)
    child.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // With the parent's copy of the write end closed, the reader sees end of file once the last
  // process holding the pipe exits.
  close(pipe_fds[1]);
  child.out = pipe_fds[0];
  return child;
}

void end(child_t& child) {
  if (child.pid <= 0) return;
  kill(-child.pid, SIGKILL);  // the process group we started
  waitpid(child.pid, nullptr, 0);
  close(child.out);
  child = {};
}

std::string read_line(int fd, int timeout_ms) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char c;
    // One byte at a time, so nothing after the newline is taken from the next call. A partial line
    // is dropped at end of file.
    if (read(fd, &c, 1) != 1) break;
    if (c == '\n') return line;
    line += c;
  }
  return {};
}

std::set<pid_t> tree_of(pid_t root) {
  std::map<pid_t, pid_t> parents;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* entry = readdir(proc)) {
      const pid_t pid = std::atoi(entry->d_name);
      if (pid <= 0) continue;
      const auto fields = stat_fields(pid);
      if (fields.size() > 1) parents[pid] = std::atoi(fields[1].c_str());
    }
    closedir(proc);
  }
  std::set<pid_t> tree = {root};
  // Passes repeat until nothing is added, since a child's pid can be lower than its parent's: with
  // root 50, 60 under 50 and 40 under 60, the first pass adds 60, the second 40.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, ppid] : parents)
      if (tree.count(ppid) && !tree.count(pid)) grew = tree.insert(pid).second;
  }
  return tree;
}

long status_kb(pid_t pid, const std::string& key) {
  return kb_of("/proc/" + std::to_string(pid) + "/status", key);
}

long smaps_kb(pid_t pid, const std::string& key) {
  return kb_of("/proc/" + std::to_string(pid) + "/smaps_rollup", key);
}

std::map<pid_t, long long> cpu_ticks(const std::set<pid_t>& tree) {
  std::map<pid_t, long long> ticks;
  for (pid_t pid : tree) {
    const auto fields = stat_fields(pid);
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the command name.
    if (fields.size() > 12) ticks[pid] = std::atoll(fields[11].c_str()) + std::atoll(fields[12].c_str());
  }
  return ticks;
}

tree_memory_t tree_memory(pid_t root) {
  tree_memory_t memory;
  for (pid_t pid : tree_of(root)) {
    // Shared pages count in full in each process's RSS but proportionally in PSS, so only the PSS
    // sum avoids counting them twice.
    memory.rss_kb += status_kb(pid, "VmRSS");
    memory.pss_kb += smaps_kb(pid, "Pss");
    ++memory.processes;
  }
  return memory;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  // {4, 1, 3, 2} sorts to 1, 2, 3, 4 and gives (2 + 3) / 2 = 2.5.
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace tovik::bench

// What the benchmark programs share: a measured program started in a process group of its own
// (so that its whole tree can be ended at once) with its standard output on a pipe, and what
// /proc tells of the process and every process below it (WebKit's helpers are its children).
#pragma once

#include <sys/types.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace tovik::bench {

struct child_t {
  pid_t pid = -1;
  int out = -1;
};

// Starts args[0] (a path) with the environment `env` (this process's own when null).
child_t spawn(const std::vector<std::string>& args, char** env = nullptr);
// Ends the child's process group and reaps the child.
void end(child_t& child);
// One line of `fd` without its end, or "" when none came within the time.
std::string read_line(int fd, int timeout_ms);

// The process and every process below it.
std::set<pid_t> tree_of(pid_t root);
// A "Key:   N kB" value of /proc/<pid>/status (VmRSS) or smaps_rollup (Pss); 0 when unreadable.
long status_kb(pid_t pid, const std::string& key);
long smaps_kb(pid_t pid, const std::string& key);
// User + system CPU time of each process of the tree, in clock ticks.
std::map<pid_t, long long> cpu_ticks(const std::set<pid_t>& tree);

struct tree_memory_t {
  long rss_kb = 0;
  long pss_kb = 0;
  int processes = 0;
};
tree_memory_t tree_memory(pid_t root);

double median(std::vector<double> values);

}  // namespace tovik::bench

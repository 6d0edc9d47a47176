/*
 * Starts programs in sessions of their own and ends processes that this program started or that
 * run from its directory. launch_process hands an argument list to spawn_process and records the
 * new id in launched; the kill functions pin a process with a pidfd, check that it is ours, send
 * SIGKILL and wait on the descriptor. A started child stays in the set until reap_launched
 * collects it, which is tried at each launch and after a kill. launched_mutex guards the set.
 */
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "framework/util/util.h"

extern char** environ;

namespace {

constexpr int exit_wait_ms = 2000;

// Processes this program started and has not reaped yet. Keeping them unreaped keeps their
// ids from being handed to another process while we may still end them by id.
std::mutex launched_mutex;
std::set<pid_t> launched;

bool is_launched(pid_t pid) {
  std::lock_guard<std::mutex> lock(launched_mutex);
  return launched.count(pid) != 0;
}

// Reaps the started processes that have ended, so that none stays a zombie for long.
void reap_launched() {
  std::lock_guard<std::mutex> lock(launched_mutex);
  for (auto it = launched.begin(); it != launched.end();) {
    pid_t r = ::waitpid(*it, nullptr, WNOHANG);
    // waitpid returns 0 while the child still runs, and the id stays. ECHILD means it was already
    // reaped elsewhere, so the id is no longer held for us and has to go from the set.
    if (r == *it || (r < 0 && errno == ECHILD)) {
      it = launched.erase(it);
    } else {
      ++it;
    }
  }
}

std::string strip_deleted(std::string path) {
  static const std::string suffix = " (deleted)";
  if (path.size() > suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
    path.resize(path.size() - suffix.size());
  }
  return path;
}

// Whether the executable lies directly in the program directory (and, given a name, is
// the file of that name).
bool is_our_program(const std::string& exe, const std::string& name = {}) {
  const std::string dir = get_module_dir();
  // The directory ends in '/', so the prefix "/opt/app/" does not match a sibling such as
  // "/opt/app2/x".
  if (dir.empty() || exe.size() <= dir.size() || exe.compare(0, dir.size(), dir) != 0) return false;
  const std::string file = exe.substr(dir.size());
  if (file.find('/') != std::string::npos) return false;
  return name.empty() || file == name;
}

int open_pidfd(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

bool signal_pidfd(int fd, int sig) {
  return ::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0) == 0;
}

// Waits until every process has gone or the deadline has passed.
void wait_gone(std::vector<int>& pidfds) {
  // One deadline covers the whole list: if the first process uses 1500 ms, the others share the
  // remaining 500 ms.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(exit_wait_ms);
  for (int fd : pidfds) {
    for (;;) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      struct pollfd p {
        fd, POLLIN, 0
      };
      // A pidfd turns readable when its process terminates, even before it is reaped, so this also
      // works for our own children.
      int r = ::poll(&p, 1, static_cast<int>(left.count()));
      if (r < 0 && errno == EINTR) continue;
      break;
    }
  }
}

}  // namespace

std::string own_process_exe(unsigned int pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  struct stat st {};
  // The owner of the /proc entry is compared with our effective user, which keeps other users'
  // processes out of the kill functions.
  if (::stat(proc.c_str(), &st) != 0 || st.st_uid != ::geteuid()) return {};
  char buf[PATH_MAX];
  const ssize_t n = ::readlink((proc + "/exe").c_str(), buf, sizeof buf - 1);
  if (n <= 0) return {};
  return strip_deleted(std::string(buf, static_cast<size_t>(n)));
}

process_handle_t::~process_handle_t() {
  if (pidfd >= 0) ::close(pidfd);
}

std::vector<std::string> split_command_line(const std::string& arguments) {
  std::vector<std::string> args;
  std::string current;
  bool in_arg = false;
  bool quoted = false;
  size_t i = 0;
  while (i < arguments.size()) {
    char c = arguments[i];
    if (!quoted && (c == ' ' || c == '\t')) {
      // in_arg is kept apart from current so that an empty quoted argument survives: a "" b gives
      // three arguments, the middle one empty.
      if (in_arg) args.push_back(current);
      current.clear();
      in_arg = false;
      ++i;
      continue;
    }
    in_arg = true;
    if (c == '\\') {
      size_t n = 0;
      while (i < arguments.size() && arguments[i] == '\\') ++n, ++i;
      if (i < arguments.size() && arguments[i] == '"') {
        // Each pair of backslashes before a quote gives one; an odd one left over makes the quote
        // literal. Three backslashes and a quote give one backslash and a quote; with two, the
        // quote is left for the next round, where it opens or closes a group.
        current.append(n / 2, '\\');
        if (n % 2 == 1) {
          current += '"';  // an escaped quote
          ++i;
        }
      } else {
        current.append(n, '\\');
      }
      continue;
    }
    if (c == '"') {
      if (quoted && i + 1 < arguments.size() && arguments[i + 1] == '"') {
        current += '"';  // "" inside quotes is one quote
        i += 2;
        continue;
      }
      quoted = !quoted;
      ++i;
      continue;
    }
    current += c;
    ++i;
  }
  // A quote that is never closed runs to the end of the text, and its argument is still kept.
  if (in_arg) args.push_back(current);
  return args;
}

process_record_t launch_process(const std::string& program, const std::string& arguments) {
  return launch_process(program, split_command_line(arguments));
}

int spawn_process(const std::string& program, const std::vector<std::string>& arguments, int& pid,
                  bool search_path) {
  // argv takes writable pointers into these copies, so args must not change once the pointers are
  // collected.
  std::vector<std::string> args = arguments;
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  ::posix_spawnattr_init(&attr);
  ::posix_spawn_file_actions_init(&actions);
  // Blocked and ignored signals are inherited across exec; without this reset the new program
  // would start with the caller's settings.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  ::posix_spawnattr_setsigmask(&attr, &none);
  ::posix_spawnattr_setsigdefault(&attr, &all);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t child = 0;
  const int rc = search_path ? ::posix_spawnp(&child, program.c_str(), &actions, &attr, argv.data(), environ)
                             : ::posix_spawn(&child, program.c_str(), &actions, &attr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attr);
  // The posix_spawn functions return the error number instead of setting errno, so rc goes
  // straight to the caller.
  pid = rc == 0 ? child : 0;
  return rc;
}

process_record_t launch_process(const std::string& program, const std::vector<std::string>& arguments) {
  // Has to come before the lock below: reap_launched takes the same non-recursive mutex and would
  // deadlock under it.
  reap_launched();
  process_record_t record;
  // Held from the start until the id is in the set, so another thread can neither look up nor reap
  // in between.
  std::lock_guard<std::mutex> lock(launched_mutex);
  int pid = 0;
  if (spawn_process(program, arguments, pid) != 0) return record;
  launched.insert(pid);
  // If no pidfd can be opened, the handle holds -1 and the record still carries the id.
  record.handle = std::make_shared<process_handle_t>(open_pidfd(pid));
  record.id = static_cast<uint32_t>(pid);
  return record;
}

bool kill_process(uint32_t id) {
  // Larger ids would turn negative as a pid_t.
  if (id == 0 || id > static_cast<uint32_t>(INT_MAX)) return false;
  const pid_t pid = static_cast<pid_t>(id);
  if (pid == ::getpid()) ::_exit(0);

  // The descriptor pins the process: what is checked below is what gets the signal.
  int fd = open_pidfd(pid);
  if (fd < 0) return false;
  // The set covers started programs that lie outside the program directory.
  const bool ours = is_launched(pid) || is_our_program(own_process_exe(static_cast<unsigned int>(pid)));
  bool ended = ours && signal_pidfd(fd, SIGKILL);
  if (ended) {
    std::vector<int> fds{fd};
    wait_gone(fds);
  }
  ::close(fd);
  // Runs after the wait, so a child that has just ended is collected here and does not linger as a
  // zombie until the next launch.
  reap_launched();
  return ended;
}

bool kill_processes_by_name(const std::string& name) {
  // An empty name would make is_our_program accept every file directly in the program directory.
  if (name.empty() || name.find('/') != std::string::npos) return false;
  DIR* proc = ::opendir("/proc");
  if (!proc) return false;
  const pid_t self = ::getpid();
  bool result = false;
  std::vector<int> ended;
  while (struct dirent* e = ::readdir(proc)) {
    char* end = nullptr;
    long n = std::strtol(e->d_name, &end, 10);
    // Entries that are not plain numbers, such as "self", leave end before the terminator and are
    // skipped.
    if (*end != '\0' || n <= 0 || n > INT_MAX || n == self) continue;
    const pid_t pid = static_cast<pid_t>(n);
    if (!is_our_program(own_process_exe(static_cast<unsigned int>(pid)), name)) continue;
    int fd = open_pidfd(pid);
    if (fd < 0) continue;
    // Checked again through the descriptor's process, in case the id was reused meanwhile.
    if (!is_our_program(own_process_exe(static_cast<unsigned int>(pid)), name)) {
      ::close(fd);
      continue;
    }
    result = signal_pidfd(fd, SIGKILL);
    if (result) {
      ended.push_back(fd);
    } else {
      ::close(fd);
    }
  }
  ::closedir(proc);
  // All signals are out before the waiting starts, so the processes end side by side within one
  // time limit.
  wait_gone(ended);
  for (int fd : ended) ::close(fd);
  reap_launched();
  return result;
}

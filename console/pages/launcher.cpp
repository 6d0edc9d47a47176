/*
 * Finds, starts and watches outside programs. open() checks the address, looks the launcher up on
 * PATH, starts it and adds it to m_children; the watcher thread polls the pidfds there, collects
 * the exit statuses and logs failures. Both sides share that list under m_lock, which the watcher
 * gives up while it polls.
 */
#include "console/pages/launcher.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "bridge/origin.h"
#include "framework/util/util.h"

namespace tovik {
namespace {

constexpr int exit_wait_ms = 2000;
// How often the watcher looks again when nothing woke it.
constexpr int watch_interval_ms = 200;

// A timeout of 0 just tests the descriptor. A signal that interrupts the poll starts it again with
// the full timeout.
bool readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    const int r = ::poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

}  // namespace

bool process_running(const process_record_t& record) {
  // A pidfd becomes readable when its process has ended.
  return record.handle && record.handle->pidfd >= 0 && !readable(record.handle->pidfd, 0);
}

bool end_started_process(const process_record_t& record) {
  if (!process_running(record)) return false;
  const int fd = record.handle->pidfd;
  if (::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0) != 0) return false;
  // The outcome of the wait is not looked at: true means that the kill was sent, even if the
  // process takes longer than 2000 ms to go.
  readable(fd, exit_wait_ms);
  return true;
}

std::string find_on_path(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  // Splits at the colons: "/a::/b" gives "/a", an empty entry that is skipped, and "/b". A PATH
  // that is set but empty yields no candidate, while an unset one uses the default folders.
  while (start <= dirs.size()) {
    const std::size_t end = dirs.find(':', start);
    std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An empty entry is the current folder; programs are not taken from there.
    if (!dir.empty()) {
      const std::string candidate = dir + "/" + name;
      struct stat st {};
      // The regular-file test is needed because X_OK also succeeds on a folder that may be
      // searched.
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}

bool openable_web_address(const std::string& url) {
  return !bridge::url_origin(url).empty();
}

uri_launcher_t::uri_launcher_t(logger::log_fn_t log, std::string program)
    : m_log(std::move(log)), m_program(std::move(program)) {
  // Started in the body, when the lock, the condition and the list it uses have been constructed.
  m_watcher = std::thread([this] { watch(); });
}

uri_launcher_t::~uri_launcher_t() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Set under the lock, so the watcher cannot miss it between testing its condition and going to
    // sleep.
    m_stop = true;
  }
  m_changed.notify_all();
  // A watcher inside poll is not woken by the condition, so this can take up to about 200 ms.
  // After it the list has no other user and the descriptors can be closed; the launchers run on.
  m_watcher.join();
  for (const child_t& child : m_children) ::close(child.pidfd);
}

std::size_t uri_launcher_t::running() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_children.size();
}

bool uri_launcher_t::open(const std::string& url) {
  if (!openable_web_address(url)) {
    write_log(m_log, logger::error,
              "[interface=open_in_default_browser][refused: not an http or https address]");
    return false;
  }
  const std::string program = find_on_path(m_program);
  if (program.empty()) {
    write_log(m_log, logger::error, "[interface=open_in_default_browser][no %s on PATH]", m_program);
    return false;
  }
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_children.size() >= k_running_limit) {
    write_log(m_log, logger::error, "[interface=open_in_default_browser][too many running]");
    return false;
  }
  // The address is one argument: whatever it holds, it is never read as an option or a
  // second argument by the launcher.
  int pid = 0;
  const int rc = spawn_process(program, {url}, pid);
  if (rc != 0) {
    write_log(m_log, logger::error, "[interface=open_in_default_browser][%s cannot start]",
              logger::utf8_text(program));
    return false;
  }
  // On failure this is -1, which poll ignores; the child is then still collected by its pid after
  // a poll interval.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  m_children.push_back(child_t{pid, fd});
  m_changed.notify_all();
  return true;
}

void uri_launcher_t::watch() {
  std::unique_lock<std::mutex> lock(m_lock);
  while (!m_stop) {
    if (m_children.empty()) {
      m_changed.wait(lock, [this] { return m_stop || !m_children.empty(); });
      continue;
    }
    // Built afresh in each round, so poll works on its own array while open() may add to
    // m_children. The descriptors stay open meanwhile because this thread alone closes them before
    // the destructor has joined it. A child added during the poll joins the next round.
    std::vector<pollfd> fds;
    for (const child_t& child : m_children) fds.push_back(pollfd{child.pidfd, POLLIN, 0});
    lock.unlock();
    ::poll(fds.data(), fds.size(), watch_interval_ms);
    lock.lock();
    for (auto it = m_children.begin(); it != m_children.end();) {
      int status = 0;
      // 0 means still running. An error, or an end by a signal, is logged as status -1, and the
      // entry is dropped as after a normal exit.
      const pid_t r = ::waitpid(it->pid, &status, WNOHANG);
      if (r == 0) {
        ++it;
        continue;
      }
      const bool ok = r == it->pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
      if (!ok) {
        const int code = r == it->pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        write_log(m_log, logger::error, "[interface=open_in_default_browser][the launcher failed: status %d]",
                  code);
      }
      ::close(it->pidfd);
      it = m_children.erase(it);
    }
  }
}

}  // namespace tovik

/*
 * Starts one child process per address and keeps its pid until wait polls them all with
 * non-blocking waitpid calls. open appends to m_children and wait empties it without a lock, so
 * the two must not overlap.
 */
#include "glimmet/uri_launcher.h"

#include <sys/wait.h>

#include <cstring>
#include <thread>
#include <utility>

#include "framework/util/util.h"

namespace tovik::glimmet {

uri_launcher_t::uri_launcher_t(std::string program) : m_program(std::move(program)) {}

uri_launcher_t::~uri_launcher_t() = default;

bool uri_launcher_t::open(const std::string& url, std::string* error) {
  int pid = 0;
  const int rc = spawn_process(m_program, {url}, pid, true);
  if (rc != 0) {
    if (error) *error = m_program + ": " + std::strerror(rc);
    return false;
  }
  m_children.push_back(child_t{pid, url});
  return true;
}

std::vector<uri_launcher_t::result_t> uri_launcher_t::wait(std::chrono::milliseconds bound) {
  std::vector<result_t> results;
  for (const child_t& child : m_children) results.push_back(result_t{child.url, false, 0});
  std::vector<bool> done(m_children.size(), false);
  const auto end = std::chrono::steady_clock::now() + bound;
  for (;;) {
    bool all_done = true;
    for (std::size_t i = 0; i < m_children.size(); ++i) {
      if (done[i]) continue;
      int status = 0;
      const pid_t r = ::waitpid(m_children[i].pid, &status, WNOHANG);
      if (r == m_children[i].pid) {
        done[i] = true;
        results[i].ended = true;
        // An exit code of 3 is reported as 3, an end by SIGTERM (15) as 128 + 15 = 143.
        results[i].status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      } else if (r < 0) {
        done[i] = true;  // not ours to wait for any more: nothing is known of it
        results[i].ended = true;
        results[i].status = -1;
      } else {
        all_done = false;
      }
    }
    // Checked after a full pass, so a bound of zero still collects launchers that have already
    // ended.
    if (all_done || std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Launchers still running are dropped as well; their results say ended = false.
  m_children.clear();
  return results;
}

}  // namespace tovik::glimmet

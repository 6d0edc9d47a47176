// Hands web addresses to the desktop's address launcher (xdg-open by default, found on PATH),
// each address as the launcher's one argument: no shell and no command line stand between, so
// nothing in an address can become an option or a command.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace tovik::glimmet {

class uri_launcher_t {
 public:
  struct result_t {
    std::string url;
    bool ended = false;  // false: still running when the wait ended
    int status = 0;      // its exit code, or 128 + the signal that ended it
  };

  explicit uri_launcher_t(std::string program = "xdg-open");
  // Waits for nothing: a launcher still running goes on by itself.
  ~uri_launcher_t();
  uri_launcher_t(const uri_launcher_t&) = delete;
  uri_launcher_t& operator=(const uri_launcher_t&) = delete;

  // Starts the launcher with the address, in a session of its own, with no descriptor but 0, 1
  // and 2 inherited. False, with the reason in *error, when it cannot be started.
  bool open(const std::string& url, std::string* error);
  // Waits until every launcher started so far has ended, at most `bound`; what each came to,
  // in the order they were started. Each is reported once.
  std::vector<result_t> wait(std::chrono::milliseconds bound);

 private:
  struct child_t {
    pid_t pid;
    std::string url;
  };
  std::string m_program;
  std::vector<child_t> m_children;
};

}  // namespace tovik::glimmet

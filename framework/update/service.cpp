#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "framework/update/auto_update.h"
#include "framework/util/util.h"

namespace {

bool service_manager_present() {
  struct stat st {};
  return ::stat("/run/systemd/system", &st) == 0 && S_ISDIR(st.st_mode);
}

// Runs the service manager's control program and waits for it, at most
// service_wait_seconds: its exit status, or an errno value.
int run_service_control(const std::string& verb, const std::string& name) {
  const char* program = ::access("/usr/bin/systemctl", X_OK) == 0 ? "/usr/bin/systemctl" : "/bin/systemctl";
  // Like every program we start, it gets only the standard streams.
  int pid = 0;
  const int rc = spawn_process(program, {"--no-ask-password", verb, "--", name}, pid);
  if (rc != 0) return rc;
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd >= 0) {
    struct pollfd p {
      fd, POLLIN, 0
    };
    int ready = 0;
    do {
      ready = ::poll(&p, 1, service_wait_seconds * 1000);
    } while (ready < 0 && errno == EINTR);
    ::close(fd);
    if (ready == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return ETIMEDOUT;
    }
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return ECHILD;
  return WIFEXITED(status) ? WEXITSTATUS(status) : EINTR;
}

}  // namespace

int stop_service_and_wait(const std::string& name) {
  if (!service_manager_present()) return service_manager_missing;
  return run_service_control("stop", name);
}

int start_service(const std::string& name) {
  if (!service_manager_present()) return service_manager_missing;
  return run_service_control("start", name);
}

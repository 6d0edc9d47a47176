// A program that installs the crash report handler and then crashes as told, for the tests:
//   platform_crash_helper segv|thread-segv|abort|overflow|wait
// "wait" writes "ready" on stdout and waits for a signal from outside. Core files are off.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/crash_report.h"

namespace {

int* volatile g_target = nullptr;
volatile bool g_stop = false;

// The crashes are meant: the sanitizer build must let them happen rather than report them.
__attribute__((noinline, no_sanitize("address", "undefined"))) void crash_by_null_write() {
  *g_target = 1;
}

__attribute__((noinline, no_sanitize("address", "undefined"))) int recurse_without_end(int depth) {
  volatile char pad[512];
  pad[0] = static_cast<char>(depth);
  if (g_stop) return 0;
  return recurse_without_end(depth + 1) + pad[0];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  std::string error;
  if (!tovik::platform::install_crash_report(&error)) {
    std::fprintf(stderr, "install: %s\n", error.c_str());
    return 3;
  }
  const char* mode = argv[1];
  if (std::strcmp(mode, "segv") == 0) {
    crash_by_null_write();
  } else if (std::strcmp(mode, "thread-segv") == 0) {
    std::thread([] { crash_by_null_write(); }).join();
  } else if (std::strcmp(mode, "abort") == 0) {
    std::abort();
  } else if (std::strcmp(mode, "overflow") == 0) {
    return recurse_without_end(0);
  } else if (std::strcmp(mode, "wait") == 0) {
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) ::pause();
  }
  return 4;
}

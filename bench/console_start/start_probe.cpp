// A probe preloaded (LD_PRELOAD) into the programs the start-up benchmark starts: it writes the
// monotonic clock at main's entry and around the toolkit's start (the first gtk_init or
// gtk_init_check, whichever the program calls) to the file named by TOVIK_START_PROBE, one
// line each: "main <ns>", "gtk_init <ns> <ns>". The programs themselves are not changed.
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

using main_fn = int (*)(int, char**, char**);
main_fn g_main = nullptr;
int g_depth = 0;
bool g_done = false;

long long now_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

void note(const char* text) {
  const char* path = std::getenv("TOVIK_START_PROBE");
  if (!path) return;
  const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const ssize_t ignored = write(fd, text, __builtin_strlen(text));
  (void)ignored;
  close(fd);
}

int probed_main(int argc, char** argv, char** env) {
  char line[64];
  std::snprintf(line, sizeof line, "main %lld\n", now_ns());
  note(line);
  return g_main(argc, argv, env);
}

// The span of the toolkit's start, noted the first time it ends (the outermost call only).
struct init_span_t {
  long long begin = now_ns();
  init_span_t() { ++g_depth; }
  ~init_span_t() {
    if (--g_depth != 0 || g_done) return;
    g_done = true;
    char line[96];
    std::snprintf(line, sizeof line, "gtk_init %lld %lld\n", begin, now_ns());
    note(line);
  }
};

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int __libc_start_main(main_fn main, int argc, char** argv, void (*init)(), void (*fini)(),
                      void (*rtld_fini)(), void* stack_end) {
  g_main = main;
  using start_fn = int (*)(main_fn, int, char**, void (*)(), void (*)(), void (*)(), void*);
  return next<start_fn>("__libc_start_main")(probed_main, argc, argv, init, fini, rtld_fini, stack_end);
}

int gtk_init_check(int* argc, char*** argv) {
  init_span_t span;
  return next<int (*)(int*, char***)>("gtk_init_check")(argc, argv);
}

void gtk_init(int* argc, char*** argv) {
  init_span_t span;
  next<void (*)(int*, char***)>("gtk_init")(argc, argv);
}
}

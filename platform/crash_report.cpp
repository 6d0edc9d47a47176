// The crash report handler. Everything reached from on_fatal_signal() is async-signal-safe:
// system calls, fixed buffers prepared at install, and glibc's backtrace(), whose one unsafe
// step (loading the unwinder on first use) is done at install.
#include "platform/crash_report.h"

#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "framework/util/util.h"

namespace tovik::platform {
namespace {

constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t path_capacity = 4096;
constexpr int frame_limit = 128;
constexpr std::size_t module_limit = 32;
constexpr std::size_t module_path_capacity = 1024;
constexpr std::size_t alt_stack_size = 256 * 1024;
constexpr std::time_t offset_span = 400L * 86400;  // time-zone changes known ahead
constexpr int wait_rounds = 1000;                  // 10 s in steps of 10 ms

// What the handler needs, prepared at install.
struct prepared_t {
  char program_path[path_capacity];
  char version[64];
  char folder[path_capacity];       // "<program dir>Dump/"
  char name_prefix[path_capacity];  // folder, program name, "[", version, "]-"
  utc_offset_table_t offsets;
};
prepared_t g_prepared;
std::atomic<bool> g_installed{false};
// The thread writing a report (0: none). Lock-free, so usable in the handler.
std::atomic<long> g_owner{0};

// Scratch of the handler; only the owning thread touches it.
struct module_t {
  std::uintptr_t base;
  char path[module_path_capacity];
};
struct scratch_t {
  void* frames[frame_limit];
  std::uintptr_t addresses[frame_limit + 1];
  int module_of[frame_limit + 1];
  module_t modules[module_limit];
  std::size_t module_count;
  char file_name[path_capacity + 32];
  char chunk[4096];
  char line[path_capacity + 256];
  char last_start_path[module_path_capacity];  // the file of the last mapping at offset 0
};
scratch_t g_scratch;

void copy_text(char* out, std::size_t capacity, const char* text) {
  std::size_t n = std::min(std::strlen(text), capacity - 1);
  std::memcpy(out, text, n);
  out[n] = '\0';
}

// Buffered writing to a descriptor, with the number formats the report needs.
class writer_t {
 public:
  explicit writer_t(int fd) : m_fd(fd) {}
  ~writer_t() { flush(); }
  writer_t(const writer_t&) = delete;
  writer_t& operator=(const writer_t&) = delete;

  writer_t& text(const char* s) {
    while (*s) byte(*s++);
    return *this;
  }
  writer_t& dec(long long v, int width = 0) {
    char digits[24];
    int n = 0;
    unsigned long long u =
        v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    do {
      digits[n++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0);
    if (v < 0) byte('-');
    for (int i = n; i < width; ++i) byte('0');
    while (n > 0) byte(digits[--n]);
    return *this;
  }
  writer_t& hex(std::uintptr_t v) {
    char digits[2 * sizeof v];
    int n = 0;
    do {
      digits[n++] = "0123456789abcdef"[v & 0xF];
      v >>= 4;
    } while (v != 0);
    text("0x");
    while (n > 0) byte(digits[--n]);
    return *this;
  }
  writer_t& byte(char c) {
    if (m_used == sizeof m_buffer) flush();
    m_buffer[m_used++] = c;
    return *this;
  }
  void flush() {
    std::size_t done = 0;
    while (done < m_used) {
      ssize_t n = ::write(m_fd, m_buffer + done, m_used - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    m_used = 0;
  }

 private:
  int m_fd;
  char m_buffer[1024];
  std::size_t m_used = 0;
};

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "signal";
  }
}

std::uintptr_t faulting_instruction(const void* context) {
  if (!context) return 0;
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
  (void)uc;
  return 0;
#endif
}

// Parsing of one line of /proc/self/maps: "start-end perms offset dev inode   path".
const char* parse_hex(const char* p, std::uintptr_t& value) {
  value = 0;
  for (;; ++p) {
    char c = *p;
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return p;
    value = value << 4 | static_cast<std::uintptr_t>(digit);
  }
}

const char* skip_field(const char* p) {
  while (*p && *p != ' ') ++p;
  while (*p == ' ') ++p;
  return p;
}

int module_index(const char* path, std::uintptr_t base) {
  auto& s = g_scratch;
  for (std::size_t i = 0; i < s.module_count; ++i)
    if (s.modules[i].base == base && std::strncmp(s.modules[i].path, path, module_path_capacity - 1) == 0)
      return static_cast<int>(i);
  if (s.module_count == module_limit) return -1;
  s.modules[s.module_count].base = base;
  copy_text(s.modules[s.module_count].path, module_path_capacity, path);
  return static_cast<int>(s.module_count++);
}

void resolve_line(const char* line, int count, std::uintptr_t& last_start_base) {
  auto& s = g_scratch;
  std::uintptr_t start = 0, end = 0, offset = 0;
  const char* p = parse_hex(line, start);
  if (*p != '-') return;
  p = parse_hex(p + 1, end);
  p = skip_field(p);  // to perms
  p = skip_field(p);  // to offset
  parse_hex(p, offset);
  p = skip_field(p);  // to dev
  p = skip_field(p);  // to inode
  p = skip_field(p);  // to path (may be empty)
  const char* path = *p ? p : "[anonymous]";
  if (offset == 0 && *p) {
    copy_text(s.last_start_path, module_path_capacity, path);
    last_start_base = start;
  }
  for (int i = 0; i < count; ++i) {
    std::uintptr_t a = s.addresses[i];
    if (s.module_of[i] >= 0 || a < start || a >= end) continue;
    // A module's later segments count from where its first one was loaded.
    bool same_file = *p && std::strncmp(path, s.last_start_path, module_path_capacity - 1) == 0;
    s.module_of[i] = module_index(path, same_file ? last_start_base : start - offset);
  }
}

// Finds the module of each address in the process's memory map.
void resolve_modules(int count) {
  auto& s = g_scratch;
  s.module_count = 0;
  s.last_start_path[0] = '\0';
  for (int i = 0; i < count; ++i) s.module_of[i] = -1;
  int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  std::uintptr_t last_start_base = 0;
  std::size_t used = 0;
  for (;;) {
    ssize_t n = ::read(fd, s.chunk, sizeof s.chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      char c = s.chunk[i];
      if (c == '\n') {
        s.line[used] = '\0';
        resolve_line(s.line, count, last_start_base);
        used = 0;
      } else if (used + 1 < sizeof s.line) {
        s.line[used++] = c;  // a longer line keeps its beginning
      }
    }
  }
  ::close(fd);
}

void write_address(writer_t& w, int i) {
  auto& s = g_scratch;
  w.hex(s.addresses[i]);
  int m = s.module_of[i];
  if (m >= 0) w.byte(' ').text(s.modules[m].path).byte('+').hex(s.addresses[i] - s.modules[m].base);
  w.byte('\n');
}

void write_report(int sig, const siginfo_t* info, const void* context, long tid) {
  auto& prepared = g_prepared;
  auto& s = g_scratch;

  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  civil_time_t local =
      civil_from_seconds(static_cast<long long>(now.tv_sec) + prepared.offsets.offset_at(now.tv_sec));

  std::size_t prefix = std::strlen(prepared.name_prefix);
  if (prefix + 19 >= sizeof s.file_name) return;
  std::memcpy(s.file_name, prepared.name_prefix, prefix);
  char* p = s.file_name + prefix;
  auto put = [&p](int value, int width) {
    for (int i = width - 1; i >= 0; --i, value /= 10) p[i] = static_cast<char>('0' + value % 10);
    p += width;
  };
  put(local.year, 4);
  put(local.month, 2);
  put(local.day, 2);
  put(local.hour, 2);
  put(local.minute, 2);
  put(local.second, 2);
  std::memcpy(p, ".dmp", 5);

  if (::mkdir(prepared.folder, 0700) != 0 && errno != EEXIST) return;
  int fd = ::open(s.file_name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  {
    writer_t w(fd);
    w.text("crash report\nprogram: ").text(prepared.program_path).text("\nversion: ").text(prepared.version);
    w.text("\ntime: ").dec(local.year, 4).byte('-').dec(local.month, 2).byte('-').dec(local.day, 2);
    w.byte(' ').dec(local.hour, 2).byte(':').dec(local.minute, 2).byte(':').dec(local.second, 2);
    w.text("\nsignal: ").dec(sig).byte(' ').text(signal_name(sig));
    if (info) {
      w.text("\ncode: ").dec(info->si_code);
      if (info->si_code <= 0)  // sent by a process (kill, raise, abort), not by a fault
        w.text("\nsent by: process ").dec(info->si_pid).text(" user ").dec(info->si_uid);
      else
        w.text("\naddress: ").hex(reinterpret_cast<std::uintptr_t>(info->si_addr));
    }
    w.text("\nprocess: ").dec(::getpid()).text("\nthread: ").dec(tid).byte('\n');

    // The frames of the handler come first; the trace starts at the interrupted instruction.
    int frames = ::backtrace(s.frames, frame_limit);
    std::uintptr_t pc = faulting_instruction(context);
    int first = 0;
    for (int i = 0; i < frames; ++i) {
      if (reinterpret_cast<std::uintptr_t>(s.frames[i]) == pc) {
        first = i;
        break;
      }
    }
    s.addresses[0] = pc;
    int count = 1;
    for (int i = first; i < frames; ++i) s.addresses[count++] = reinterpret_cast<std::uintptr_t>(s.frames[i]);
    resolve_modules(count);

    w.text("instruction: ");
    write_address(w, 0);
    w.text("backtrace:\n");
    for (int i = 1; i < count; ++i) {
      w.byte('#').dec(i - 1).byte(' ');
      write_address(w, i);
    }
    w.text("end of report\n");
  }
  ::close(fd);
}

// Restores the default action and sends the signal again; it is blocked while the handler
// runs, so it takes effect (ending the process) as the handler returns.
void end_with(int sig) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(sig, &action, nullptr);
  ::syscall(SYS_tgkill, ::getpid(), ::syscall(SYS_gettid), sig);
}

void on_fatal_signal(int sig, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  const long tid = ::syscall(SYS_gettid);
  long expected = 0;
  if (g_owner.compare_exchange_strong(expected, tid)) {
    write_report(sig, info, context, tid);
  } else if (expected != tid) {
    // Another thread is writing its report and then ends the process: wait for that, bounded.
    for (int i = 0; i < wait_rounds && g_owner.load() != 0; ++i) {
      timespec pause{0, 10 * 1000 * 1000};
      ::nanosleep(&pause, nullptr);
    }
  }
  // (expected == tid: the handler itself failed; end at once.)
  end_with(sig);
  errno = saved_errno;
}

struct alt_stack_t {
  void* memory = nullptr;
  ~alt_stack_t() {
    if (!memory) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    ::munmap(memory, alt_stack_size);
  }
};

// Program name: the file name without its extension; "Crash" when the path has no folder.
std::string program_name(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "Crash";
  std::string name = path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

}  // namespace

bool prepare_thread_for_crash_report() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return true;
  thread_local alt_stack_t own;
  if (own.memory) return true;
  void* memory =
      ::mmap(nullptr, alt_stack_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (memory == MAP_FAILED) return false;
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = alt_stack_size;
  if (::sigaltstack(&stack, nullptr) != 0) {
    ::munmap(memory, alt_stack_size);
    return false;
  }
  own.memory = memory;
  return true;
}

bool install_crash_report(std::string* error) {
  if (g_installed.exchange(true)) return prepare_thread_for_crash_report();

  auto& prepared = g_prepared;
  const std::string path = get_module_path();
  const std::size_t slash = path.rfind('/');
  const std::string folder =
      (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "Dump/";
  const std::string version = get_file_version(path);
  copy_text(prepared.program_path, sizeof prepared.program_path, path.c_str());
  copy_text(prepared.version, sizeof prepared.version, version.c_str());
  copy_text(prepared.folder, sizeof prepared.folder, folder.c_str());
  const std::string prefix = folder + program_name(path) + "[" + version + "]-";
  copy_text(prepared.name_prefix, sizeof prepared.name_prefix, prefix.c_str());
  prepared.offsets.build(std::time(nullptr), offset_span);

  // The first backtrace() loads the unwinder, which is not safe inside a handler.
  void* warm[4];
  ::backtrace(warm, 4);

  bool ok = prepare_thread_for_crash_report();
  if (!ok && error) *error = "no alternate signal stack: stack overflows will not be reported";
  struct sigaction action {};
  action.sa_sigaction = on_fatal_signal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int sig : fatal_signals) {
    if (::sigaction(sig, &action, nullptr) != 0) {
      if (error) *error = std::string("cannot handle ") + signal_name(sig) + ": " + std::strerror(errno);
      ok = false;
    }
  }
  return ok;
}

// Time ------------------------------------------------------------------------------------------

namespace {
long local_offset(std::time_t t) {
  std::tm fields{};
  if (!::localtime_r(&t, &fields)) return 0;
  return fields.tm_gmtoff;
}
}  // namespace

void utc_offset_table_t::build(std::time_t from, std::time_t span) {
  ::tzset();
  m_count = 0;
  m_from[m_count] = from;
  m_offset[m_count++] = local_offset(from);
  constexpr std::time_t day = 86400;
  for (std::time_t t = from; t < from + span && m_count < capacity; t += day) {
    const std::time_t next = t + day;
    const long offset = local_offset(next);
    if (offset == m_offset[m_count - 1]) continue;
    // The change lies in (t, next]: find its first second.
    std::time_t before = t, after = next;
    while (after - before > 1) {
      std::time_t mid = before + (after - before) / 2;
      if (local_offset(mid) == m_offset[m_count - 1])
        before = mid;
      else
        after = mid;
    }
    m_from[m_count] = after;
    m_offset[m_count++] = offset;
  }
}

long utc_offset_table_t::offset_at(std::time_t t) const {
  if (m_count == 0) return 0;
  std::size_t i = m_count - 1;
  while (i > 0 && m_from[i] > t) --i;
  return m_offset[i];
}

civil_time_t civil_from_seconds(long long t) {
  long long days = t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
  long long rest = t - days * 86400;
  // Days since 1970-01-01 to a proleptic Gregorian date, counting in 400-year eras from
  // 0000-03-01 so that the leap day ends each year.
  long long z = days + 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  civil_time_t c{};
  c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  c.year = static_cast<int>(yoe + era * 400 + (c.month <= 2 ? 1 : 0));
  c.hour = static_cast<int>(rest / 3600);
  c.minute = static_cast<int>(rest % 3600 / 60);
  c.second = static_cast<int>(rest % 60);
  return c;
}

}  // namespace tovik::platform

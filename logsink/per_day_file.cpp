#include "logsink/per_day_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "framework/util/util.h"

namespace logger::sink {

namespace {

using clock_type = std::chrono::system_clock;

// How soon a file that could not be opened is tried again.
constexpr auto retry_interval = std::chrono::minutes(1);

std::int64_t to_ticks(clock_type::duration d) {
  return std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>>(d).count();
}

std::string date_text(clock_type::time_point t) {
  std::time_t s = clock_type::to_time_t(t);
  std::tm local{};
  ::localtime_r(&s, &local);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y%m%d", &local);
  return buf;
}

}  // namespace

clock_type::time_point next_local_midnight(clock_type::time_point t) {
  std::time_t s = clock_type::to_time_t(t);
  if (clock_type::from_time_t(s) > t) --s;  // to_time_t may round up
  std::tm local{};
  ::localtime_r(&s, &local);
  local.tm_mday += 1;
  local.tm_hour = 0;
  local.tm_min = 0;
  local.tm_sec = 0;
  local.tm_isdst = -1;
  std::time_t midnight = std::mktime(&local);
  if (midnight == static_cast<std::time_t>(-1) || clock_type::from_time_t(midnight) <= t) {
    return t + std::chrono::hours(24);
  }
  return clock_type::from_time_t(midnight);
}

struct per_day_file_t::impl : std::enable_shared_from_this<impl> {
  ::logger::logger* log = nullptr;
  task::scheduler_t* scheduler = nullptr;
  clock_fn_t clock;
  std::string name;

  mutable std::mutex mutex;  // guards fd and path: every write and every change of file
  int fd = -1;
  std::string path;

  int sink_id = 0;
  std::string last_error;
  std::shared_ptr<task::timer_handle_t> switch_task;

  ~impl() {
    if (fd >= 0) ::close(fd);
  }

  std::string day_file(clock_type::time_point t) const {
    return get_module_dir() + "log/" + name + "-" + date_text(t) + ".log";
  }

  // Opens the file of the day of t and makes it the current one; the old file is closed
  // only after the new one took its place. False (and the old file kept) when it fails.
  bool reopen(clock_type::time_point t) {
    const std::string next_path = day_file(t);
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (fd >= 0 && next_path == path) return true;
    }
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(next_path).parent_path(), ec);
    int next_fd = ::open(next_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (next_fd < 0) {
      last_error = "open log file[" + next_path + "] error[" + std::strerror(errno) + "]";
      std::fprintf(stderr, "%s\n", last_error.c_str());
      if (sink_id != 0) log->write(::logger::error, last_error);
      return false;
    }
    int old_fd = -1;
    {
      std::lock_guard<std::mutex> lock(mutex);
      old_fd = fd;
      fd = next_fd;
      path = next_path;
    }
    if (old_fd >= 0) ::close(old_fd);
    return true;
  }

  void write(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    if (fd < 0) return;
    size_t done = 0;
    while (done < line.size()) {
      ssize_t n = ::write(fd, line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // disk full or the like: the line is lost, nothing else is
      done += static_cast<size_t>(n);
    }
  }

  // The run of the switch task: the file of the day, and the time until the next change.
  std::int64_t on_switch() {
    const clock_type::time_point now = clock();
    bool open = reopen(now);
    auto next = next_local_midnight(now) - now;
    if (!open && next > retry_interval) next = retry_interval;
    return std::max<std::int64_t>(to_ticks(next), 1);
  }
};

per_day_file_t::per_day_file_t(::logger::logger* log, task::scheduler_t* scheduler, clock_fn_t clock)
    : m_impl(std::make_shared<impl>()) {
  m_impl->log = log;
  m_impl->scheduler = scheduler;
  m_impl->clock = clock ? std::move(clock) : clock_fn_t([] { return clock_type::now(); });
}

per_day_file_t::~per_day_file_t() {
  if (m_impl->sink_id != 0) m_impl->log->remove_sink(m_impl->sink_id);
  if (m_impl->switch_task) m_impl->scheduler->cancel(m_impl->switch_task);
  m_impl->switch_task.reset();
}

bool per_day_file_t::start(const std::string& name) {
  if (m_impl->sink_id != 0) return !current_path().empty();
  m_impl->name = name;
  const clock_type::time_point now = m_impl->clock();
  bool open = m_impl->reopen(now);
  std::shared_ptr<impl> self = m_impl;
  m_impl->sink_id = m_impl->log->add_sink([self](const std::string& line) { self->write(line); });
  if (!open) {
    m_impl->log->write(::logger::error, m_impl->last_error);
  }

  auto first = next_local_midnight(now) - now;
  if (!open && first > retry_interval) first = retry_interval;
  // The task refers to the sink weakly: the task's handle is held by the sink.
  std::weak_ptr<impl> weak = m_impl;
  m_impl->switch_task = m_impl->scheduler->schedule(task::system_ticks_now() + to_ticks(first), [weak] {
    std::shared_ptr<impl> sink = weak.lock();
    return sink ? sink->on_switch() : std::int64_t{0};
  });
  return open;
}

std::string per_day_file_t::current_path() const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  return m_impl->fd >= 0 ? m_impl->path : std::string();
}

}  // namespace logger::sink

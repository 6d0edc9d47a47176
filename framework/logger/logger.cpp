/*
 * Turns each log event into one escaped, time-stamped line and runs the registered sinks on it in
 * the calling thread. Writers share a lock while they walk the sink map; adding or removing a sink
 * takes the same lock exclusively. The debug switch is fixed at construction and only reported:
 * write() itself filters nothing by level.
 */
#include "framework/logger/logger.h"

#include <atomic>
#include <ctime>
#include <iomanip>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <sstream>

#include "framework/text/text.h"
#include "framework/util/util.h"

namespace logger {

namespace {

// Indexed by level_t, so the order must follow the enum's values.
const char* const k_level_names[] = {"trace", "debug", "info", "notice", "warning", "error", "critical"};

// The escape of the caller's text (see logger.h). 0x7F is never part of a GBK or UTF-8
// character, so escaping it changes no character of either.
bool is_escaped(unsigned char c) {
  // The byte must be unsigned: as a signed char, every byte from 0x80 up would be negative and
  // count as a control byte.
  return (c < 0x20 && c != '\t') || c == 0x7f;
}

// Must agree with append_escaped() for every byte, since make_line() sizes and chooses its path by
// this count.
std::size_t escaped_length(unsigned char c) {
  if (!is_escaped(c)) return 1;
  return c == '\r' || c == '\n' ? 2 : 4;
}

void append_escaped(std::string& line, unsigned char c) {
  if (!is_escaped(c)) {
    line.push_back(static_cast<char>(c));
  } else if (c == '\r') {
    line.append("\\r");
  } else if (c == '\n') {
    line.append("\\n");
  } else {
    static const char digits[] = "0123456789ABCDEF";
    // 0x1B becomes the four characters \x1B. The array has no terminating zero, hence the explicit
    // size.
    const char escape[] = {'\\', 'x', digits[c >> 4], digits[c & 0xf]};
    line.append(escape, sizeof escape);
  }
}

}  // namespace

const char* level_name(level_t level) {
  return level <= critical ? k_level_names[level] : "unknown";
}

bool debug_switch_from_setting(const std::string& level_text) {
  try {
    return static_cast<level_t>(text::stoul(level_text) & 0xff) == debug;
  } catch (const std::exception&) {
    return false;
  }
}

struct logger::impl {
  mutable std::shared_mutex lock;
  std::map<int, sink_t> sinks;
  bool debug = false;
  // Atomic because add_sink() takes its id before it holds the lock.
  std::atomic<int> next_id{0};
};

logger::logger() : logger(debug_switch_from_setting(read_ini_value("config/config.ini", "log", "level", "0"))) {}

logger::logger(bool debug) : m_impl(std::make_unique<impl>()) {
  m_impl->debug = debug;
}

// Defined here, where impl is complete, as unique_ptr needs to delete it.
logger::~logger() = default;

int logger::add_sink(sink_t sink) {
  int id = ++m_impl->next_id;
  std::unique_lock<std::shared_mutex> guard(m_impl->lock);
  m_impl->sinks[id] = std::move(sink);
  return id;
}

void logger::remove_sink(int id) {
  sink_t removed;
  {
    // Waits until running write() calls release their shared lock; a sink calling this would wait
    // for itself.
    std::unique_lock<std::shared_mutex> guard(m_impl->lock);
    auto it = m_impl->sinks.find(id);
    if (it == m_impl->sinks.end()) return;
    removed = std::move(it->second);
    m_impl->sinks.erase(it);
  }
  // The sink is destroyed here, outside the lock, in case its destruction logs.
}

void logger::write(level_t level, const std::string& text) const {
  // Built before locking, so formatting never delays add_sink() or remove_sink().
  const std::string line = make_line(now_text(), level, text);
  // Shared, so several threads may be inside the same sink at once; a sink must guard its own
  // state.
  std::shared_lock<std::shared_mutex> guard(m_impl->lock);
  for (const auto& entry : m_impl->sinks) {
    try {
      entry.second(line);
    } catch (...) {
      // A failing sink must not break the component that logged.
    }
  }
}

bool logger::debug_enabled() const {
  return m_impl->debug;
}

const std::string& logger::time_format() {
  static const std::string format = "%Y-%m-%d %H:%M:%S";
  return format;
}

std::string logger::format_time(std::chrono::system_clock::time_point time, const std::string& format) {
  // Whole seconds, truncated toward the past (the fraction is dropped, never rounded).
  std::time_t seconds =
      static_cast<std::time_t>(std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count());
  std::tm local{};
  ::localtime_r(&seconds, &local);
  std::ostringstream out;
  out << std::put_time(&local, format.c_str());
  return out.str();
}

std::string logger::now_text() {
  return format_time(std::chrono::system_clock::now(), time_format());
}

std::string logger::make_line(const std::string& time_text, level_t level, const std::string& text) {
  std::size_t escaped_size = 0;
  for (char c : text) escaped_size += escaped_length(static_cast<unsigned char>(c));
  std::string line;
  // The 16 covers the fixed parts: two blanks, two brackets, CR, LF and the longest level name, 8
  // bytes, make 14.
  line.reserve(time_text.size() + escaped_size + 16);
  line.append(time_text).append(" ").append(level_name(level)).append(" [");
  // An escape takes at least 2 bytes, so equal sizes mean nothing needs escaping and the text is
  // copied whole.
  if (escaped_size == text.size()) {
    line.append(text);
  } else {
    for (char c : text) append_escaped(line, static_cast<unsigned char>(c));
  }
  line.append("]\r\n");
  return line;
}

}  // namespace logger

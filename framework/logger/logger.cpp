#include "framework/logger/logger.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <sstream>

#include "framework/text/text.h"

namespace logger {

namespace {

const char* const k_level_names[] = {"trace", "debug", "info", "notice", "warning", "error", "critical"};

std::string trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// FIXME: switch to the program utilities' INI reader once it is part of the framework; this
// reads the one key the logger needs with the same rules (names without case, "0" when the
// file, section or key is missing).
std::string read_level_setting() {
  char exe[4096];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (n <= 0) return "0";
  std::string dir(exe, static_cast<std::size_t>(n));
  dir.erase(dir.find_last_of('/') + 1);
  std::ifstream in(dir + "config/config.ini");
  if (!in) return "0";
  std::string line;
  bool in_section = false;
  while (std::getline(in, line)) {
    std::string t = trim(line);
    if (t.empty() || t[0] == ';') continue;
    if (t[0] == '[') {
      std::size_t close = t.find(']');
      in_section = close != std::string::npos && same_name(trim(t.substr(1, close - 1)), "log");
      continue;
    }
    if (!in_section) continue;
    std::size_t eq = t.find('=');
    if (eq == std::string::npos || !same_name(trim(t.substr(0, eq)), "level")) continue;
    return trim(t.substr(eq + 1)).substr(0, 255);
  }
  return "0";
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
  std::atomic<int> next_id{0};
};

logger::logger() : logger(debug_switch_from_setting(read_level_setting())) {}

logger::logger(bool debug) : m_impl(std::make_unique<impl>()) {
  m_impl->debug = debug;
}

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
    std::unique_lock<std::shared_mutex> guard(m_impl->lock);
    auto it = m_impl->sinks.find(id);
    if (it == m_impl->sinks.end()) return;
    removed = std::move(it->second);
    m_impl->sinks.erase(it);
  }
  // The sink is destroyed here, outside the lock, in case its destruction logs.
}

void logger::write(level_t level, const std::string& text) const {
  const std::string line = make_line(now_text(), level, text);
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
  std::string line;
  line.reserve(time_text.size() + text.size() + 16);
  line.append(time_text).append(" ").append(level_name(level)).append(" [").append(text).append("]\r\n");
  return line;
}

}  // namespace logger

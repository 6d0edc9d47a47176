#pragma once
// The log front end every component uses: write_log(log, level, format, args...) formats the
// text with format_log and calls the component's log function once.
//
// format_log is printf-like only in shape: any '%' followed by a character other than '%' takes
// the next argument and writes it with operator<<, so "%s", "%d" and "%x" all mean "the next
// argument". Widths and flags mean nothing: in "%04d" the "4d" is written as text. "%%" writes
// one '%'. More placeholders than arguments throw std::runtime_error; unused arguments are
// ignored.
//
// The text of a line is GBK. A std::string argument is written byte for byte, so it must be GBK
// (or ASCII) already; text from a UTF-8 source goes in as a logger::utf8_text (utf8_text.h),
// which is written converted to GBK here, once. Never convert a text yourself and wrap it too.
#include <cstring>
#include <functional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "framework/logger/logger.h"
#include "framework/logger/utf8_text.h"

namespace logger {

// The log function handed to every component at construction.
using log_fn_t = std::function<void(level_t, const std::string&)>;

// The level filter in front of a logger: levels "trace" and "debug" reach the logger only when
// its debug switch is on; every other level always does.
class level_filter_t {
 public:
  explicit level_filter_t(const logger& target) : m_logger(&target) {}
  void operator()(level_t level, const std::string& text) const {
    if (passes(level)) m_logger->write(level, text);
  }
  bool passes(level_t level) const { return level > debug || m_logger->debug_enabled(); }

 private:
  const logger* m_logger;
};

// The program's log function over a logger (a level_filter_t).
inline log_fn_t make_log_function(const logger& target) {
  return level_filter_t(target);
}

// Whether a line at this level would go anywhere: false for an empty function and for a
// level_filter_t that drops the level; true for any other function, which decides for itself.
// Components ask before they build a costly text for a low level (the traffic lines).
inline bool logs_level(const log_fn_t& log, level_t level) {
  if (!log) return false;
  if (const auto* filter = log.target<level_filter_t>()) return filter->passes(level);
  return true;
}

}  // namespace logger

namespace detail {

// Writes the literal text up to the next placeholder and returns a pointer to its '%', or to
// the terminating NUL. "%%" is written as one '%'.
inline const char* write_literal(std::ostream& out, const char* fmt) {
  for (;;) {
    const char* pct = std::strchr(fmt, '%');
    if (pct == nullptr) {
      out.write(fmt, static_cast<std::streamsize>(std::strlen(fmt)));
      return fmt + std::strlen(fmt);
    }
    out.write(fmt, pct - fmt);
    if (pct[1] != '%') return pct;
    out.put('%');
    fmt = pct + 2;
  }
}

}  // namespace detail

inline void format_log(std::ostream& out, const char* fmt) {
  const char* pct = detail::write_literal(out, fmt);
  if (*pct == '%') throw std::runtime_error("invalid format string: missing arguments");
}

template <typename T, typename... Rest>
void format_log(std::ostream& out, const char* fmt, const T& value, const Rest&... rest) {
  const char* pct = detail::write_literal(out, fmt);
  if (*pct == '\0') return;
  out << value;
  if (pct[1] == '\0') return;
  format_log(out, pct + 2, rest...);
}

template <typename... Args>
void format_log(std::ostream& out, const std::string& fmt, const Args&... args) {
  format_log(out, fmt.c_str(), args...);
}

template <typename... Args>
void write_log(const logger::log_fn_t& log, logger::level_t level, const char* fmt, const Args&... args) {
  std::ostringstream out;
  format_log(out, fmt, args...);
  log(level, out.str());
}

template <typename... Args>
void write_log(const logger::log_fn_t& log, logger::level_t level, const std::string& fmt,
               const Args&... args) {
  write_log(log, level, fmt.c_str(), args...);
}

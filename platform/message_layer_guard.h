// The guard around every callback that GLib (or GTK, WebKit, JavaScriptCore) calls into our
// code: an exception must never unwind through their C frames. guarded_call runs the callback,
// and an exception it throws is reported to the process's exception log and goes no further.
// Header only, so that the web-process extension (which links no platform code) uses the same
// guard; there the report goes to standard error.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

namespace tovik::platform {

using exception_log_t = std::function<void(const std::string&)>;

namespace detail {
struct exception_log_slot_t {
  std::mutex mutex;
  exception_log_t log;
};
inline exception_log_slot_t& exception_log_slot() {
  static auto* slot = new exception_log_slot_t;  // never destroyed: callbacks may run at exit
  return *slot;
}
}  // namespace detail

// Where reports go: one line each. Any thread; an empty function restores standard error.
// A program points it at its log (at error level) when it starts.
inline void set_exception_log(exception_log_t log) {
  auto& slot = detail::exception_log_slot();
  std::lock_guard<std::mutex> lock(slot.mutex);
  slot.log = std::move(log);
}

// Writes one report line; never throws.
inline void report_fault(const std::string& line) noexcept {
  try {
    exception_log_t log;
    {
      auto& slot = detail::exception_log_slot();
      std::lock_guard<std::mutex> lock(slot.mutex);
      log = slot.log;
    }
    if (log) {
      log(line);
      return;
    }
  } catch (...) {
    // The log itself failed: standard error still takes the line.
  }
  std::fprintf(stderr, "%s\n", line.c_str());
}

inline void report_exception(const char* where, const char* what) noexcept {
  try {
    report_fault(std::string("exception contained in ") + where + ": " + what);
  } catch (...) {
    std::fprintf(stderr, "exception contained in %s\n", where);
  }
}

// Runs fn(); an exception it throws is reported with `where` and contained.
template <typename F>
void guarded_call(const char* where, F&& fn) noexcept {
  try {
    std::forward<F>(fn)();
  } catch (const std::exception& e) {
    report_exception(where, e.what());
  } catch (...) {
    report_exception(where, "an exception of unknown type");
  }
}

// The same for a callback with a result: `fallback` when fn threw.
template <typename R, typename F>
R guarded_call(const char* where, R fallback, F&& fn) noexcept {
  try {
    return std::forward<F>(fn)();
  } catch (const std::exception& e) {
    report_exception(where, e.what());
  } catch (...) {
    report_exception(where, "an exception of unknown type");
  }
  return fallback;
}

}  // namespace tovik::platform

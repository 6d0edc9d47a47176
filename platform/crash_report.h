// Crash reports. A handler for the fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT)
// writes a text report into the folder "Dump" beside the executable, named
//   <program>[<file version>]-<YYYYMMDDhhmmss local time>.dmp
// and then lets the crash go on: the signal's default action ends the process, so its exit
// status is the signal's (and a core file is written where the system is set up for one).
//
// The report holds the program, its version, the local time, the signal with its code, the
// faulting address (or the sender of a signal sent from outside), the process and thread ids,
// the faulting instruction and the stack trace: each frame as its raw address and as
// <module file>+<offset from the module's load address>, ready for addr2line.
//
// The handler only makes calls that are safe inside a signal handler: everything else (the
// folder, the name and version, the time-zone offsets of the next year, the stack unwinder's
// first use) is prepared by install_crash_report(). It runs on an alternate signal stack, so
// that a stack overflow is reported too; threads other than the installing one get such a
// stack from prepare_thread_for_crash_report().
#pragma once

#include <cstddef>
#include <ctime>
#include <string>

namespace tovik::platform {

// Installs the handler for the whole process (once; later calls only prepare the calling
// thread). False (with *error) when a signal handler or the alternate stack could not be set.
bool install_crash_report(std::string* error = nullptr);

// Gives the calling thread an alternate signal stack (kept until the thread ends) unless it
// has one. Worth calling in long-lived threads that may recurse deeply.
bool prepare_thread_for_crash_report();

// What the handler does that is worth checking on its own -------------------------------

// The UTC offsets of the local time zone over a span of time, computed ahead (with the C
// library) so that the local time of a moment can be had without it.
class utc_offset_table_t {
 public:
  // Records the offset at `from` and every change of it up to from + span (to the second).
  void build(std::time_t from, std::time_t span);
  // The offset in seconds east of UTC at t: that of the last change at or before t (the
  // first one before the table's start, the last one after its end). Safe in a signal handler.
  long offset_at(std::time_t t) const;
  std::size_t changes() const { return m_count; }

 private:
  static constexpr std::size_t capacity = 32;
  std::time_t m_from[capacity] = {};
  long m_offset[capacity] = {};
  std::size_t m_count = 0;
};

struct civil_time_t {
  int year, month, day, hour, minute, second;
};

// The calendar fields of t (seconds since 1970) read as UTC. Safe in a signal handler.
civil_time_t civil_from_seconds(long long t);

}  // namespace tovik::platform

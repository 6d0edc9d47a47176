#pragma once
// The program's logger: turns a log event into one log line and hands the line to every
// registered sink.
//
// A line is the local time ("%Y-%m-%d %H:%M:%S"), a blank, the level's name, " [", the caller's
// text, and "]\r\n". Components never call the logger directly: each one receives a log
// function (see log_fn_t) that filters by level and calls logger::write.
//
// The caller's text is GBK, as every narrow string inside the programs: a log file holds one
// code page. Text from a UTF-8 source is converted once before it reaches a line, by writing it
// as a logger::utf8_text (utf8_text.h) through write_log.
//
// Text from outside (file lists, page texts, server messages, command lines) reaches log lines,
// so the text can never start a line of its own: inside it, CR is written as "\r", LF as "\n",
// and the other control bytes 0x00-0x1F and 0x7F as "\xNN" (two upper-case hex digits). TAB
// stays, since it cannot start a line; so does every byte from 0x80 up, which keeps UTF-8 and
// GBK text byte for byte. A backslash stays as it is: GBK uses 0x5C as a trail byte and paths
// in the lines use it, so doubling it would change both; "\n" in a line may therefore stand
// for a line feed or for the two characters, but never for the end of a line. Every sink gets
// the line built here, so no sink has to escape anything.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace logger {

enum level_t : std::uint8_t {
  trace = 0,
  debug = 1,
  info = 2,
  notice = 3,
  warning = 4,
  error = 5,
  critical = 6,
};

// The name printed in log lines; "unknown" for values outside 0..6.
const char* level_name(level_t level);

// The debug switch from the text of the "level" setting: on exactly when the text reads as a
// number whose low 8 bits are 1 ("1", "01", " 1", "1abc", "257"). A text that does not read as
// a number (or is out of range) leaves debug off instead of failing.
bool debug_switch_from_setting(const std::string& level_text);

using sink_t = std::function<void(const std::string&)>;

class logger {
 public:
  // Reads key "level" of section "log" in config/config.ini under the program directory.
  logger();
  // A logger with the debug switch given, for programs and tests that do not read the file.
  explicit logger(bool debug);
  ~logger();
  logger(const logger&) = delete;
  logger& operator=(const logger&) = delete;

  // Registers a sink; ids start at 1 and grow. Safe against concurrent writes.
  int add_sink(sink_t sink);
  // Removes the sink with that id (nothing when there is none). When this returns the sink is
  // not running and is never called again. Must not be called from inside a sink.
  void remove_sink(int id);

  // Builds one line and passes it to every sink in ascending id order. Callable from any
  // thread. A sink that throws is skipped; the other sinks still get the line and the caller
  // never sees the exception.
  void write(level_t level, const std::string& text) const;

  bool debug_enabled() const;

  static const std::string& time_format();
  static std::string now_text();
  static std::string format_time(std::chrono::system_clock::time_point time, const std::string& format);
  // The complete line as write() builds it, with the given timestamp text (the text escaped as
  // described above).
  static std::string make_line(const std::string& time_text, level_t level, const std::string& text);

 private:
  struct impl;
  std::unique_ptr<impl> m_impl;
};

}  // namespace logger

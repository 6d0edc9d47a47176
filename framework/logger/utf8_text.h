#pragma once
// Log lines are GBK text, as every narrow string inside the programs is. Text from a UTF-8
// source (a command line, a hand-over, a page's parameter or script text, a web reply, a window
// title, a file or folder name, a setting read from an INI file) reaches a log line as a
// logger::utf8_text: format_log writes it converted to GBK, once, where the line is formatted.
// Text that is GBK already (what the core server sends, the receipt bytes, texts converted with
// to_gbk_text) goes in as a plain std::string and is written unchanged.
//
//   write_log(log, logger::info, "app input params[%s]", logger::utf8_text(argv[1]));
//
// A character GBK has no form for is written as '?', a malformed UTF-8 sequence as '?' too; the
// text around it stays.
#include <ostream>
#include <string>
#include <utility>

namespace logger {

class utf8_text {
 public:
  explicit utf8_text(std::string text) : m_text(std::move(text)) {}
  // The text as it came, UTF-8.
  const std::string& utf8() const { return m_text; }
  // The text as a log line shows it, GBK.
  std::string gbk() const;

 private:
  std::string m_text;
};

// Writes the text converted to GBK.
std::ostream& operator<<(std::ostream& out, const utf8_text& text);

}  // namespace logger

// The print data: the receipt content that the page receives, read once at start-up from
// config/print_content.dat (a 4-byte little-endian length, then that many bytes of GBK text),
// and the receipt printer setting.
#pragma once

#include <memory>
#include <string>

#include "framework/logger/write_log.h"

namespace tovik_http {
class note_print_setting;
}

namespace tovik::print {

// Where the receipt content is, relative to the program directory.
inline constexpr const char* k_print_content_file = "config/print_content.dat";
// The printer settings file; nothing reads or writes it yet.
inline constexpr const char* k_note_print_cfg_file = "config/note_print_cfg.dat";

class data_t {
 public:
  explicit data_t(logger::log_fn_t log);
  ~data_t();

  // Makes the print setting, reads the receipt content and logs it. Always true.
  bool load();
  // Reads the receipt content file; false when it is missing or cannot be read.
  bool load_print_content();

  const std::string& content() const { return m_content; }
  const std::shared_ptr<tovik_http::note_print_setting>& print_setting() const { return m_print_setting; }

 private:
  logger::log_fn_t m_log;
  std::shared_ptr<tovik_http::note_print_setting> m_print_setting;
  std::string m_content;
  std::string m_module_dir;
};

}  // namespace tovik::print

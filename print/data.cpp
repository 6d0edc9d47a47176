/*
 * Loads what the receipt page needs before the page is shown: load() finds the program directory,
 * then load_print_content() reads the text file under it into m_content, where later readers take
 * it by reference.
 */
#include "print/data.h"

#include <filesystem>
#include <system_error>

#include "framework/util/record_reader.h"
#include "framework/util/util.h"
#include "tovik_http.pb.h"

namespace tovik::print {

data_t::data_t(logger::log_fn_t log) : m_log(std::move(log)) {}

data_t::~data_t() = default;

bool data_t::load() {
  m_print_setting = std::make_shared<tovik_http::note_print_setting>();
  m_module_dir = get_module_dir();
  m_print_setting->set_print_num(1);
  // Needs m_module_dir from above; a false result is dropped, so a missing file does not stop
  // start-up.
  load_print_content();
  write_log(m_log, logger::info, "local print content:%s", m_content);
  return true;
}

bool data_t::load_print_content() {
  write_log(m_log, logger::trace, "tovik::print::data_t::load_print_content");
  const std::string path = m_module_dir + k_print_content_file;
  std::error_code ec;
  // With the error code passed, a failed lookup gives false here instead of throwing outside the
  // try.
  if (!std::filesystem::exists(path, ec)) return false;
  try {
    record_reader_t reader(path);
    reader.read_string(m_content);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace tovik::print

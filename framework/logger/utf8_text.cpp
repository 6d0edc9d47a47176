#include "framework/logger/utf8_text.h"

#include "framework/text/text.h"

namespace logger {

std::string utf8_text::gbk() const {
  return wstring_to_gbk(utf8_to_wstring(m_text));
}

std::ostream& operator<<(std::ostream& out, const utf8_text& text) {
  return out << text.gbk();
}

}  // namespace logger

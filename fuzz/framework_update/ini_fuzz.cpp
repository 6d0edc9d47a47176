// The profile reader and writer on arbitrary texts: a value written can be read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/util/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)ini::find_value(text, "config", "serverip");
  (void)ini::cut_chars(text, 255);
  const std::string updated = ini::set_value(text, "config", "serverip", "10.0.0.1");
  auto value = ini::find_value(updated, "config", "serverip");
  if (!value || *value != "10.0.0.1") std::abort();
  return 0;
}

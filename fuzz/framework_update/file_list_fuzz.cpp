// The update file list parser on arbitrary bodies: every accepted entry stays under the
// program folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "framework/update/file_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  const std::string dir = "/opt/program/";
  try {
    file_list_t list = parse_file_list(body, "http://127.0.0.1/", dir);
    for (const update_file_t& e : list.entries) {
      if (e.local_path.compare(0, dir.size(), dir) != 0 || e.local_path.find("/../") != std::string::npos ||
          e.local_path.find("/./") != std::string::npos) {
        std::abort();
      }
    }
  } catch (const std::invalid_argument&) {
  } catch (const std::out_of_range&) {
  }
  return 0;
}

/*
 * Returns the system's host name, bounded by strnlen because gethostname may leave a cut name
 * unterminated.
 */
#include "platform/host_name.h"

#include <unistd.h>

#include <cstring>

namespace tovik::platform {

std::string computer_name() {
  char buffer[256 + 1] = {};
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return {};
  return std::string(buffer, ::strnlen(buffer, sizeof buffer - 1));
}

}  // namespace tovik::platform

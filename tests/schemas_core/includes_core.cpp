// Compiled with the include path of a shared library; it must never compile.
#include "common.pb.h"
#include "core.pb.h"

int core_header_hidden() {
  return core::netbar_info().netbar_id();
}

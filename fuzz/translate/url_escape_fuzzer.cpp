// libFuzzer target: url_escape on any bytes.
#include "fuzz_bodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_bodies::url_escape_body(data, size);
  return 0;
}

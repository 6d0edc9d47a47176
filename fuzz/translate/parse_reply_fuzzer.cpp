// libFuzzer target: web-API replies through json_translator_t::parse_reply and back out
// through to_json.
#include "fuzz_bodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_bodies::parse_reply_body(data, size);
  return 0;
}

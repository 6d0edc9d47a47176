// A starter's side of the hand-over, for the end-to-end tests: hands a text to the listener of
// a name through the platform layer and prints how that went.
//   glimmet_hand_over_client <name> [text]
// Prints delivered, no_listener, not_answered, refused_peer or failed; exits 0 when delivered,
// else 1 (2 for a wrong command line).
#include <cstdio>
#include <string>

#include "platform/single_instance.h"

namespace pf = tovik::platform;

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s <name> [text]\n", argv[0]);
    return 2;
  }
  const pf::hand_over_result_t result = pf::send_hand_over(argv[1], argc == 3 ? argv[2] : "");
  const char* text = "failed";
  switch (result) {
    case pf::hand_over_result_t::delivered:
      text = "delivered";
      break;
    case pf::hand_over_result_t::no_listener:
      text = "no_listener";
      break;
    case pf::hand_over_result_t::not_answered:
      text = "not_answered";
      break;
    case pf::hand_over_result_t::refused_peer:
      text = "refused_peer";
      break;
    case pf::hand_over_result_t::failed:
      break;
  }
  std::printf("%s\n", text);
  return result == pf::hand_over_result_t::delivered ? 0 : 1;
}

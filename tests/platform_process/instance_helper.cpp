// A program that claims a single instance, for the tests. Usage:
//   platform_instance_helper <name> <text> [--no-loop]
// Exit codes: 0 the first instance ended (after a hand-over of "quit"), 10 handed over,
// 11 the first instance did not answer, 12 failed. The first instance writes "first" on
// stdout once it listens, then for every hand-over "handed <ui|other> <bytes>\n<text>\n".
// With --no-loop it never runs its UI loop (a first instance that hangs) and waits until it
// is killed.
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/message_layer.h"
#include "platform/single_instance.h"

namespace pf = tovik::platform;

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string name = argv[1];
  const std::string text = argv[2];
  const bool no_loop = argc > 3 && std::string(argv[3]) == "--no-loop";
  pf::attach_ui_thread();
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  auto claim = pf::single_instance_t::claim(name, text, [loop](const std::string& received) {
    std::printf("handed %s %zu\n", pf::is_ui_thread() ? "ui" : "other", received.size());
    std::fwrite(received.data(), 1, received.size(), stdout);
    std::printf("\n");
    std::fflush(stdout);
    if (received == "quit") g_main_loop_quit(loop);
  });
  int code = 12;
  switch (claim.role) {
    case pf::single_instance_t::role_t::first:
      std::printf("first %s\n", claim.error.c_str());
      std::fflush(stdout);
      if (no_loop) {
        for (;;) ::pause();
      } else {
        g_main_loop_run(loop);
      }
      code = 0;
      break;
    case pf::single_instance_t::role_t::handed_over:
      code = 10;
      break;
    case pf::single_instance_t::role_t::not_answered:
      code = 11;
      break;
    case pf::single_instance_t::role_t::failed:
      std::fprintf(stderr, "failed: %s\n", claim.error.c_str());
      code = 12;
      break;
  }
  claim.instance.reset();
  g_main_loop_unref(loop);
  return code;
}

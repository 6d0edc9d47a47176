// The quit signals of platform/program_loop.h. The loop itself and quit() live with the nested
// loops they end, in window_loop_gtk.cpp.
#include <glib-unix.h>
#include <glib.h>

#include <csignal>
#include <mutex>
#include <utility>

#include "platform/message_layer_guard.h"
#include "platform/program_loop.h"

namespace tovik::platform {

namespace {

struct signals_t {
  std::mutex mutex;
  std::function<void()> orderly_exit;  // guarded by mutex
  bool caught = false;                 // guarded by mutex
};

signals_t& signals() {
  static signals_t* instance = new signals_t;  // never destroyed: a signal may come until exit
  return *instance;
}

gboolean on_quit_signal(gpointer) {
  std::function<void()> orderly_exit;
  {
    std::lock_guard<std::mutex> lock(signals().mutex);
    orderly_exit = signals().orderly_exit;
  }
  // Nothing may unwind through GLib.
  guarded_call("a quit signal's orderly exit", [&] {
    if (orderly_exit)
      orderly_exit();
    else
      quit();
  });
  return G_SOURCE_CONTINUE;
}

}  // namespace

void catch_quit_signals(std::function<void()> orderly_exit) {
  auto& s = signals();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.orderly_exit = std::move(orderly_exit);
  if (s.caught) return;
  s.caught = true;
  // GLib takes the signals from now on; its sources run on the default main context.
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP})
    g_unix_signal_add(signal_number, on_quit_signal, nullptr);
}

}  // namespace tovik::platform

#include <glib-unix.h>
#include <glib.h>
#include <signal.h>

#include "platform/window.h"
#include "tallyra/ui_loop.h"

namespace tovik::tallyra {

namespace {

gboolean on_signal(gpointer) {
  quit_ui_loop();
  return G_SOURCE_CONTINUE;
}

}  // namespace

void run_ui_loop() {
  const guint sources[] = {g_unix_signal_add(SIGTERM, on_signal, nullptr),
                           g_unix_signal_add(SIGINT, on_signal, nullptr),
                           g_unix_signal_add(SIGHUP, on_signal, nullptr)};
  platform::run_main_loop();
  for (guint id : sources) g_source_remove(id);
}

void quit_ui_loop() {
  // The window layer's quit: it ends the nested loops of an open menu or dialog too.
  platform::quit();
}

}  // namespace tovik::tallyra

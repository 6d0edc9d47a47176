#include <glib-unix.h>
#include <glib.h>
#include <signal.h>

#include "tallyra/ui_loop.h"

namespace tovik::tallyra {

namespace {

GMainLoop* loop = nullptr;

gboolean on_signal(gpointer) {
  quit_ui_loop();
  return G_SOURCE_CONTINUE;
}

}  // namespace

void run_ui_loop() {
  loop = g_main_loop_new(nullptr, FALSE);
  const guint sources[] = {g_unix_signal_add(SIGTERM, on_signal, nullptr),
                           g_unix_signal_add(SIGINT, on_signal, nullptr),
                           g_unix_signal_add(SIGHUP, on_signal, nullptr)};
  g_main_loop_run(loop);
  for (guint id : sources) g_source_remove(id);
  g_main_loop_unref(loop);
  loop = nullptr;
}

void quit_ui_loop() {
  if (loop != nullptr) g_main_loop_quit(loop);
}

}  // namespace tovik::tallyra

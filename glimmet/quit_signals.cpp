/*
 * GLib turns the signals into main-loop callbacks, so platform::quit runs as ordinary code and not
 * inside a signal handler.
 */
#include "glimmet/quit_signals.h"

#include <glib-unix.h>
#include <glib.h>

#include <csignal>

#include "platform/window.h"

namespace tovik::glimmet {

namespace {

gboolean on_signal(gpointer) {
  platform::quit();
  // Stays installed, so a repeated signal is caught too.
  return G_SOURCE_CONTINUE;
}

}  // namespace

void catch_quit_signals() {
  static bool caught = false;
  if (caught) return;
  caught = true;
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal_number, on_signal, nullptr);
}

}  // namespace tovik::glimmet

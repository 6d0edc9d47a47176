/*
 * Turns SIGTERM, SIGINT and SIGHUP into GLib main-loop callbacks, so the exit runs as ordinary
 * code rather than inside a signal handler.
 */
#include <glib-unix.h>
#include <glib.h>

#include <csignal>

#include "console/app.h"
#include "console/quit_signals.h"
#include "platform/window.h"

namespace tovik {
namespace {

bool g_caught = false;

gboolean on_quit_signal(gpointer) {
  // A guarded call: nothing may unwind through GLib.
  platform::guarded_call("quit signal", [] {
    if (CconsoleApp* app = CconsoleApp::instance())
      app->request_exit(false);
    else
      platform::quit(0);
  });
  // Keeps the source installed, so a repeated signal comes here too.
  return G_SOURCE_CONTINUE;
}

}  // namespace

void catch_quit_signals() {
  if (g_caught) return;
  g_caught = true;
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP})
    g_unix_signal_add(signal_number, on_quit_signal, nullptr);
}

}  // namespace tovik

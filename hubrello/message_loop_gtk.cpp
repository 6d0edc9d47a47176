/*
 * Runs a GLib main loop that a call or a signal can end. A quit that finds no loop set is kept in
 * g_quit_asked and used up by the next run, which returns at once.
 */
#include <glib-unix.h>
#include <glib.h>

#include <csignal>
#include <mutex>

#include "hubrello/message_loop.h"

namespace tovik::hubrello {

namespace {

std::mutex g_loop_lock;
GMainLoop* g_loop = nullptr;  // the running loop, guarded by g_loop_lock
bool g_quit_asked = false;
bool g_signals_caught = false;

// GLib calls this from the main loop and not inside the signal handler, so it may take the lock.
// Continuing keeps the source for later signals.
gboolean on_signal(gpointer) {
  quit_message_loop();
  return G_SOURCE_CONTINUE;
}

}  // namespace

void catch_quit_signals() {
  {
    std::lock_guard<std::mutex> g(g_loop_lock);
    if (g_signals_caught) return;
    g_signals_caught = true;
  }
  // The handlers are installed now; the callbacks run once the loop runs.
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal_number, on_signal, nullptr);
}

void run_message_loop() {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  {
    std::lock_guard<std::mutex> g(g_loop_lock);
    if (g_quit_asked) {
      g_quit_asked = false;
      g_main_loop_unref(loop);
      return;
    }
    g_loop = loop;
  }
  g_main_loop_run(loop);
  {
    std::lock_guard<std::mutex> g(g_loop_lock);
    // Cleared under the lock before the loop is released, so a late quit cannot reach a freed
    // loop.
    g_loop = nullptr;
    g_quit_asked = false;
  }
  g_main_loop_unref(loop);
}

void quit_message_loop() {
  std::lock_guard<std::mutex> g(g_loop_lock);
  if (g_loop != nullptr)
    g_main_loop_quit(g_loop);
  else
    g_quit_asked = true;
}

}  // namespace tovik::hubrello

// The window layer's loops over GLib's default main context: the main loop, modal loops of a
// window, nested loops while a condition holds, and quit from any thread.
#include <gtk/gtk.h>

#include <algorithm>
#include <functional>
#include <mutex>

#include "platform/window.h"
#include "platform/window_gtk_internal.h"
#include "platform/window_guard.h"

namespace tovik::platform {
using namespace detail;

namespace {

// Runs the default main context until the loop is ended (running turns false), unless a quit
// was asked before it began. The flag is read under the lock before every wait, and whoever
// clears it wakes the context: an end asked from another thread just as the loop starts is
// never lost (a GMainLoop forgets a quit that comes before its run sets it running).
bool run_loop(modal_t& loop) {
  auto& r = registry();
  {
    std::lock_guard<std::mutex> lock(r.loop_mutex);
    if (r.quit) return false;
    r.loops.push_back(&loop);
  }
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(r.loop_mutex);
      if (!loop.running) {
        r.loops.erase(std::find(r.loops.begin(), r.loops.end(), &loop));
        return true;
      }
    }
    g_main_context_iteration(nullptr, TRUE);
  }
}

}  // namespace

namespace detail {

void end_loops_of(window_id_t id, modal_end_t end) {
  auto& r = registry();
  std::lock_guard<std::mutex> lock(r.loop_mutex);
  for (modal_t* m : r.loops) {
    if (m->id == id && id != no_window) {
      m->end = end;
      m->running = false;
    }
  }
  g_main_context_wakeup(nullptr);
}

}  // namespace detail

int run_main_loop() {
  modal_t loop{no_window, modal_end_t::ended};
  run_loop(loop);
  return registry().quit_code;
}

modal_end_t run_modal(window_id_t id) {
  if (!is_visible(id)) return modal_end_t::window_gone;
  modal_t loop{id, modal_end_t::ended};
  if (!run_loop(loop)) return modal_end_t::quit;
  return loop.end;
}

modal_end_t run_loop_while(const std::function<bool()>& keep_running) {
  require_ui_thread("run_loop_while");
  auto& r = registry();
  for (;;) {
    // quit() wakes the context, so a quit from any thread ends the wait below.
    if (r.quit) return modal_end_t::quit;
    if (!guarded_call("a nested loop's condition", false, [&] { return keep_running(); }))
      return modal_end_t::ended;
    g_main_context_iteration(nullptr, TRUE);
  }
}

void end_modal(window_id_t id) {
  auto& r = registry();
  std::lock_guard<std::mutex> lock(r.loop_mutex);
  // The innermost loop of the window ends.
  for (auto it = r.loops.rbegin(); it != r.loops.rend(); ++it) {
    if ((*it)->id == id && id != no_window) {
      (*it)->end = modal_end_t::ended;
      (*it)->running = false;
      g_main_context_wakeup(nullptr);
      return;
    }
  }
}

void quit(int code) {
  auto& r = registry();
  std::lock_guard<std::mutex> lock(r.loop_mutex);
  r.quit_code = code;
  r.quit = true;
  for (modal_t* m : r.loops) {
    if (m->id != no_window) m->end = modal_end_t::quit;
    m->running = false;
  }
  g_main_context_wakeup(nullptr);
}

bool quit_requested() {
  return registry().quit;
}

void reset_quit() {
  registry().quit = false;
  registry().quit_code = 0;
}

}  // namespace tovik::platform

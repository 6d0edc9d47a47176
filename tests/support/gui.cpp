/*
 * Runs command-line tools and the GLib main loop side by side, so that a test can wait on other
 * processes without freezing its own windows. Short commands go through one spawning helper that
 * collects their output while pump_until dispatches events; the pointer, window and screenshot
 * functions build on it and read its text. Clipboard peers are spawned separately, since they have
 * to outlive the call and are stopped by end_child.
 */
#include "tests/support/gui.h"

#include <glib.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <thread>

namespace tovik::test {

using namespace std::chrono_literals;

// The condition is tested before the clock, so one that already holds succeeds even with a zero
// limit. Iterations do not block; the 1 ms sleep comes only when nothing was dispatched, which
// avoids a busy loop.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
  }
  return true;
}

void pump_for(std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end)
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
}

namespace {

std::string run_with(const std::string& command, GSpawnFlags flags) {
  gchar** argv = nullptr;
  if (!g_shell_parse_argv(command.c_str(), nullptr, &argv, nullptr)) return {};
  GPid pid = 0;
  gint out = -1;
  // The child watch below needs G_SPAWN_DO_NOT_REAP_CHILD: otherwise GLib reaps the child itself
  // and its end cannot be watched.
  const bool started = g_spawn_async_with_pipes(
      nullptr, argv, nullptr,
      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | flags), nullptr, nullptr,
      &pid, nullptr, &out, nullptr, nullptr);
  g_strfreev(argv);
  if (!started) return {};
  bool ended = false;
  g_child_watch_add(
      pid,
      [](GPid p, gint, gpointer data) {
        *static_cast<bool*>(data) = true;
        g_spawn_close_pid(p);
      },
      &ended);
  std::string text;
  GIOChannel* channel = g_io_channel_unix_new(out);
  // Non-blocking reads let drain return once the pipe is empty, so the main loop keeps turning.
  g_io_channel_set_flags(channel, G_IO_FLAG_NONBLOCK, nullptr);
  auto drain = [&] {
    char buf[4096];
    gsize n = 0;
    while (g_io_channel_read_chars(channel, buf, sizeof buf, &n, nullptr) == G_IO_STATUS_NORMAL && n > 0)
      text.append(buf, n);
  };
  // Draining on every pass keeps a talkative child from blocking on a full pipe. It comes before
  // the check of `ended`, so the last output is picked up too.
  pump_until([&] {
    drain();
    return ended;
  });
  drain();
  g_io_channel_shutdown(channel, FALSE, nullptr);
  g_io_channel_unref(channel);
  return text;
}

}  // namespace

std::string run(const std::string& command) {
  return run_with(command, static_cast<GSpawnFlags>(0));
}

void xdotool(const std::string& args) {
  run("xdotool " + args);
  pump_for(30ms);
}

std::string at(int x, int y) {
  return std::to_string(x) + " " + std::to_string(y);
}

x_geometry_t xwininfo(const std::string& which) {
  x_geometry_t g;
  // Its complaint about a window not there (yet) is no news.
  const std::string out = run_with("xwininfo " + which, G_SPAWN_STDERR_TO_DEV_NULL);
  // A key that is absent leaves its field at -1.
  auto value = [&](const std::string& key, int& field) {
    const auto found = out.find(key);
    if (found != std::string::npos) field = std::atoi(out.c_str() + found + key.size());
  };
  value("Absolute upper-left X:", g.x);
  value("Absolute upper-left Y:", g.y);
  value("Width:", g.width);
  value("Height:", g.height);
  value("Depth:", g.depth);
  g.viewable = out.find("Map State: IsViewable") != std::string::npos;
  return g;
}

void end_child(int pid) {
  // Zero means still running. Otherwise this call has already reaped the child, and its id must
  // not be signalled any more.
  if (waitpid(pid, nullptr, WNOHANG) == 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  g_spawn_close_pid(pid);
}

clipboard_peer_t::clipboard_peer_t(const std::string& text, const std::string& type) {
  // The text goes to printf as an argument, never as its format.
  const std::string script = "printf '%s' \"$0\" | exec xclip -i -quiet -selection clipboard" +
                             (type.empty() ? std::string() : " -t " + type) + " 2>/dev/null";
  // With sh -c, the argument after the script becomes $0, so the text needs no quoting.
  gchar* argv[] = {const_cast<gchar*>("sh"), const_cast<gchar*>("-c"), const_cast<gchar*>(script.c_str()),
                   const_cast<gchar*>(text.c_str()), nullptr};
  if (!g_spawn_async(nullptr, argv, nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                     nullptr, &pid, nullptr))
    pid = 0;
}

clipboard_peer_t::~clipboard_peer_t() {
  if (pid > 0) end_child(pid);
}

screenshot_t::screenshot_t(const std::string& png) : path(png) {
  run("import -window root " + png);
}

// A second line such as "0,0: (255,0,0)  #FF0000  red" gives 0xFF0000, as strtoul stops at the
// space. Empty output gives 0xFFFFFFFF, which no 24-bit colour equals.
unsigned screenshot_t::pixel(int x, int y) const {
  const std::string out = run("convert " + path + " -crop 1x1+" + std::to_string(x) + "+" +
                              std::to_string(y) + " -depth 8 txt:-");
  // The first line is a comment that starts with '#' too.
  const auto hash = out.find('#', out.find('\n'));
  return hash == std::string::npos ? 0xFFFFFFFFu
                                   : static_cast<unsigned>(std::strtoul(out.c_str() + hash + 1, nullptr, 16));
}

// 0xFF8000 gives (255 + 128 + 0) / 3 = 127, rounded down.
unsigned grey_of(unsigned rgb) {
  return ((rgb >> 16 & 0xFF) + (rgb >> 8 & 0xFF) + (rgb & 0xFF)) / 3;
}

}  // namespace tovik::test

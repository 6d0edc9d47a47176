/*
 * Input goes out as shell commands through popen, while waiting is one polling loop that keeps the
 * default GLib main context running.
 */
#include "x_driver.h"

#include <glib.h>

#include <array>
#include <cstdio>
#include <memory>
#include <thread>

namespace console_program_test {

// A failed popen gives an empty string, just like a command that prints nothing; the exit status
// is dropped.
std::string run(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return out;
  std::array<char, 4096> buffer{};
  size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) out.append(buffer.data(), n);
  return out;
}

namespace {

// The shell expands nothing inside single quotes, so only a quote needs care: it closes, is
// escaped and reopens, turning it's into 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

}  // namespace

void xdotool(const std::string& arguments) {
  run("xdotool " + arguments + " 2>/dev/null");
}

void type_text(const std::string& text) {
  xdotool("type --delay 30 -- " + quoted(text));
}

void click_at(int x, int y) {
  xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.05 click 1");
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    // Checked after done(), so a condition that already holds succeeds even with a zero bound.
    if (std::chrono::steady_clock::now() > deadline) return false;
    // FALSE keeps an idle loop from blocking, so done() and the deadline are looked at again.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void pump_for(std::chrono::milliseconds span) {
  pump_until([] { return false; }, span);
}

}  // namespace console_program_test

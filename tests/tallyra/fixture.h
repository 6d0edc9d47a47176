// Shared helpers of tallyra's tests: a display window that records what the controller asks of
// it, the GLib loop of the test's UI thread, a settings folder of the test's own under the
// program directory, and a log capture.
#pragma once

#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/util/util.h"
#include "tallyra/display.h"

namespace tallyra_test {

using namespace std::chrono_literals;

// Runs the default main context until done() holds or the limit passes.
template <typename Pred>
bool pump_until(Pred done, std::chrono::milliseconds limit = 20000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
  }
  return true;
}

inline void pump_for(std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end)
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
}

// Records every request as one text ("style full", "title ...", "load <url>", "storage is_full=true",
// "restore x,y wxh", "resize wxh", "maximize", "end"). Like a toolkit window, it reports its own
// size changes to the controller.
class recording_window_t : public tovik::tallyra::display_window_t {
 public:
  tovik::tallyra::display_controller_t* controller = nullptr;
  std::vector<std::string> events;
  bool maximized = false;
  bool has_browser = true;

  void apply_style(const tovik::tallyra::window_style_t& style) override {
    events.push_back(style.caption ? "style normal" : "style full");
  }
  void set_title(const std::string& title) override { events.push_back("title " + title); }
  void resize(int width, int height) override {
    events.push_back("resize " + std::to_string(width) + "x" + std::to_string(height));
    if (controller) controller->on_size();
  }
  void show_maximized() override {
    maximized = true;
    events.push_back("maximize");
    if (controller) controller->on_size();
  }
  bool is_maximized() const override { return maximized; }
  tovik::tallyra::rect_t desktop() const override { return {0, 0, 1920, 1080}; }
  void restore_to(const tovik::tallyra::rect_t& r) override {
    maximized = false;
    events.push_back("restore " + std::to_string(r.x) + "," + std::to_string(r.y) + " " +
                     std::to_string(r.width) + "x" + std::to_string(r.height));
    if (controller) controller->on_size();
  }
  void load_page(const std::string& url) override { events.push_back("load " + url); }
  bool set_local_storage(const std::string& key, const std::string& value) override {
    events.push_back("storage " + key + "=" + value);
    return has_browser;
  }
  void end() override { events.push_back("end"); }

  int count(const std::string& event) const {
    int n = 0;
    for (const auto& e : events) n += e == event;
    return n;
  }
  int count_prefix(const std::string& prefix) const {
    int n = 0;
    for (const auto& e : events) n += e.compare(0, prefix.size(), prefix) == 0;
    return n;
  }
  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(events);
    return out;
  }
};

// A settings file of the test's own: the programs read settings only under their program
// directory, so the folder is made there and removed afterwards.
class settings_dir_t {
 public:
  explicit settings_dir_t(const std::string& tag) {
    m_relative = "tallyra-test-" + tag + "-" + std::to_string(::getpid());
    m_full = get_module_dir() + m_relative;
    std::filesystem::remove_all(m_full);
    std::filesystem::create_directories(m_full);
  }
  ~settings_dir_t() {
    std::error_code ignored;
    std::filesystem::remove_all(m_full, ignored);
  }
  // The settings file as the programs name it (relative to the program directory).
  std::string file() const { return m_relative + "/config.ini"; }
  void write(const std::string& text) const {
    std::ofstream(m_full + "/config.ini", std::ios::trunc) << text;
  }
  std::string value(const std::string& key) const { return read_ini_value(file(), "config", key, "<none>"); }

 private:
  std::string m_relative;
  std::string m_full;
};

// Collects log lines (any thread).
class log_lines_t {
 public:
  void add(const std::string& line) {
    std::lock_guard<std::mutex> g(m_lock);
    m_lines.push_back(line);
  }
  std::string all() const {
    std::lock_guard<std::mutex> g(m_lock);
    std::string out;
    for (const auto& l : m_lines) out += l;
    return out;
  }
  bool has(const std::string& text) const { return all().find(text) != std::string::npos; }
  int count(const std::string& text) const {
    const std::string a = all();
    int n = 0;
    for (auto at = a.find(text); at != std::string::npos; at = a.find(text, at + text.size())) ++n;
    return n;
  }

 private:
  mutable std::mutex m_lock;
  std::vector<std::string> m_lines;
};

}  // namespace tallyra_test

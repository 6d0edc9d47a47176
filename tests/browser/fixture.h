// What the browser layer's window tests share: the main loop pump, the tests' web server
// (page_server.py) over the test pages, host windows of the window layer as the programs make
// them, and what the X server itself reports about a window.
#pragma once

#include <gtest/gtest.h>
// X11 headers after the test framework: they define None and Bool.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "browser/web.h"
#include "platform/message_layer.h"
#include "platform/window.h"
#include "tests/support/gui.h"

namespace browser_test {

namespace cef = tovik::cef;
namespace pf = tovik::platform;
using namespace std::chrono_literals;

// The support library's loop pump, with a generous limit: the test run starts many web
// processes at once.
inline bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 60000ms) {
  return tovik::test::pump_until(done, limit);
}
using tovik::test::pump_for;

// Runs a command and returns what it wrote.
inline std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

inline std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

// The lines that start with `prefix`, sorted: frames finish loading in no fixed order.
inline std::vector<std::string> sorted_lines(const std::vector<std::string>& lines,
                                             const std::string& prefix = "") {
  std::vector<std::string> found;
  for (const auto& line : lines)
    if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
  std::sort(found.begin(), found.end());
  return found;
}

// The tests' web server (page_server.py) over the test pages on a loopback address, ended by
// its own id.
class page_server_t {
 public:
  explicit page_server_t(const char* host = "127.0.0.1") : m_host(host) {
    const char* argv[] = {"/usr/bin/python3", TOVIK_PAGE_SERVER, "--host", host,
                          "--root",           TOVIK_TEST_PAGES,  nullptr};
    int out = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr,
                                  GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDERR_TO_DEV_NULL),
                                  nullptr, nullptr, &m_pid, nullptr, &out, nullptr, &error))
      throw std::runtime_error(error ? error->message : "spawn failed");
    std::string line;
    auto end = std::chrono::steady_clock::now() + 10s;
    while (line.find('\n') == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) throw std::runtime_error("web server did not start");
      pollfd p{out, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[256];
      ssize_t n = read(out, buf, sizeof buf);
      if (n <= 0) throw std::runtime_error("web server ended");
      line.append(buf, static_cast<std::size_t>(n));
    }
    close(out);
    m_port = std::stoi(line.substr(line.find(' ') + 1));
  }
  ~page_server_t() {
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
  }
  page_server_t(const page_server_t&) = delete;
  page_server_t& operator=(const page_server_t&) = delete;
  std::string origin() const { return "http://" + m_host + ":" + std::to_string(m_port); }
  int port() const { return m_port; }

 private:
  std::string m_host;
  GPid m_pid = 0;
  int m_port = 0;
};

// A port nothing listens on (not one of the ports WebKit blocks by itself).
inline int closed_port() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

// The WebKit web processes this process started and that still run.
inline std::set<pid_t> own_web_processes() {
  std::set<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink(entry.path() / "exe", ec);
    if (ec || exe.filename() != "WebKitWebProcess") continue;
    std::ifstream stat(entry.path() / "stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto paren = text.rfind(')');
    // After the command: " <state> <parent id> ..."; a zombie has ended already.
    if (paren == std::string::npos || text.compare(paren, 4, ") Z ") == 0) continue;
    if (std::atoi(text.c_str() + paren + 4) == getpid()) found.insert(std::stoi(name));
  }
  return found;
}

// The X window of a window of the window layer.
inline unsigned long xid_of(pf::window_id_t id) {
  auto* widget = static_cast<GtkWidget*>(pf::native_of(id));
  GdkWindow* window = widget ? gtk_widget_get_window(widget) : nullptr;
  return window ? gdk_x11_window_get_xid(window) : 0;
}

// A host window as the programs make them: an undecorated window of the window layer, naming
// its browser when asked and recording the layer's messages.
struct host_t {
  pf::window_id_t id = pf::no_window;
  std::string browser_name;
  int load_ends = 0;
  std::vector<std::pair<std::string, std::string>> load_errors;  // name, address
  std::vector<unsigned> keys_down;
  struct mouse_t {
    unsigned message;
    pf::wparam_t wparam;
    pf::lparam_t lparam;
  };
  std::vector<mouse_t> mouse;                            // every mouse message, 0x200 to 0x20E
  std::function<void(unsigned, pf::lparam_t)> on_mouse;  // what the window does with them

  host_t(std::string name, int width, int height, int x = 0, int y = 0) : browser_name(std::move(name)) {
    pf::window_options_t options;
    options.rect = pf::rect_t{x, y, width, height};
    options.title = browser_name;
    id = pf::create_window(options, [this](unsigned msg, pf::wparam_t w, pf::lparam_t l) -> pf::result_t {
      if (msg == cef::browser_created_message && w) *reinterpret_cast<std::string*>(w) = browser_name;
      if (msg == cef::load_end_message) ++load_ends;
      if (msg == cef::key_down_message) keys_down.push_back(static_cast<unsigned>(w));
      if (msg == cef::load_error_message)
        load_errors.emplace_back(*reinterpret_cast<std::string*>(w), *reinterpret_cast<std::string*>(l));
      if (msg >= cef::mouse_copy::first && msg <= cef::mouse_copy::last) {
        mouse.push_back({msg, w, l});
        if (on_mouse) on_mouse(msg, l);
      }
      return 0;
    });
    pf::show_window(id, pf::show_t::show);
  }
  ~host_t() { pf::destroy_window(id); }
  host_t(const host_t&) = delete;
  host_t& operator=(const host_t&) = delete;
  unsigned long xid() const { return xid_of(id); }
};

// Loads `next` into the browser `name` as a fence and waits until its load end reached the host
// (after `earlier` others) and its callback ran, then a while longer: what came before it has
// arrived by then.
inline bool load_fence(cef::web_t& web, const std::string& name, const host_t& host,
                       const std::vector<std::string>& called_back, const std::string& next, int earlier) {
  web.client().load_url(name, next);
  const bool reached = pump_until([&] {
    return host.load_ends > earlier &&
           std::find(called_back.begin(), called_back.end(), next) != called_back.end();
  });
  pump_for(std::chrono::milliseconds(500));
  return reached;
}

// Each load that finished (all with status 200) ended once: one 0x801 to the host, one "load
// end" line and one call of the load-end callback; no other load ended.
inline void expect_load_ends(const host_t& host, const std::vector<std::string>& log,
                             const std::vector<std::string>& called_back, std::vector<std::string> finished) {
  std::vector<std::string> lines;
  for (const auto& address : finished) lines.push_back("load end[url=" + address + "]");
  std::sort(finished.begin(), finished.end());
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(host.load_ends, static_cast<int>(finished.size())) << joined(log);
  EXPECT_EQ(sorted_lines(called_back), finished);
  EXPECT_EQ(sorted_lines(log, "load end"), lines) << joined(log);
}

// The addresses of the "load error" lines, sorted.
inline std::vector<std::string> load_error_addresses(const std::vector<std::string>& log) {
  std::vector<std::string> addresses;
  for (const auto& line : sorted_lines(log, "load error happen!~ [err_code=")) {
    const auto at = line.find("] [url=");
    if (at != std::string::npos && line.back() == ']')
      addresses.push_back(line.substr(at + 7, line.size() - at - 8));
  }
  std::sort(addresses.begin(), addresses.end());
  return addresses;
}

// Geometry and map state of an X window as another process sees it.
using tovik::test::x_geometry_t;
inline x_geometry_t xwininfo(unsigned long xid) {
  return tovik::test::xwininfo("-id " + std::to_string(xid));
}

}  // namespace browser_test

// What the console's page windows cost at start, beside the strongest simple peer: a bare
// WebKitGTK window that loads the same home page. Needs an X display (run it under xvfb-run).
//
//   console: the console's context and page bridge, then its main window as the console makes
//            it — the hidden cache view loads the blank page, receives the six session values,
//            and the main window loads the home page; done when the home page has loaded (the
//            loading overlay goes).
//   bare:    one undecorated window with one web view of an ephemeral web context (the same
//            settings the browser layer gives its views), loading the same home page.
//
// Each round runs both, one after the other in alternating order, each as a fresh process of
// this program. Measured: the time from the window's start to the home page's load end (inside
// the process), the time from starting the process to that load end, and the resident memory
// of the process with every process it started (the web and network processes), summed, half
// a second after the load end. Medians over the rounds and the ratios console / bare are
// printed at the end. The home page comes from the stand-in venue web server on loopback.
//
//   console_pages_bench [rounds]
#include <dirent.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/process_tree.h"
#include "console/core/console_context.h"
#include "console/core/constants.h"
#include "console/core/data.h"
#include "console/pages/main_window.h"
#include "console/pages/page_interfaces.h"
#include "console/pages/web_bridge.h"
#include "core.pb.h"
#include "framework/util/util.h"
#include "platform/window.h"

extern char** environ;

namespace pf = tovik::platform;
using namespace tovik::bench;
using clock_type = std::chrono::steady_clock;

namespace {

constexpr int window_width = 1000;
constexpr int window_height = 600;

double ms_since(clock_type::time_point start) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// ----- the two children: each prints "loaded <ms from window start>" and then waits

int run_console(const std::string& host, const std::string& port) {
  // The toolkit as the console starts it.
  if (!pf::display_available()) return 2;
  tovik::console_context_t context;
  context.create_services();
  tovik::web_bridge_t& bridge = tovik::create_page_bridge(context);
  if (!bridge.init()) return 2;
  context.start();
  auto interfaces = tovik::register_page_interfaces(context);
  // What the core server would have told: the venue's web server.
  tovik::data_t* data = context.data();
  data->set_main_ser_ip(host);
  auto server = std::make_shared<core::http_svr_info>();
  server->set_port(port);
  data->store(server);
  bridge.on_web_server_known(host, port);

  const auto start = clock_type::now();
  tovik::main_window_services_t services;
  services.console_rect = [] { return tovik::screen_rect_t{0, 0, window_width, window_height}; };
  auto main = std::make_shared<tovik::CMainWnd>(context, services);
  if (!main->Create({0, 0, window_width, window_height}, "about:blank")) return 2;
  interfaces->set_main_window(main);
  main->Show();
  bool reported = false;
  for (;;) {
    g_main_context_iteration(nullptr, TRUE);
    if (!reported && !pf::is_visible(main->loading_window().window())) {
      reported = true;
      std::printf("loaded %.3f\n", ms_since(start));
      std::fflush(stdout);
    }
  }
}

void on_bare_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::printf("loaded %.3f\n", ms_since(*static_cast<clock_type::time_point*>(data)));
  std::fflush(stdout);
}

int run_bare(const std::string& url) {
  gtk_init(nullptr, nullptr);
  static clock_type::time_point start = clock_type::now();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), window_width, window_height);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new_ephemeral();
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_bare_load), &start);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, url.c_str());
  gtk_main();
  return 0;
}

// ----- the parent

struct sample_t {
  double window_ms = 0;
  double process_ms = 0;
  tree_memory_t memory;
};

bool run_once(const std::vector<std::string>& args, sample_t& sample) {
  const auto start = clock_type::now();
  child_t child = spawn(args);
  if (child.pid <= 0) return false;
  const std::string line = read_line(child.out, 60000);
  sample.process_ms = ms_since(start);
  const bool ok = line.rfind("loaded ", 0) == 0;
  if (ok) {
    sample.window_ms = std::atof(line.c_str() + 7);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    sample.memory = tree_memory(child.pid);
  }
  end(child);
  return ok;
}

int run_parent(const std::string& self, int rounds) {
  // The stand-in venue web server with the sample pages.
  child_t server = spawn({TOVIK_PYTHON, std::string(TOVIK_TESTBED_WEB_DIR) + "/venue_web.py", "--host",
                          "127.0.0.1", "--port", "0"});
  const std::string listening = read_line(server.out, 20000);
  if (listening.rfind("listening ", 0) != 0) {
    std::fprintf(stderr, "the venue web server did not start\n");
    return 1;
  }
  const std::string port = listening.substr(10);
  const std::string home = "http://127.0.0.1:" + port + "/html/console/dist/index.html#/";

  std::map<std::string, std::vector<sample_t>> samples;
  const std::vector<std::string> console_args = {self, "console", "127.0.0.1", port};
  const std::vector<std::string> bare_args = {self, "bare", home};
  // One round of each to warm the caches first.
  sample_t warm;
  run_once(console_args, warm);
  run_once(bare_args, warm);
  for (int round = 0; round < rounds; ++round) {
    for (int k = 0; k < 2; ++k) {
      const bool console_first = round % 2 == 0;
      const bool console = (k == 0) == console_first;
      sample_t sample;
      if (!run_once(console ? console_args : bare_args, sample)) {
        std::fprintf(stderr, "the %s window did not load its page\n", console ? "console" : "bare");
        continue;
      }
      samples[console ? "console" : "bare"].push_back(sample);
    }
  }
  end(server);

  std::printf("%-8s %7s %16s %16s %12s %12s %10s\n", "", "rounds", "window→load ms", "process→load ms",
              "tree RSS MB", "tree PSS MB", "processes");
  std::map<std::string, std::vector<double>> medians;
  for (const char* name : {"console", "bare"}) {
    std::vector<double> window, process, rss, pss, count;
    for (const auto& s : samples[name]) {
      window.push_back(s.window_ms);
      process.push_back(s.process_ms);
      rss.push_back(s.memory.rss_kb / 1024.0);
      pss.push_back(s.memory.pss_kb / 1024.0);
      count.push_back(s.memory.processes);
    }
    medians[name] = {median(window), median(process), median(rss), median(pss), median(count)};
    std::printf("%-8s %7zu %16.1f %16.1f %12.1f %12.1f %10.0f\n", name, samples[name].size(),
                medians[name][0], medians[name][1], medians[name][2], medians[name][3], medians[name][4]);
  }
  const auto& c = medians["console"];
  const auto& b = medians["bare"];
  if (c.empty() || b.empty() || b[0] <= 0 || b[2] <= 0) return 1;
  std::printf(
      "ratio console/bare: window→load %.2f, process→load %.2f, tree RSS %.2f (goal: at most 1.15), "
      "tree PSS %.2f, processes %.2f\n",
      c[0] / b[0], c[1] / b[1], c[2] / b[2], c[3] / b[3], c[4] / b[4]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "console" && argc == 4) return run_console(argv[2], argv[3]);
  if (mode == "bare" && argc == 3) return run_bare(argv[2]);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  return run_parent(get_module_path(), rounds);
}

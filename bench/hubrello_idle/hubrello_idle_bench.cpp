// What the message centre (or the display window, tallyra) costs while it sits idle, beside the
// strongest simple peer: a bare WebKitGTK window that shows the same page. Needs an X display
// (run it under xvfb-run).
//
//   hubrello: the program itself, from a program folder of its own, connected to the stand-in
//             core server (on port 22201 of a loopback address of the run's own), which tells
//             it the stand-in venue web server's port; it loads the centre page, fills it and
//             loads it again. Ready when the page's second load has reported to the web server.
//   tallyra:  the same, for tallyra's ranking board (full screen), told the venue as well;
//             ready when the board's page has been asked of the web server.
//   bare:     one undecorated window of the program's window size (510 × 361; the screen for
//             tallyra) with one web view of an ephemeral web context (the settings the browser
//             layer gives its views) loading the same page once.
//
// Each round runs both, one after the other in alternating order, each as a fresh process
// tree. Two seconds after each is ready: the resident memory of the process and every process
// below it (the web and network processes), summed; then the CPU time (user + system) the
// tree uses over the idle span. Medians over the rounds and the ratios hubrello / bare are
// printed at the end.
//
//   hubrello_idle_bench [idle seconds, default 60] [rounds, default 3] [hubrello | tallyra]
#include <dirent.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/process_tree.h"
#include "framework/util/util.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace tovik::bench;
using clock_type = std::chrono::steady_clock;

namespace {

constexpr int window_width = 510;
constexpr int window_height = 361;
const char* const centre_page = "/html/console/html/message.html";

// ----- the bare child: prints "loaded" once the page has loaded, then waits

void on_bare_load(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::printf("loaded\n");
  std::fflush(stdout);
}

int run_bare(const std::string& url, bool full_screen) {
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  GdkRectangle area{0, 0, window_width, window_height};
  if (full_screen) gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &area);
  gtk_window_set_default_size(GTK_WINDOW(window), area.width, area.height);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new_ephemeral();
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_bare_load), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, url.c_str());
  gtk_main();
  return 0;
}

// ----- measuring

struct sample_t {
  double rss_mb = 0;
  int processes = 0;
  double cpu_s = 0;
};

// Measures a tree that is ready: memory after two seconds, then the CPU time over the span.
sample_t measure(pid_t root, int idle_seconds) {
  std::this_thread::sleep_for(std::chrono::seconds(2));
  sample_t sample;
  const std::set<pid_t> tree = tree_of(root);
  for (pid_t pid : tree) sample.rss_mb += status_kb(pid, "VmRSS") / 1024.0;
  sample.processes = static_cast<int>(tree.size());
  const auto before = cpu_ticks(tree);
  std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
  // Processes that started meanwhile count from zero.
  const auto after = cpu_ticks(tree_of(root));
  long long used = 0;
  for (const auto& [pid, t] : after) {
    auto it = before.find(pid);
    used += t - (it == before.end() ? 0 : it->second);
  }
  sample.cpu_s = static_cast<double>(used) / static_cast<double>(sysconf(_SC_CLK_TCK));
  return sample;
}

// ----- the stand-ins and the program folder

// The program measured: its name, its page, and whether it shows full screen.
struct program_t {
  std::string name = "hubrello";
  std::string page = centre_page;
  bool full_screen = false;
  bool tallyra() const { return name == "tallyra"; }
};

struct fixture_t {
  program_t program;
  std::string address;
  child_t web;
  child_t core;
  std::string web_port;
  fs::path record;
  fs::path program_dir;
};

std::string own_loopback_address() {
  const unsigned pid = static_cast<unsigned>(getpid());
  return "127.77." + std::to_string((pid >> 8) & 0xff) + "." + std::to_string(pid & 0xff);
}

std::size_t count_in_file(const fs::path& path, const std::string& text) {
  std::ifstream in(path);
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find(text) != std::string::npos) ++n;
  return n;
}

bool start_fixture(fixture_t& f) {
  f.address = own_loopback_address();
  char pattern[] = "/tmp/hubrello-bench-XXXXXX";
  const char* dir = mkdtemp(pattern);
  if (!dir) return false;
  f.program_dir = dir;
  f.record = f.program_dir / "requests.jsonl";
  f.web = spawn({TOVIK_PYTHON, std::string(TOVIK_TESTBED_WEB_DIR) + "/venue_web.py", "--host", f.address,
                 "--port", "0", "--record", f.record.string()});
  const std::string listening = read_line(f.web.out, 20000);
  if (listening.rfind("listening ", 0) != 0) return false;
  f.web_port = listening.substr(10);
  const fs::path script = f.program_dir / "script.json";
  std::ofstream(script)
      << R"([{"type": "core.http_svr_info", "fields": {"port": ")" << f.web_port << R"("}})"
      << (f.program.tallyra()
              ? R"(, {"type": "core.netbar_info", "fields": {"netbar_id": 4711, "netbar_token": "t"}})"
              : "")
      << "]";
  f.core = spawn({TOVIK_PYTHON, TOVIK_CORE_SERVER, "--pb-dir", TOVIK_CORE_SERVER_PB, "--host", f.address,
                  "--port", "22201", "--script", script.string()});
  if (read_line(f.core.out, 20000).rfind("READY", 0) != 0) return false;
  // The program folder: the program, its page bridge part, its settings (no debug lines, as
  // it runs at a venue) and a runtime folder for its single instance.
  const fs::path bin = fs::path(HUBRELLO_PROGRAM).parent_path();
  fs::copy_file(bin / f.program.name, f.program_dir / f.program.name);
  fs::copy(bin / "web-extensions", f.program_dir / "web-extensions", fs::copy_options::recursive);
  fs::create_directories(f.program_dir / "config");
  std::ofstream(f.program_dir / "config" / "config.ini")
      << "[config]\r\nserverip=" << f.address << "\r\n[log]\r\nlevel=0\r\n";
  fs::create_directories(f.program_dir / "run");
  fs::permissions(f.program_dir / "run", fs::perms::owner_all);
  return true;
}

void stop_fixture(fixture_t& f) {
  end(f.core);
  end(f.web);
  std::error_code ignored;
  if (!f.program_dir.empty()) fs::remove_all(f.program_dir, ignored);
}

bool run_program(fixture_t& f, int idle_seconds, sample_t& sample) {
  // hubrello: its centre page's second load (after the values were pushed) has reported;
  // tallyra: its board's page has been asked for.
  const std::string ready_line = f.program.tallyra() ? f.program.page : "load=2";
  const std::size_t loads_before = count_in_file(f.record, ready_line);
  std::vector<std::string> env_texts;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("XDG_RUNTIME_DIR=", 0) != 0) env_texts.push_back(*e);
  env_texts.push_back("XDG_RUNTIME_DIR=" + (f.program_dir / "run").string());
  std::vector<char*> env;
  for (auto& text : env_texts) env.push_back(text.data());
  env.push_back(nullptr);
  child_t child = spawn({(f.program_dir / f.program.name).string()}, env.data());
  if (child.pid <= 0) return false;
  const auto deadline = clock_type::now() + std::chrono::seconds(60);
  bool ready = false;
  while (!ready && clock_type::now() < deadline) {
    ready = count_in_file(f.record, ready_line) > loads_before;
    if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (ready) sample = measure(child.pid, idle_seconds);
  end(child);
  return ready;
}

bool run_bare_child(const std::string& self, const fixture_t& f, int idle_seconds, sample_t& sample) {
  const std::string url = "http://" + f.address + ":" + f.web_port + f.program.page;
  child_t child = spawn({self, f.program.full_screen ? "bare-full" : "bare", url});
  if (child.pid <= 0) return false;
  const bool ready = read_line(child.out, 60000) == "loaded";
  if (ready) sample = measure(child.pid, idle_seconds);
  end(child);
  return ready;
}

int run_parent(const std::string& self, int idle_seconds, int rounds, const program_t& program) {
  fixture_t f;
  f.program = program;
  if (!start_fixture(f)) {
    std::fprintf(stderr, "the stand-in servers did not start\n");
    stop_fixture(f);
    return 1;
  }
  std::map<std::string, std::vector<sample_t>> samples;
  for (int round = 0; round < rounds; ++round) {
    for (int k = 0; k < 2; ++k) {
      const bool measured = (k == 0) == (round % 2 == 0);
      sample_t sample;
      const bool ok =
          measured ? run_program(f, idle_seconds, sample) : run_bare_child(self, f, idle_seconds, sample);
      const std::string name = measured ? program.name : "bare";
      if (!ok) {
        std::fprintf(stderr, "the %s window did not load its page\n", name.c_str());
        continue;
      }
      samples[name].push_back(sample);
    }
  }
  stop_fixture(f);

  std::printf("idle span %d s\n", idle_seconds);
  std::printf("%-9s %7s %12s %10s %16s\n", "", "rounds", "tree RSS MB", "processes", "idle CPU s");
  std::map<std::string, std::vector<double>> medians;
  for (const std::string& name : {program.name, std::string("bare")}) {
    std::vector<double> rss, count, cpu;
    for (const auto& s : samples[name]) {
      rss.push_back(s.rss_mb);
      count.push_back(s.processes);
      cpu.push_back(s.cpu_s);
    }
    medians[name] = {median(rss), median(count), median(cpu)};
    std::printf("%-9s %7zu %12.1f %10.0f %16.3f\n", name.c_str(), samples[name].size(), medians[name][0],
                medians[name][1], medians[name][2]);
  }
  const auto& h = medians[program.name];
  const auto& b = medians["bare"];
  if (samples[program.name].empty() || samples["bare"].empty() || b[0] <= 0) return 1;
  std::printf("ratio %s/bare: tree RSS %.2f, processes %.2f, idle CPU %s\n", program.name.c_str(),
              h[0] / b[0], h[1] / b[1], b[2] > 0 ? std::to_string(h[2] / b[2]).c_str() : "(bare used none)");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if ((mode == "bare" || mode == "bare-full") && argc == 3) return run_bare(argv[2], mode == "bare-full");
  const int idle_seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  program_t program;
  if (argc > 3 && std::string(argv[3]) == "tallyra") program = {"tallyra", "/html/rank/index.html", true};
  return run_parent(get_module_path(), idle_seconds, rounds, program);
}

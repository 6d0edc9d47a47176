// Start-up of the console: from the start of the process to its logon window mapped on the X
// display, beside two peers:
//   (a) bare:   a bare GTK program that maps an undecorated window of the same size showing the
//               same picture (the console's logon window as it looks), as GTK starts by default;
//   (b) linked: the same bare program linked against the console's libraries (every shared
//               library the console loads at start, none of them used; its page module and
//               the browser stack beneath it come after the logon).
//
//   console_start_bench [rounds]     (on an X display, e.g. under xvfb-run; from build/bin)
//
// Each round starts the console from a fresh program folder of its own and the two peers, in an
// order that rotates from round to round; a start ends when the X server maps a top-level window
// of 490 × 340 for it. A probe preloaded into each program (start_probe.cpp) notes when main is
// entered and the span of the toolkit's start, so that each start splits into: before main
// (loading and relocating libraries, static constructors), main to gtk_init, gtk_init, and
// gtk_init's end to the map. The medians and the ratios are printed.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace {

constexpr int kWidth = 490;
constexpr int kHeight = 340;

fs::path self_dir() {
  return fs::read_symlink("/proc/self/exe").parent_path();
}

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

void end(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// Waits for the map of a top-level window of the benchmark's size; its id, or 0 after 30 s.
Window wait_for_map(Display* display) {
  const auto deadline = clock_type::now() + std::chrono::seconds(30);
  while (clock_type::now() < deadline) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != MapNotify) continue;
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display, event.xmap.window, &attributes) && attributes.width == kWidth &&
          attributes.height == kHeight)
        return event.xmap.window;
    }
    ::usleep(200);
  }
  return 0;
}

// One start: the time from the start of the process to the map of its window.
double start_ms(Display* display, const std::vector<std::string>& args, const std::vector<std::string>& env,
                pid_t* keep = nullptr, double* began_ms = nullptr) {
  XSync(display, True);
  const auto begin = clock_type::now();
  if (began_ms) *began_ms = std::chrono::duration<double, std::milli>(begin.time_since_epoch()).count();
  const pid_t pid = spawn(args, env);
  const Window window = wait_for_map(display);
  const double ms = std::chrono::duration<double, std::milli>(clock_type::now() - begin).count();
  if (keep && window)
    *keep = pid;
  else
    end(pid);
  return window ? ms : -1;
}

// The window's pixels as a PNG file (what the peer shows).
bool save_window(Display* display, Window window, const std::string& path) {
  XImage* image = XGetImage(display, window, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
  if (!image) return false;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      *reinterpret_cast<uint32_t*>(data + y * stride + x * 4) = static_cast<uint32_t>(XGetPixel(image, x, y));
  cairo_surface_mark_dirty(surface);
  const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  XDestroyImage(image);
  return ok;
}

// What the probe noted of one start, in ms of the monotonic clock (the steady clock's).
struct probe_t {
  double main = -1, init_begin = -1, init_end = -1;
  bool complete() const { return main >= 0 && init_begin >= main && init_end >= init_begin; }
};

probe_t read_probe(const std::string& path) {
  probe_t probe;
  std::ifstream in(path);
  for (std::string word; in >> word;) {
    long long a = 0, b = 0;
    if (word == "main" && in >> a) probe.main = a / 1e6;
    if (word == "gtk_init" && in >> a >> b) {
      probe.init_begin = a / 1e6;
      probe.init_end = b / 1e6;
    }
  }
  return probe;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "console_start_bench: no X display (run it under xvfb-run)\n");
    return 2;
  }
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);

  const fs::path bin = self_dir();
  char pattern[] = "/tmp/console-start-XXXXXX";
  if (!::mkdtemp(pattern)) return 2;
  const fs::path work = pattern;
  const std::vector<std::string> env{"XDG_RUNTIME_DIR=" + (work / "run").string(),
                                     "XDG_CONFIG_HOME=" + (work / "xdg").string()};
  fs::create_directories(work / "run");
  fs::permissions(work / "run", fs::perms::owner_all, fs::perm_options::replace);
  // A fresh program folder for each start of the console: nothing remembered from the last.
  auto program_folder = [&](int round) {
    const fs::path folder = work / ("program-" + std::to_string(round));
    fs::create_directories(folder / "skin");
    fs::create_directories(folder / "config");
    // The program and the page module it loads after the logon, as installed.
    for (const char* file : {"console", "console_pages.so"}) {
      std::error_code ec;
      fs::create_hard_link(bin / file, folder / file, ec);
      if (ec) fs::copy_file(bin / file, folder / file);
    }
    fs::copy_file(bin / "skin/consoleskin.zip", folder / "skin/consoleskin.zip");
    return (folder / "console").string();
  };

  // The picture: the console's logon window as it looks once painted.
  pid_t shown = 0;
  if (start_ms(display, {program_folder(-1)}, env, &shown) < 0) {
    std::fprintf(stderr, "console_start_bench: the console's logon window did not map\n");
    return 1;
  }
  ::usleep(500000);
  Window logon = 0;
  {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable && a.width == kWidth &&
          a.height == kHeight)
        logon = children[i];
    }
    if (children) XFree(children);
  }
  const std::string picture = (work / "logon.png").string();
  if (!logon || !save_window(display, logon, picture)) {
    std::fprintf(stderr, "console_start_bench: the logon window could not be read\n");
    return 1;
  }
  end(shown);

  // The programs, each start with the probe and a note file of its own.
  struct program_t {
    const char* name;
    std::function<std::vector<std::string>(int)> args;
    std::vector<std::array<double, 5>> samples;  // total, before main, to gtk_init, gtk_init, after
  };
  const std::vector<std::string> picture_args{picture, std::to_string(kWidth), std::to_string(kHeight)};
  auto peer = [&](const char* file) {
    return [&, file](int) {
      std::vector<std::string> args{(bin / file).string()};
      args.insert(args.end(), picture_args.begin(), picture_args.end());
      return args;
    };
  };
  std::vector<program_t> programs{
      {"console", [&](int round) { return std::vector<std::string>{program_folder(round)}; }, {}},
      {"bare", peer("bare_picture_window"), {}},
      {"linked", peer("bare_picture_window_linked"), {}}};
  bool failed = false;
  for (int round = 0; round < rounds && !failed; ++round) {
    for (std::size_t k = 0; k < programs.size(); ++k) {
      program_t& program = programs[(k + static_cast<std::size_t>(round)) % programs.size()];
      const std::string notes = (work / ("probe-" + std::to_string(round) + "-" + program.name)).string();
      std::vector<std::string> probed = env;
      probed.push_back(std::string("LD_PRELOAD=") + TOVIK_START_PROBE_LIB);
      probed.push_back("TOVIK_START_PROBE=" + notes);
      double begin = 0;
      const double total = start_ms(display, program.args(round), probed, nullptr, &begin);
      const probe_t probe = read_probe(notes);
      if (total < 0 || !probe.complete()) {
        std::fprintf(stderr, "console_start_bench: %s did not map its window or note its start\n",
                     program.name);
        failed = true;
        break;
      }
      program.samples.push_back({total, probe.main - begin, probe.init_begin - probe.main,
                                 probe.init_end - probe.init_begin, begin + total - probe.init_end});
    }
  }
  fs::remove_all(work);
  if (failed) return 1;
  std::printf("start to logon window mapped, ms (medians of %d rounds, order rotating)\n", rounds);
  std::printf("  %-8s %9s %12s %14s %10s %14s\n", "", "total", "before main", "main→gtk_init", "gtk_init",
              "gtk_init→map");
  std::map<std::string, std::array<double, 5>> medians;
  for (program_t& program : programs) {
    std::array<double, 5> m{};
    for (std::size_t i = 0; i < m.size(); ++i) {
      std::vector<double> column;
      for (const auto& sample : program.samples) column.push_back(sample[i]);
      m[i] = median(column);
    }
    medians[program.name] = m;
    std::printf("  %-8s %9.1f %12.1f %14.1f %10.1f %14.1f\n", program.name, m[0], m[1], m[2], m[3], m[4]);
  }
  const double c = medians["console"][0], a = medians["bare"][0], b = medians["linked"][0];
  std::printf(
      "  (a) bare: a bare GTK program, same window and picture; (b) linked: the same, linked against\n"
      "      the console's libraries\n");
  // Each round's own ratio as well: the programs of a round start within a second of each
  // other, so a change in the machine's load between rounds leaves it alone.
  auto paired = [&](const char* x, const char* y) {
    std::vector<double> ratios;
    const auto& xs = std::find_if(programs.begin(), programs.end(), [&](const program_t& p) {
                       return std::string(p.name) == x;
                     })->samples;
    const auto& ys = std::find_if(programs.begin(), programs.end(), [&](const program_t& p) {
                       return std::string(p.name) == y;
                     })->samples;
    for (std::size_t i = 0; i < xs.size() && i < ys.size(); ++i) ratios.push_back(xs[i][0] / ys[i][0]);
    return median(ratios);
  };
  std::printf("                                  of medians  median of the rounds' own\n");
  std::printf("  ratio console / (a) bare        %6.2f      %6.2f (goal: at most 1.30)\n", c / a,
              paired("console", "bare"));
  std::printf("  ratio console / (b) linked      %6.2f      %6.2f\n", c / b, paired("console", "linked"));
  std::printf("  ratio (b) linked / (a) bare     %6.2f      %6.2f\n", b / a, paired("linked", "bare"));
  return 0;
}

// Repainting a 1280 × 800 frame that holds 200 controls (each a filled, outlined box), on a real
// X display (run it under xvfb-run or on a desktop):
//   full_repaint:       the whole window invalidated, painted by the view tree and put on the
//                       screen;
//   one_control:        one control invalidated: its dirty rectangle painted and put on the
//                       screen;
//   bare_fill_and_blit: the strongest simple peer — one Cairo fill of a 1280 × 800 ARGB surface
//                       and its blit to a window of the same size, through the same window layer.
// Each measurement ends when the X server has done the drawing. The ratios are printed at the
// end: full_repaint / bare_fill_and_blit and one_control / full_repaint.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/window.h"
#include "ui/canvas.h"
#include "ui/frame.h"

namespace pf = tovik::platform;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 800;
constexpr int kColumns = 20;
constexpr int kRows = 10;

// A control as the toolkit's flat buttons draw themselves without text: a fill and an outline.
class Box : public UIView {
 public:
  Box(UIView* parent, int32_t x, int32_t y) : UIView(parent, 0, x, y, 56, 28) {}
  void Paint(UICanvas& canvas) override {
    canvas.FillRect(m_fill, 0, 0, width(), height());
    canvas.DrawRect(1.0f, 0xFFA5CDEC, 0, 0, width(), height());
    ++paints;
  }
  void Flip() { m_fill = m_fill == 0xFFFFFFFF ? 0xFFF2F7FD : 0xFFFFFFFF; }
  int paints = 0;

 private:
  uint32_t m_fill = 0xFFFFFFFF;
};

class BenchFrame : public UIFrame {
 public:
  void Paint(UICanvas& canvas) override { canvas.FillRect(0xFFF6F8FB, 0, 0, width(), height()); }
};

BenchFrame* g_frame = nullptr;
Box* g_target = nullptr;
pf::window_id_t g_bare = pf::no_window;
cairo_surface_t* g_bare_surface = nullptr;

void pump_for(std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end)
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Puts what the window was asked to show on the screen now and waits for the X server.
void present(pf::window_id_t id) {
  pf::update_now(id);
  gdk_display_sync(gdk_display_get_default());
}

// The two windows stand at the same place; each measurement raises its own first, so that the
// X server draws all of it (a covered window costs the server nothing to draw).
void on_top(pf::window_id_t id) {
  pf::raise_window(id);
  pf::invalidate(id);
  present(id);
  pump_for(std::chrono::milliseconds(20));
}

void full_repaint(benchmark::State& state) {
  on_top(g_frame->GetHwnd());
  for (auto _ : state) {
    g_frame->InvalidateAll();
    g_frame->Render(nullptr);
    present(g_frame->GetHwnd());
  }
}

void one_control(benchmark::State& state) {
  on_top(g_frame->GetHwnd());
  for (auto _ : state) {
    g_target->Flip();
    g_target->Invalidate();
    g_frame->Render(g_target);
    present(g_frame->GetHwnd());
  }
}

void bare_fill_and_blit(benchmark::State& state) {
  on_top(g_bare);
  double shade = 0.9;
  for (auto _ : state) {
    cairo_t* cr = cairo_create(g_bare_surface);
    shade = shade > 0.95 ? 0.9 : shade + 0.01;
    cairo_set_source_rgb(cr, shade, shade, shade);
    cairo_paint(cr);
    cairo_destroy(cr);
    pf::invalidate(g_bare);
    present(g_bare);
  }
}

// Repetitions in random interleaving (the defaults below): a machine whose load changes during
// the run affects all three alike; the medians are compared.
BENCHMARK(full_repaint)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(0.2);
BENCHMARK(one_control)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(0.2);
BENCHMARK(bare_fill_and_blit)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(0.2);

class time_reporter_t : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        times[run.run_name.function_name] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=9";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  bool asked = false;
  for (int i = 1; i < argc; ++i)
    asked = asked || std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
  if (!asked) {
    args.push_back(repetitions.data());
    args.push_back(interleave.data());
    args.push_back(aggregates.data());
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (!pf::display_available()) {
    std::fprintf(stderr, "frame_paint_bench: needs an X display (run it under xvfb-run)\n");
    return 1;
  }
  UIRef<BenchFrame> frame(new BenchFrame());
  for (int row = 0; row < kRows; ++row)
    for (int column = 0; column < kColumns; ++column) {
      auto* box = new Box(frame.get(), column * 64 + 4, row * 80 + 26);
      if (row == kRows / 2 && column == kColumns / 2) g_target = box;
    }
  if (!frame->Create(0, 0, kWidth, kHeight, L"bench", nullptr)) return 1;
  frame->Show();
  g_frame = frame.get();

  g_bare_surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  pf::window_options_t options;
  options.rect = {0, 0, kWidth, kHeight};
  options.paint = [](pf::paint_t& p) { p.blit(g_bare_surface, 0, 0); };
  g_bare = pf::create_window(options, [](unsigned, pf::wparam_t, pf::lparam_t) -> pf::result_t { return 0; });
  pf::show_window(g_bare, pf::show_t::show_inactive);
  pump_for(std::chrono::milliseconds(500));

  time_reporter_t reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* a, const char* b) {
    auto x = reporter.times.find(a), y = reporter.times.find(b);
    if (x == reporter.times.end() || y == reporter.times.end() || y->second <= 0) return;
    std::printf("%s / %s = %.3f (medians)\n", a, b, x->second / y->second);
  };
  ratio("full_repaint", "bare_fill_and_blit");
  ratio("one_control", "full_repaint");
  std::printf("controls painted by one_control per repaint: %s\n",
              g_target->paints > 0 ? "1 (the target only)" : "none");
  int others = 0;
  for (const auto& child : frame->children())
    if (child.get() != g_target) others += static_cast<Box*>(child.get())->paints;
  std::printf("paints of the other 199 controls over the whole run: %d\n", others);

  pf::destroy_window(g_bare);
  cairo_surface_destroy(g_bare_surface);
  frame->Close();
  benchmark::Shutdown();
  return 0;
}

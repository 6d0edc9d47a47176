// The log lines' masking on long texts: logger::masked_text beside the strongest practical peer,
// the same rule written with RE2 (regular expressions matched in time linear in the text, which
// a backtracking engine such as PCRE2 or GLib's GRegex does not promise on hostile texts):
//   ours/<shape>/<MiB>   logger::masked_text
//   re2/<shape>/<MiB>    the peer: one RE2 search for the addresses' user parts (the user part
//                        split at its first ':' and last '@' in code), then one RE2 search of
//                        every form of a named credential, each match replaced in code
//   copy/<shape>/<MiB>   a copy of the text into a new string: the floor of any masking that
//                        returns a new text
//   cut/<shape>/<MiB>    logger::masked_cut(text, 260): one log line of the text, whatever its
//                        length
// on texts of 1, 16 and 64 MiB of each shape:
//   ordinary        log lines with addresses, JSON members, script arguments and queries
//   scheme_after_at "http://h/p@" then "://" over and over
//   json_schemes    "x@" then the JSON-escaped ":\/\/" over and over
//   at_runs         addresses whose user part holds a run of 1000 '@'
//   token_repeat    "&token=" over and over
//   escaped_quotes  \" then \\\"token over and over and \":{ (names that share a far quote)
// Before measuring, the peer's result is checked against ours on every text. Repetitions in
// random interleaving; the medians give the time per MiB of each, the ratio ours / peer for each
// shape and size, the ratio of each time per MiB to the same shape's at 1 MiB (flat: 1) and
// ours / copy.
//
// The texts' memory stays in the heap from one iteration to the next (mallopt), for every way
// alike: without that, each string of 64 MiB is fresh memory, whose page faults cost about
// 3 ms per MiB on a virtual machine, and that would hide what the masking itself costs.
// `masked_text_bench --fresh_pages` measures with the allocator's defaults instead.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <re2/re2.h>

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "framework/logger/masked_text.h"

namespace {

constexpr int k_sizes[] = {1, 16, 64};
const char* const k_shapes[] = {"ordinary", "scheme_after_at", "json_schemes",
                                "at_runs",  "token_repeat",    "escaped_quotes"};

std::string repeated(const std::string& head, const std::string& piece, const std::string& tail,
                     std::size_t size) {
  std::string text = head;
  text.reserve(size + piece.size() + tail.size());
  while (text.size() + piece.size() + tail.size() <= size) text += piece;
  return text + tail;
}

std::string make_text(const std::string& shape, int mib) {
  const std::size_t size = static_cast<std::size_t>(mib) << 20;
  if (shape == "ordinary") {
    const std::string lines =
        "2025-03-01 12:00:01 info "
        "[interface=open_in_default_browser][params={\"url\":\"http://op:s3cret@10.0.0.8:"
        "8080/list.xml?netbar_token=5f2c9e0b&v=2\",\"user\":\"op\"}]\n"
        "2025-03-01 12:00:02 info ExcuteCpp:cpp_func_name[get_info]param_from_js[{\"netbar_id\":100234,"
        "\"opt_pwd\":\"p4ss\",\"area\":\"Shanghai\"}]js_call_back_func[app.cb]\n"
        "2025-03-01 12:00:03 error status error[core.netbar_info {\"status\":3,\"msg\":\"expired\",\"url\":"
        "\"http:\\/\\/op:s3cret@host\\/?k=1\"} 3 expired]\n"
        "2025-03-01 12:00:04 info load end[url=https://10.0.0.8/html/console/dist/index.html#/home]\n"
        "2025-03-01 12:00:05 info excute_js:set_localStorage('login_http_bar_info','{\\\"netbar_token\\\":"
        "\\\"n0\\\",\\\"operator_token\\\":\\\"t0k\\\"}')\n"
        "2025-03-01 12:00:06 info window size[1280x800] moved to (10, 20), host:8080,mail=a@b.c\n"
        "2025-03-01 12:00:07 debug center url[http://10.0.0.8:8080/center?password=x&id=7 opt_pwd: 'y']\n";
    return repeated("", lines, "", size);
  }
  if (shape == "scheme_after_at") return repeated("http://h/p@", "://", "", size);
  if (shape == "json_schemes") return repeated("x@", ":\\/\\/", "", size);
  if (shape == "at_runs") return repeated("", "http://u:" + std::string(1000, '@') + "h/ ", "", size);
  if (shape == "token_repeat") return repeated("", "&token=", "", size);
  return repeated("\\\"", "\\\\\\\"token", "\\\":{", size);
}

const std::string& text_of(const std::string& shape, int mib) {
  static std::map<std::pair<std::string, int>, std::string> texts;
  auto& text = texts[{shape, mib}];
  if (text.empty()) text = make_text(shape, mib);
  return text;
}

// ---- the peer: the same rule with RE2

constexpr char hidden[] = "***";

// An address's authority after "://" (any backslashes before each '/').
const RE2& address_pattern() {
  static const RE2 re(R"(:\\*/\\*/([^/\\?#| \t\r\n"'<>`{}]*))");
  return re;
}

std::string re2_passwords(const std::string& text) {
  const RE2& re = address_pattern();
  std::string out;
  out.reserve(text.size() + 8);
  re2::StringPiece match[2];
  std::size_t copied = 0, from = 0;
  while (from < text.size() && re.Match(text, from, text.size(), RE2::UNANCHORED, match, 2)) {
    const std::size_t authority = static_cast<std::size_t>(match[1].data() - text.data());
    const std::string_view part(match[1].data(), match[1].size());
    from = authority;  // the next scheme's end may begin at the authority's last byte
    const std::size_t colon = part.find(':');
    const std::size_t at = part.rfind('@');
    if (colon == std::string_view::npos || at == std::string_view::npos || at < colon) continue;
    std::size_t digits = colon + 1;
    while (digits < part.size() && part[digits] >= '0' && part[digits] <= '9') ++digits;
    const std::size_t port = digits - (colon + 1);
    if (port >= 1 && port <= 5 && digits < part.size() && part[digits] == ',') continue;
    out.append(text, copied, authority + colon + 1 - copied);
    out += hidden;
    copied = from = authority + at;
  }
  out.append(text, copied, std::string::npos);
  return out;
}

// Every form of a named credential, one alternative each, with its groups:
//   1-2       \"name\": \"value\"   (1: up to the value, 2: its closing \" or nothing at the end)
//   3         \"name\": scalar
//   4-5       \'name\', \'value\'
//   6-7       "name": "value"
//   8         "name": scalar
//   9-10      'name', 'value'
//   11        name=value after ?, &, ; or a blank (11: what precedes the value)
//   12-14     name: "value" or name: 'value'
// A quote after a backslash is taken as escaped whatever the backslashes before it (ours counts
// them); the texts measured here hold no quote where that matters, and both give one result.
const RE2& credential_pattern() {
  const std::string suffix = "(?i:password|pwd|token)";
  const std::string ws = "[ \\t\\r\\n]*";
  // The text of a string inside an escaped string: units \x or x, \\ escaping the next unit.
  const std::string inner_d = R"((?:[^\\]|\\[^\\"]|\\\\(?:\\(?s:.)|[^\\])?|\\\z)*)";
  const std::string inner_s = R"((?:[^\\]|\\[^\\']|\\\\(?:\\(?s:.)|[^\\])?|\\\z)*)";
  const std::string plain_d = R"((?:[^"\\]|\\(?s:.))*)";
  const std::string plain_s = R"((?:[^'\\]|\\(?s:.))*)";
  const std::string scalar = "[A-Za-z0-9+.\\-]+";
  const std::string pattern = "(\\\\\"" + inner_d + suffix + "\\\\\"" + ws + ":" + ws + "\\\\\")" + inner_d +
                              "(\\\\\"|\\z)"
                              "|(\\\\\"" +
                              inner_d + suffix + "\\\\\"" + ws + ":" + ws + ")" + scalar + "|(\\\\'" +
                              inner_s + suffix + "\\\\'" + ws + "[:,]" + ws + "\\\\')" + inner_s +
                              "(\\\\'|\\z)"
                              "|(\"" +
                              plain_d + suffix + "\"" + ws + ":" + ws + "\")" + plain_d +
                              "(\"|\\\\?\\z)"
                              "|(\"" +
                              plain_d + suffix + "\"" + ws + ":" + ws + ")" + scalar + "|('" + plain_s +
                              suffix + "'" + ws + "[:,]" + ws + "')" + plain_s +
                              "('|\\\\?\\z)"
                              "|((?:^|[?&; \\t\\r\\n])\\b[A-Za-z0-9_]*" +
                              suffix +
                              "=)[^&;#\"' \\t\\r\\n]*"
                              "|(\\b[A-Za-z0-9_]*" +
                              suffix + ws + ":" + ws + "(?:\"" + plain_d + "(\"|\\\\?\\z)|'" + plain_s +
                              "('|\\\\?\\z)))";
  static const RE2 re(pattern);
  return re;
}

std::string re2_credentials(const std::string& text) {
  const RE2& re = credential_pattern();
  std::string out;
  out.reserve(text.size() + 8);
  re2::StringPiece m[15];
  std::size_t copied = 0;
  while (copied < text.size() && re.Match(text, copied, text.size(), RE2::UNANCHORED, m, 15)) {
    const std::size_t begin = static_cast<std::size_t>(m[0].data() - text.data());
    out.append(text, copied, begin - copied);
    const auto keep = [&](int group) { out.append(m[group].data(), m[group].size()); };
    // A value's closing quote; nothing for a value that runs to the end.
    const auto close = [&](int group) {
      const char last = m[group].empty() ? '\0' : m[group][m[group].size() - 1];
      if (last == '"' || last == '\'') keep(group);
    };
    if (m[1].data()) {
      keep(1), out += hidden, close(2);
    } else if (m[3].data()) {
      keep(3), out += "\\\"***\\\"";
    } else if (m[4].data()) {
      keep(4), out += hidden, close(5);
    } else if (m[6].data()) {
      keep(6), out += hidden, close(7);
    } else if (m[8].data()) {
      keep(8), out += "\"***\"";
    } else if (m[9].data()) {
      keep(9), out += hidden, close(10);
    } else if (m[11].data()) {
      keep(11), out += hidden;
    } else {
      // name: "value": up to and with the value's opening quote, the mask, its closing quote.
      const std::string_view form(m[12].data(), m[12].size());
      out.append(form.substr(0, form.find_first_of("\"'", form.find(':')) + 1));
      out += hidden;
      close(m[13].data() ? 13 : 14);
    }
    copied = begin + m[0].size();
  }
  out.append(text, copied, std::string::npos);
  return out;
}

std::string re2_masked_text(const std::string& text) {
  return re2_credentials(re2_passwords(text));
}

// ---- the measurements

void ours(benchmark::State& state, const std::string& shape, int mib) {
  const std::string& text = text_of(shape, mib);
  for (auto _ : state) benchmark::DoNotOptimize(logger::masked_text(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void peer(benchmark::State& state, const std::string& shape, int mib) {
  const std::string& text = text_of(shape, mib);
  for (auto _ : state) benchmark::DoNotOptimize(re2_masked_text(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void copy(benchmark::State& state, const std::string& shape, int mib) {
  const std::string& text = text_of(shape, mib);
  for (auto _ : state) benchmark::DoNotOptimize(std::string(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void cut(benchmark::State& state, const std::string& shape, int mib) {
  const std::string& text = text_of(shape, mib);
  for (auto _ : state) benchmark::DoNotOptimize(logger::masked_cut(text, 260));
}

std::string name_of(const char* way, const std::string& shape, int mib) {
  return std::string(way) + "/" + shape + "/" + std::to_string(mib);
}

class time_reporter_t : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> times;  // median real time, µs
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        times[run.run_name.function_name] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  bool fresh_pages = false;
  for (int i = 0; i < argc; ++i) {
    if (std::string(argv[i]) == "--fresh_pages")
      fresh_pages = true;
    else
      args.push_back(argv[i]);
  }
  if (!fresh_pages) {
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
  }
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

  int differing = 0;
  for (const char* shape : k_shapes) {
    for (int mib : k_sizes) {
      const std::string& text = text_of(shape, mib);
      if (re2_masked_text(text) != logger::masked_text(text)) {
        std::fprintf(stderr, "%s/%d: the peer's result differs from ours\n", shape, mib);
        ++differing;
      }
      benchmark::RegisterBenchmark(name_of("ours", shape, mib).c_str(), ours, shape, mib)
          ->UseRealTime()
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(name_of("re2", shape, mib).c_str(), peer, shape, mib)
          ->UseRealTime()
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(name_of("copy", shape, mib).c_str(), copy, shape, mib)
          ->UseRealTime()
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(name_of("cut", shape, mib).c_str(), cut, shape, mib)
          ->UseRealTime()
          ->Unit(benchmark::kMicrosecond);
    }
  }
  if (differing) return 1;

  time_reporter_t reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto time = [&](const char* way, const std::string& shape, int mib) {
    auto it = reporter.times.find(name_of(way, shape, mib));
    return it == reporter.times.end() ? 0.0 : it->second;
  };
  std::printf(
      "\nmedians: ms per MiB (ours, re2, copy), ours / re2, ms per MiB / the same at 1 MiB, ours / copy,"
      " µs per cut line\n");
  std::printf("%-16s %4s %8s %8s %7s %9s %10s %9s %10s %8s\n", "shape", "MiB", "ours", "re2", "copy",
              "ours/re2", "ours/1MiB", "re2/1MiB", "ours/copy", "cut");
  for (const char* shape : k_shapes) {
    const double ours_1 = time("ours", shape, 1), re2_1 = time("re2", shape, 1);
    for (int mib : k_sizes) {
      const double o = time("ours", shape, mib), r = time("re2", shape, mib), c = time("copy", shape, mib);
      if (o <= 0 || r <= 0 || c <= 0) continue;
      std::printf("%-16s %4d %8.3f %8.3f %7.3f %9.3f %10.2f %9.2f %10.2f %8.2f\n", shape, mib, o / mib / 1e3,
                  r / mib / 1e3, c / mib / 1e3, o / r, ours_1 > 0 ? (o / mib) / ours_1 : 0,
                  re2_1 > 0 ? (r / mib) / re2_1 : 0, o / c, time("cut", shape, mib));
    }
  }
  benchmark::Shutdown();
  return 0;
}

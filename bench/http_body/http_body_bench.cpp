// What one large response body costs in memory: the peak resident memory of a request for a
// body of 256 MiB (by default) through http::client_t, beside two peers that use libcurl
// bare (one easy handle, curl_easy_perform):
//
//   client:   http::client_t::request, the body returned as its vector;
//   string:   the common way: a write callback appending to a std::string that is reserved from
//             the Content-Length when the response has one, and grows as strings grow otherwise;
//   in-place: the floor: a write callback filling a private mapping, reserved from the length
//             or enlarged in place (mremap) without one, the body left where it arrived.
//
// for each framing of the body: with a Content-Length, chunked, and ended by the connection's
// close (neither), served by the stand-in web server of testbed/web (http_cases.py) on a
// loopback port the system picks.
//
// Each request runs in a fresh process (this program again, with --child): it first makes a
// small request the same way (so that libcurl and everything it loads are in), reads its resident
// memory, resets its peak (/proc/self/clear_refs), makes the large request, checks the body's
// size and CRC-32, and reports its peak (VmHWM). The request's cost is that peak less the
// memory before. Rounds run every framing with the three ways in an order that rotates from
// round to round; the medians, the ratios client / peer and the ratio to the body size are
// printed.
//
//   http_body_bench [rounds, default 5] [body MiB, default 256]
#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/common/process_tree.h"
#include "framework/http/client.h"

namespace {

const char* const k_framings[] = {"length", "chunked", "close"};
const char* const k_ways[] = {"client", "string", "in-place"};

// ---- the child: one request, its peak memory ----

long status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  return -1;
}

uint32_t crc_of(const char* data, size_t size) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (size > 0) {
    const uInt n = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data), n);
    data += n;
    size -= n;
  }
  return static_cast<uint32_t>(crc);
}

struct string_sink_t {
  CURL* easy = nullptr;
  std::string body;
  bool sized = false;
};

size_t to_string(char* data, size_t size, size_t count, void* user) {
  auto& sink = *static_cast<string_sink_t*>(user);
  if (!sink.sized) {
    sink.sized = true;
    curl_off_t length = -1;
    if (curl_easy_getinfo(sink.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0)
      sink.body.reserve(static_cast<size_t>(length));
  }
  sink.body.append(data, size * count);
  return size * count;
}

struct mapping_sink_t {
  CURL* easy = nullptr;
  char* base = nullptr;
  size_t size = 0;
  size_t capacity = 0;
  ~mapping_sink_t() {
    if (base) munmap(base, capacity);
  }
};

size_t to_mapping(char* data, size_t size, size_t count, void* user) {
  auto& sink = *static_cast<mapping_sink_t*>(user);
  const size_t n = size * count;
  if (sink.size + n > sink.capacity) {
    size_t capacity = sink.capacity ? sink.capacity : size_t(64) << 10;
    if (!sink.base) {
      curl_off_t length = -1;
      if (curl_easy_getinfo(sink.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0)
        capacity = std::max(capacity, static_cast<size_t>(length));
    }
    while (capacity < sink.size + n) capacity *= 2;
    void* grown = sink.base
                      ? mremap(sink.base, sink.capacity, capacity, MREMAP_MAYMOVE)
                      : mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (grown == MAP_FAILED) return 0;
    sink.base = static_cast<char*>(grown);
    sink.capacity = capacity;
  }
  std::memcpy(sink.base + sink.size, data, n);
  sink.size += n;
  return n;
}

template <typename Sink>
bool perform(const std::string& url, Sink& sink, curl_write_callback write) {
  CURL* easy = curl_easy_init();
  sink.easy = easy;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, write);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
  long status = 0;
  const bool ok = curl_easy_perform(easy) == CURLE_OK &&
                  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
  curl_easy_cleanup(easy);
  return ok;
}

// One request the given way: prints "<size> <crc> <peak kB> <before kB>".
int child(const std::string& way, const std::string& base, const std::string& path) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  size_t size = 0;
  uint32_t crc = 0;
  const auto request = [&](const std::string& url) {
    if (way == "client") {
      http::client_t client(std::wstring(url.begin(), url.end()), 0);
      const std::vector<char> body = client.request({}, "");
      size = body.size();
      crc = crc_of(body.data(), body.size());
      return true;
    }
    if (way == "string") {
      string_sink_t sink;
      if (!perform(url, sink, to_string)) return false;
      size = sink.body.size();
      crc = crc_of(sink.body.data(), sink.body.size());
      return true;
    }
    mapping_sink_t sink;
    if (!perform(url, sink, to_mapping)) return false;
    size = sink.size;
    crc = crc_of(sink.base, sink.size);
    return true;
  };
  try {
    if (!request(base + "/ok")) return 2;
    const long before = status_kb("VmRSS");
    // Writing "5" resets the peak of the resident memory to what is resident now.
    std::ofstream("/proc/self/clear_refs") << "5";
    if (!request(base + path)) return 3;
    std::printf("%zu %u %ld %ld\n", size, crc, status_kb("VmHWM"), before);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", way.c_str(), e.what());
    return 4;
  }
  return 0;
}

// ---- the parent ----

struct started_t {
  pid_t pid = -1;
  int out = -1;
};

// Starts a program with its standard output on a pipe; it is killed when this process ends.
started_t start(const std::vector<std::string>& args) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  started_t started;
  started.pid = fork();
  if (started.pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    dup2(fds[1], 1);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  started.out = fds[0];
  return started;
}

void finish(started_t& started) {
  if (started.pid > 0) {
    kill(started.pid, SIGKILL);
    waitpid(started.pid, nullptr, 0);
  }
  if (started.out >= 0) close(started.out);
  started = {};
}

// The CRC-32 of the stand-in's "/pattern/N" body (8-byte little-endian words counting up).
uint32_t pattern_crc(size_t size) {
  uLong crc = crc32(0L, Z_NULL, 0);
  std::vector<unsigned char> piece;
  for (size_t at = 0; at < size;) {
    const size_t n = std::min<size_t>(size - at, size_t(1) << 20);
    piece.resize(n);
    for (size_t i = 0; i < n; ++i)
      piece[i] = static_cast<unsigned char>(((at + i) / 8) >> (8 * ((at + i) % 8)));
    crc = crc32(crc, piece.data(), static_cast<uInt>(n));
    at += n;
  }
  return static_cast<uint32_t>(crc);
}

struct sample_t {
  bool ok = false;
  double peak_mib = 0;  // the request's own: peak less what was resident before it
  double total_mib = 0;
};

sample_t measure(const std::string& self, const std::string& way, const std::string& base,
                 const std::string& path, size_t size, uint32_t crc) {
  started_t run = start({self, "--child", way, base, path});
  const std::string line = tovik::bench::read_line(run.out, 600000);
  int status = 0;
  waitpid(run.pid, &status, 0);
  run.pid = -1;
  finish(run);
  size_t got_size = 0;
  unsigned got_crc = 0;
  long peak_kb = 0, before_kb = 0;
  sample_t sample;
  if (std::sscanf(line.c_str(), "%zu %u %ld %ld", &got_size, &got_crc, &peak_kb, &before_kb) != 4 ||
      !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s %s: no result (status %d)\n", way.c_str(), path.c_str(), status);
    return sample;
  }
  if (got_size != size || got_crc != crc) {
    std::fprintf(stderr, "%s %s: wrong body (%zu bytes, crc %08x)\n", way.c_str(), path.c_str(), got_size,
                 got_crc);
    return sample;
  }
  sample.ok = true;
  sample.peak_mib = (peak_kb - before_kb) / 1024.0;
  sample.total_mib = peak_kb / 1024.0;
  return sample;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--child") return child(argv[2], argv[3], argv[4]);

  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const size_t mib = argc > 2 ? static_cast<size_t>(std::max(1, std::atoi(argv[2]))) : 256;
  const size_t size = mib << 20;
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 1;

  started_t server =
      start({TOVIK_PYTHON, std::string(TOVIK_TESTBED_WEB_DIR) + "/http_cases.py", "--port", "0"});
  const std::string listening = tovik::bench::read_line(server.out, 20000);
  if (listening.rfind("listening ", 0) != 0) {
    std::fprintf(stderr, "the stand-in web server did not start\n");
    finish(server);
    return 1;
  }
  const std::string base = "http://127.0.0.1:" + listening.substr(10);
  const uint32_t crc = pattern_crc(size);
  std::printf("body %zu MiB, %d rounds; peak resident memory of the request (MiB, median)\n", mib, rounds);

  // samples[framing][way]
  std::map<std::string, std::map<std::string, std::vector<double>>> peaks, totals;
  int failures = 0;
  for (int round = 0; round < rounds; ++round) {
    for (const char* framing : k_framings) {
      const std::string path = "/pattern/" + std::to_string(size) + "?framing=" + framing;
      for (int i = 0; i < 3; ++i) {
        const std::string way = k_ways[(i + round) % 3];
        const sample_t sample = measure(self, way, base, path, size, crc);
        if (!sample.ok) {
          ++failures;
          continue;
        }
        peaks[framing][way].push_back(sample.peak_mib);
        totals[framing][way].push_back(sample.total_mib);
      }
    }
  }
  finish(server);

  using tovik::bench::median;
  std::printf("%-8s %9s %9s %9s  %14s %16s %14s\n", "framing", "client", "string", "in-place",
              "client/string", "client/in-place", "client/body");
  for (const char* framing : k_framings) {
    const double client = median(peaks[framing]["client"]);
    const double string = median(peaks[framing]["string"]);
    const double in_place = median(peaks[framing]["in-place"]);
    std::printf("%-8s %9.1f %9.1f %9.1f  %14.3f %16.3f %14.3f\n", framing, client, string, in_place,
                string > 0 ? client / string : 0, in_place > 0 ? client / in_place : 0,
                client / static_cast<double>(mib));
  }
  std::printf("whole process peak (MiB, median): ");
  for (const char* framing : k_framings)
    std::printf("%s client %.1f string %.1f in-place %.1f; ", framing, median(totals[framing]["client"]),
                median(totals[framing]["string"]), median(totals[framing]["in-place"]));
  std::printf("\n");
  if (failures) std::printf("%d requests failed\n", failures);
  return failures ? 1 : 0;
}

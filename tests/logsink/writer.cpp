// Test helper: appends <count> lines "<tag> <n> <padding>" through a logger with the per-day
// file sink "<name>", as one program instance would.
#include <cstdlib>
#include <string>

#include "logsink/per_day_file.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string name = argv[1];
  const long count = std::strtol(argv[2], nullptr, 10);
  const std::string tag = argv[3];
  logger::logger log(false);
  task::scheduler_t scheduler([](logger::level_t, const std::string&) {});
  logger::sink::per_day_file_t file_sink(&log, &scheduler);
  if (!file_sink.start(name)) return 1;
  const std::string padding(180, tag[0]);
  for (long i = 0; i < count; ++i) log.write(logger::info, tag + " " + std::to_string(i) + " " + padding);
  return 0;
}

/*
 * Finds the running executable through /proc/self/exe and keeps its path up to the last slash.
 */
#include "ui/program_dir.h"

#include <unistd.h>

#include <climits>

std::string UIProgramDir() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  std::string path(buf, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/') + 1);
}

/*
 * Finds the running executable through /proc/self/exe and maps profile file names into its folder.
 * The folder keeps its trailing slash, so a relative name can be appended directly.
 */
#include <limits.h>
#include <unistd.h>

#include <string>

#include "framework/util/util.h"

namespace {

constexpr char deleted_suffix[] = " (deleted)";

// The kernel marks the link of a program whose file was replaced or removed with a suffix.
std::string strip_deleted(std::string path) {
  const size_t n = sizeof(deleted_suffix) - 1;
  // The mark is removed only when nothing exists under the full name, so a program whose file name
  // really ends in " (deleted)" keeps it.
  if (path.size() > n && path.compare(path.size() - n, n, deleted_suffix) == 0 &&
      ::access(path.c_str(), F_OK) != 0) {
    path.resize(path.size() - n);
  }
  return path;
}

}  // namespace

std::string get_module_path() {
  std::string buf(PATH_MAX, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  // readlink does not report a cut result, so one that fills the buffer is refused.
  if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return {};
  buf.resize(static_cast<size_t>(n));
  return strip_deleted(buf);
}

std::string get_module_dir() {
  std::string path = get_module_path();
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash + 1);
}

std::string program_file_path(const std::string& file) {
  std::string rel = file;
  for (char& c : rel) {
    if (c == '\\') c = '/';
  }
  if (rel.size() >= 2 && rel[1] == ':' &&
      ((rel[0] >= 'A' && rel[0] <= 'Z') || (rel[0] >= 'a' && rel[0] <= 'z'))) {
    rel.erase(0, 2);  // drive name
  } else if (rel.size() >= 2 && rel[0] == '/' && rel[1] == '/') {
    size_t end = rel.find('/', 2);  // network name: two slashes and the host
    rel.erase(0, end == std::string::npos ? rel.size() : end);
  }
  // "C:\data\a.ini" has become "/data/a.ini" by now and ends as "data/a.ini".
  size_t first = rel.find_first_not_of('/');
  rel.erase(0, first == std::string::npos ? rel.size() : first);
  return get_module_dir() + rel;
}

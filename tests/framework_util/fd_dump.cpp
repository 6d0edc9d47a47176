// Test helper: writes the numbers of the descriptors it was started with, one a line, into the
// file that its first argument names.
#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::vector<int> fds;
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return 3;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const int fd = std::atoi(e->d_name);
    if (fd != ::dirfd(d)) fds.push_back(fd);
  }
  ::closedir(d);
  std::ofstream out(argv[1], std::ios::trunc);
  for (int fd : fds) out << fd << '\n';
  return out ? 0 : 1;
}

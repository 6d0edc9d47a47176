#include "framework/util/held_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace {

// Names separated by '/', none empty, "." or "..".
bool valid_relative(const std::string& path) {
  if (path.empty()) return false;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t end = path.find('/', pos);
    const std::string part = path.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string::npos) return true;
    pos = end + 1;
  }
}

// Set once the kernel has answered that it has no openat2.
std::atomic<bool> g_no_openat2{false};

// A folder opened with O_DIRECTORY and O_NOFOLLOW that is a link fails as "not a folder":
// errno says that it is a link instead.
void name_link_error(int dir, const std::string& name) {
  const int saved = errno;
  struct stat st {};
  const bool link =
      saved == ENOTDIR && ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
  errno = link ? ELOOP : saved;
}

bool same_file(int a, int b) {
  struct stat sa {
  }, sb{};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

void unique_fd_t::reset(int fd) {
  if (m_fd >= 0) {
    const int saved = errno;  // what failed before the close is what the caller reports
    ::close(m_fd);
    errno = saved;
  }
  m_fd = fd;
}

int open_beneath(int dir, const std::string& path, int flags, mode_t mode) {
  if (!valid_relative(path)) {
    errno = EINVAL;
    return -1;
  }
#ifdef SYS_openat2
  if (!g_no_openat2.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC | O_NOFOLLOW);
    // openat2 refuses a mode without a file to create.
    how.mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, dir, path.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno == ENOTDIR && (flags & O_DIRECTORY)) {
      const std::size_t slash = path.rfind('/');
      if (slash == std::string::npos) {
        name_link_error(dir, path);
      } else {
        unique_fd_t parent(open_beneath(dir, path.substr(0, slash), O_RDONLY | O_DIRECTORY));
        if (parent) {
          errno = ENOTDIR;
          name_link_error(parent.get(), path.substr(slash + 1));
        }
      }
      return -1;
    }
    // A kernel without openat2, or a sandbox that does not let it through.
    if (errno != ENOSYS && errno != EPERM) return -1;
    if (errno == ENOSYS) g_no_openat2.store(true, std::memory_order_relaxed);
  }
#endif
  return open_beneath_by_parts(dir, path, flags, mode);
}

int open_beneath_by_parts(int dir, const std::string& path, int flags, mode_t mode) {
  if (!valid_relative(path)) {
    errno = EINVAL;
    return -1;
  }
  unique_fd_t held;
  int current = dir;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t end = path.find('/', pos);
    const std::string part = path.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (end == std::string::npos) {
      const int fd = ::openat(current, part.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
      if (fd < 0 && (flags & O_DIRECTORY)) name_link_error(current, part);
      return fd;
    }
    const int next = ::openat(current, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      name_link_error(current, part);
      return -1;
    }
    held.reset(next);
    current = next;
    pos = end + 1;
  }
}

int open_folder_beneath(int dir, const std::string& path, bool create, mode_t mode) {
  if (path.empty()) return ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (!create) return open_beneath(dir, path, O_RDONLY | O_DIRECTORY);
  if (!valid_relative(path)) {
    errno = EINVAL;
    return -1;
  }
  unique_fd_t current(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
  if (!current) return -1;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t end = path.find('/', pos);
    const std::string part = path.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (::mkdirat(current.get(), part.c_str(), mode) != 0 && errno != EEXIST) return -1;
    unique_fd_t next(open_beneath(current.get(), part, O_RDONLY | O_DIRECTORY));
    if (!next) return -1;
    current = std::move(next);
    if (end == std::string::npos) return current.release();
    pos = end + 1;
  }
}

bool folder_in_place(int dir, const std::string& path, int held) {
  unique_fd_t now(open_folder_beneath(dir, path, false));
  return now && same_file(now.get(), held);
}

bool remove_all_beneath(int dir) {
  std::vector<std::string> names;
  const int listing = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  DIR* d = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (!d) {
    if (listing >= 0) ::close(listing);
    return false;
  }
  // The copy shares its position with `dir`: a folder listed before (by an earlier call, say)
  // would list as empty and nothing would go.
  ::rewinddir(d);
  while (const dirent* e = ::readdir(d)) {
    const std::string entry = e->d_name;
    if (entry != "." && entry != "..") names.push_back(entry);
  }
  ::closedir(d);
  bool ok = true;
  for (const std::string& entry : names) ok = remove_beneath(dir, entry) && ok;
  return ok;
}

bool remove_beneath(int dir, const std::string& name) {
  if (name.find('/') != std::string::npos || !valid_relative(name)) {
    errno = EINVAL;
    return false;
  }
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(dir, name.c_str(), 0) == 0 || errno == ENOENT;
  // Opened without following: a folder swapped for a link meanwhile is not entered.
  unique_fd_t folder(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) return false;
  const bool emptied = remove_all_beneath(folder.get());
  return ::unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0 && emptied;
}

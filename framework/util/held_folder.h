// Work inside a folder held open as a descriptor: every name is resolved beneath the held
// folder and no link is followed on the way or at the end, so a folder swapped for a link
// while the work goes on cannot carry it anywhere else. None of these functions throws;
// failures come back as -1 (or false) with errno set.
#pragma once

#include <sys/types.h>

#include <string>

// A descriptor that is closed when it goes.
class unique_fd_t {
 public:
  unique_fd_t() = default;
  explicit unique_fd_t(int fd) : m_fd(fd) {}
  ~unique_fd_t() { reset(); }
  unique_fd_t(unique_fd_t&& other) noexcept : m_fd(other.release()) {}
  unique_fd_t& operator=(unique_fd_t&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  unique_fd_t(const unique_fd_t&) = delete;
  unique_fd_t& operator=(const unique_fd_t&) = delete;

  int get() const { return m_fd; }
  explicit operator bool() const { return m_fd >= 0; }
  int release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int m_fd = -1;
};

// Opens `path` beneath the folder `dir`: a relative path of names separated by '/', none of
// them empty, "." or ".." (else EINVAL). A link anywhere on the way or at the end fails with
// ELOOP (or EXDEV), a name on the way that is no folder with ENOTDIR. flags and mode are those
// of openat; the descriptor is always close-on-exec. Uses openat2 with RESOLVE_BENEATH and
// RESOLVE_NO_SYMLINKS where the kernel has it, else open_beneath_by_parts.
int open_beneath(int dir, const std::string& path, int flags, mode_t mode = 0);
// The same, resolving the path one name at a time with O_NOFOLLOW (folders on the way with
// O_DIRECTORY as well).
int open_beneath_by_parts(int dir, const std::string& path, int flags, mode_t mode = 0);

// The folder `path` beneath `dir` (an empty path: `dir` itself, as a new descriptor), opened
// as open_beneath does. With `create`, every missing folder on the way is made with `mode`.
int open_folder_beneath(int dir, const std::string& path, bool create, mode_t mode = 0755);

// Whether the folder `path` beneath `dir` (resolved as open_beneath does) is still the folder
// `held` (the same device and inode): false once it has been swapped, moved or removed.
bool folder_in_place(int dir, const std::string& path, int held);

// Removes everything in the folder `dir` as remove_beneath does; the folder itself stays.
bool remove_all_beneath(int dir);

// Removes the entry `name` of the folder `dir`: a file, a link (itself) or a folder with
// everything in it, never following a link. True when the entry is gone (also when it was
// never there).
bool remove_beneath(int dir, const std::string& name);

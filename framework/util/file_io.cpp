/*
 * Reads a whole regular file under a size limit and writes a buffer out completely, with both
 * loops repeating calls that a signal interrupted.
 */
#include "framework/util/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

bool read_whole_file(const std::string& path, std::string& out, bool* missing, size_t max_bytes) {
  if (missing) *missing = false;
  // Without O_NONBLOCK the open of a FIFO would wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (missing) *missing = errno == ENOENT;
    return false;
  }
  struct stat st {};
  // Checked on the open descriptor, so the file judged is the one read, and before the reserve, so
  // an oversized file costs no memory.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > max_bytes) {
    ::close(fd);
    return false;
  }
  out.clear();
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    // out holds at most max_bytes here, so the subtraction below cannot wrap: with 100 of 100
    // bytes held, one more byte fails and the end of file passes.
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // A file that grows past the limit while it is read is refused too.
    if (n < 0 || static_cast<size_t>(n) > max_bytes - out.size()) {
      ::close(fd);
      out.clear();
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

bool write_all(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool write_all(int fd, const std::string& data) {
  return write_all(fd, data.data(), data.size());
}

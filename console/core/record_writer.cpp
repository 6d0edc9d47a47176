/*
 * Collects length-prefixed records in memory and replaces the target file with them in one step.
 * The write methods only append to m_content, so the disk is untouched until commit. There the
 * first failing step is remembered, the steps that depend on it are skipped, and the temporary
 * file is removed before the exception is thrown.
 */
#include "console/core/record_writer.h"

#include <fcntl.h>
#include <google/protobuf/message.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "framework/util/file_io.h"

namespace tovik {
namespace {

std::runtime_error failure(const char* step) {
  return std::runtime_error(std::string(step) + " failed: " + std::strerror(errno));
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

record_writer_t::record_writer_t(std::string path) : m_path(std::move(path)) {}

void record_writer_t::write_message(const google::protobuf::Message& message) {
  std::string bytes;
  if (!message.SerializePartialToString(&bytes)) throw std::runtime_error("message cannot be serialised");
  write_string(bytes);
}

void record_writer_t::write_string(const std::string& bytes) {
  if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) throw std::runtime_error("record too long");
  const auto n = static_cast<std::uint32_t>(bytes.size());
  // Shifting fixes the byte order whatever the machine: 300 bytes give the prefix 2c 01 00 00.
  const char prefix[4] = {static_cast<char>(n & 0xff), static_cast<char>((n >> 8) & 0xff),
                          static_cast<char>((n >> 16) & 0xff), static_cast<char>((n >> 24) & 0xff)};
  m_content.append(prefix, sizeof prefix);
  m_content += bytes;
}

void record_writer_t::commit() {
  // The temporary file lies beside the target because rename cannot cross file systems.
  std::string temp = m_path + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) throw failure("create");
  const char* step = nullptr;
  int reason = 0;
  auto check = [&](bool ok, const char* name) {
    if (!ok && step == nullptr) {
      step = name;
      // errno is saved at once, since the later close and unlink may overwrite it.
      reason = errno;
    }
  };
  check(::fchmod(fd, 0600) == 0, "chmod");
  if (step == nullptr) check(write_all(fd, m_content), "write");
  if (step == nullptr) check(::fsync(fd) == 0, "sync");
  check(::close(fd) == 0, "close");
  if (step == nullptr) check(::rename(temp.c_str(), m_path.c_str()) == 0, "rename");
  if (step != nullptr) {
    ::unlink(temp.c_str());
    errno = reason;
    throw failure(step);
  }
  // Syncing the folder makes the rename itself durable; a failure is ignored because the new file
  // is already in place.
  const int dir = ::open(folder_of(m_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace tovik

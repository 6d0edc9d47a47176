#include "framework/util/shared_object.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/util/held_folder.h"

// The linker's name for the ELF header of the object this code is linked into (the program, or
// a module of it): mapped with its first segment, and made for the machine the program runs on.
extern "C" const ElfW(Ehdr) __ehdr_start __attribute__((visibility("hidden")));

namespace {

// Exactly size bytes at offset, or false.
bool read_at(int fd, uint64_t offset, void* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n =
        ::pread(fd, static_cast<char*>(out) + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = 0;  // the file ended early
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string class_name(unsigned char value) {
  if (value == ELFCLASS32) return "32-bit";
  if (value == ELFCLASS64) return "64-bit";
  return "of ELF class " + std::to_string(value);
}

std::string byte_order_name(unsigned char value) {
  if (value == ELFDATA2LSB) return "little-endian";
  if (value == ELFDATA2MSB) return "big-endian";
  return "of ELF data encoding " + std::to_string(value);
}

// Whether the bytes [offset, offset + size) lie inside a file of file_size bytes (a sum that
// would wrap around does not).
bool inside(uint64_t offset, uint64_t size, uint64_t file_size) {
  return offset <= file_size && size <= file_size - offset;
}

std::string past_the_end(const std::string& what, uint64_t offset, uint64_t size, uint64_t file_size) {
  return what + " (offset " + std::to_string(offset) + ", " + std::to_string(size) +
         " bytes) reaches past the end of the file (" + std::to_string(file_size) +
         " bytes): the file is cut short or damaged";
}

// Why read_at failed.
std::string unreadable() {
  if (errno == 0) return "got shorter while it was checked";
  return std::string("cannot be read: ") + std::strerror(errno);
}

std::string cut_short(uint64_t file_size) {
  return "is cut short: its " + std::to_string(file_size) + " bytes do not hold the ELF header";
}

}  // namespace

std::string shared_object_fault(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::string("cannot be examined: ") + std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size == 0) return "is empty";

  const ElfW(Ehdr)& own = __ehdr_start;
  unsigned char ident[EI_NIDENT] = {};
  const size_t head = size < EI_NIDENT ? static_cast<size_t>(size) : EI_NIDENT;
  if (!read_at(fd, 0, ident, head)) return unreadable();
  if (head < SELFMAG || std::memcmp(ident, ELFMAG, SELFMAG) != 0) return "is not an ELF file";
  if (head < EI_NIDENT) return cut_short(size);
  if (ident[EI_CLASS] != own.e_ident[EI_CLASS])
    return "is a " + class_name(ident[EI_CLASS]) + " ELF file; this program is " +
           class_name(own.e_ident[EI_CLASS]);
  if (ident[EI_DATA] != own.e_ident[EI_DATA])
    return "is " + byte_order_name(ident[EI_DATA]) + "; this program is " +
           byte_order_name(own.e_ident[EI_DATA]);
  if (ident[EI_VERSION] != EV_CURRENT)
    return "has ELF version " + std::to_string(ident[EI_VERSION]) + "; this program knows version " +
           std::to_string(EV_CURRENT);

  // Class and byte order are the program's own: the file's structures read as ours.
  ElfW(Ehdr) header{};
  if (size < sizeof header) return cut_short(size);
  if (!read_at(fd, 0, &header, sizeof header)) return unreadable();
  if (header.e_type != ET_DYN)
    return "is not a shared object (ELF type " + std::to_string(header.e_type) + ")";
  if (header.e_machine != own.e_machine)
    return "is for another machine (e_machine " + std::to_string(header.e_machine) + "; this program's is " +
           std::to_string(own.e_machine) + ")";
  if (header.e_version != EV_CURRENT)
    return "has ELF version " + std::to_string(header.e_version) + "; this program knows version " +
           std::to_string(EV_CURRENT);
  if (header.e_phentsize != sizeof(ElfW(Phdr)))
    return "has program headers of " + std::to_string(header.e_phentsize) + " bytes, not " +
           std::to_string(sizeof(ElfW(Phdr)));

  const uint64_t table = uint64_t{header.e_phnum} * sizeof(ElfW(Phdr));
  if (!inside(header.e_phoff, table, size))
    return past_the_end("the program header table", header.e_phoff, table, size);
  std::vector<ElfW(Phdr)> segments(header.e_phnum);
  if (!read_at(fd, header.e_phoff, segments.data(), static_cast<size_t>(table))) return unreadable();
  for (size_t i = 0; i < segments.size(); ++i) {
    const ElfW(Phdr)& segment = segments[i];
    const char* kind = segment.p_type == PT_LOAD      ? "loadable segment"
                       : segment.p_type == PT_DYNAMIC ? "dynamic segment"
                                                      : nullptr;
    if (kind && !inside(segment.p_offset, segment.p_filesz, size))
      return past_the_end(std::string("the ") + kind + " of program header " + std::to_string(i),
                          segment.p_offset, segment.p_filesz, size);
  }
  return {};
}

void* load_shared_object(const std::string& path, int flags, std::string& error) {
  // Without O_NONBLOCK the open of a FIFO in the file's place would wait for a writer.
  unique_fd_t fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) {
    error = path + ": cannot be opened: " + std::strerror(errno);
    return nullptr;
  }
  const std::string fault = shared_object_fault(fd.get());
  if (!fault.empty()) {
    error = path + ": " + fault;
    return nullptr;
  }
  const std::string held = "/proc/self/fd/" + std::to_string(fd.get());
  void* handle = ::dlopen(held.c_str(), flags | RTLD_NODELETE);
  if (!handle) {
    // The loader's reason names the file as "<held>: ..."; the reader knows it by its path.
    const char* said = ::dlerror();
    const std::string reason = said ? said : "cannot be loaded";
    const std::string named = held + ": ";
    error =
        path + ": " + (reason.compare(0, named.size(), named) == 0 ? reason.substr(named.size()) : reason);
    return nullptr;
  }
  fd.release();
  return handle;
}

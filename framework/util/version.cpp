#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/text/text.h"
#include "framework/util/util.h"

namespace {

constexpr char note_section[] = ".note.tovik.version";
constexpr char note_owner[] = "Tovik";
constexpr uint32_t note_type = 1;
constexpr char no_version[] = "0.0.0.0";

class file_t {
 public:
  explicit file_t(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~file_t() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The destructor closes the descriptor, so a copy would close it a second time.
  file_t(const file_t&) = delete;
  file_t& operator=(const file_t&) = delete;
  bool ok() const { return fd_ >= 0; }
  // Exactly size bytes at offset, or false.
  bool read_at(uint64_t offset, size_t size, void* out) const {
    size_t done = 0;
    while (done < size) {
      ssize_t n =
          ::pread(fd_, static_cast<char*>(out) + done, size - done, static_cast<off_t>(offset + done));
      // A read broken off by a signal is tried again; zero bytes means the file ended too early,
      // which counts as failure.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
};

// Starts at the highest byte, so the bytes 34 12 give 0x1234 whatever the machine's own byte
// order.
uint64_t get_le(const unsigned char* p, size_t bytes) {
  uint64_t v = 0;
  for (size_t i = bytes; i-- > 0;) v = (v << 8) | p[i];
  return v;
}

// Where one section lies in the file.
struct section_t {
  uint64_t offset = 0;
  uint64_t size = 0;
};

// The stamp section of a little-endian ELF file (32 or 64 bit).
bool find_stamp_section(const file_t& f, section_t& out) {
  unsigned char eh[64];
  if (!f.read_at(0, 16, eh) ||
      std::memcmp(eh,
                  "\x7f"
                  "ELF",
                  4) != 0 ||
      eh[5] != 1)
    return false;
  const bool is64 = eh[4] == 2;
  if (!is64 && eh[4] != 1) return false;
  // The first 16 bytes tell the class, and only then is the header's length known: 64 bytes, or 52
  // for 32 bit.
  if (!f.read_at(0, is64 ? 64 : 52, eh)) return false;
  const uint64_t shoff = is64 ? get_le(eh + 40, 8) : get_le(eh + 32, 4);
  const size_t shentsize = get_le(eh + (is64 ? 58 : 46), 2);
  const size_t shnum = get_le(eh + (is64 ? 60 : 48), 2);
  const size_t shstrndx = get_le(eh + (is64 ? 62 : 50), 2);
  if (shoff == 0 || shnum == 0 || shstrndx >= shnum || shentsize < (is64 ? 64u : 40u)) return false;

  auto header = [&](size_t index, uint32_t& name, section_t& s) {
    unsigned char sh[64];
    if (!f.read_at(shoff + static_cast<uint64_t>(index) * shentsize, is64 ? 64 : 40, sh)) return false;
    name = static_cast<uint32_t>(get_le(sh, 4));
    s.offset = is64 ? get_le(sh + 24, 8) : get_le(sh + 16, 4);
    s.size = is64 ? get_le(sh + 32, 8) : get_le(sh + 20, 4);
    return true;
  };
  uint32_t unused = 0;
  section_t names;
  if (!header(shstrndx, unused, names)) return false;
  for (size_t i = 0; i < shnum; ++i) {
    uint32_t name = 0;
    section_t s;
    if (!header(i, name, s)) return false;
    char text[sizeof(note_section)] = {};
    // The first test keeps the unsigned subtraction from wrapping. A name too close to the table's
    // end cannot match, so only this section is skipped.
    if (name >= names.size || names.size - name < sizeof(note_section)) continue;
    if (!f.read_at(names.offset + name, sizeof(note_section), text)) continue;
    // The compared length includes the closing NUL, so a longer name with the same beginning does
    // not match.
    if (std::memcmp(text, note_section, sizeof(note_section)) == 0) {
      out = s;
      return true;
    }
  }
  return false;
}

// The text of our note among the notes of a section.
bool read_stamp(const std::string& path, std::string& text) {
  file_t f(path);
  section_t s;
  if (!f.ok() || !find_stamp_section(f, s) || s.size > 4096) return false;
  std::vector<unsigned char> data(static_cast<size_t>(s.size));
  if (!f.read_at(s.offset, data.size(), data.data())) return false;
  size_t pos = 0;
  while (data.size() - pos >= 12) {
    const uint64_t name_size = get_le(&data[pos], 4);
    const uint64_t desc_size = get_le(&data[pos + 4], 4);
    const uint64_t type = get_le(&data[pos + 8], 4);
    // Both parts are padded to four bytes: a name of 6 bytes takes up 8. The 32-bit sizes are held
    // in 64 bits, so adding 3 cannot overflow.
    const uint64_t name_padded = (name_size + 3) & ~uint64_t{3};
    const uint64_t desc_padded = (desc_size + 3) & ~uint64_t{3};
    pos += 12;
    if (name_padded > data.size() - pos || desc_padded > data.size() - pos - name_padded) return false;
    const char* name = reinterpret_cast<const char*>(&data[pos]);
    const char* desc = reinterpret_cast<const char*>(&data[pos + name_padded]);
    if (type == note_type && name_size == sizeof(note_owner) &&
        std::memcmp(name, note_owner, name_size) == 0) {
      // The text ends at the first NUL or at desc_size, so the description needs no terminator.
      text.assign(desc, strnlen(desc, static_cast<size_t>(desc_size)));
      return true;
    }
    pos += name_padded + desc_padded;
  }
  return false;
}

}  // namespace

std::string get_file_version(const std::string& path) {
  std::string stamp;
  if (!read_stamp(path, stamp)) return no_version;
  std::string version;
  for (char c : stamp) {
    if (c == ',')
      version += '.';
    else if (c != ' ')
      version += c;
  }
  return version;
}

std::string get_app_version() {
  return get_file_version(get_module_path());
}

std::string version_info_text() {
  std::string system;
  struct utsname u {};
  if (::uname(&u) == 0) {
    // "6.1.0-18-amd64" gives 6.1
    unsigned major = 0, minor = 0;
    // One number is enough: "6" gives "6.0".
    if (std::sscanf(u.release, "%u.%u", &major, &minor) >= 1) {
      system = std::to_string(major) + "." + std::to_string(minor);
    }
  }
  return "system version: " + system + " application version: " + get_app_version();
}

std::string to_gbk_text(const std::string& text) {
  return wstring_to_gbk(utf8_to_wstring(text));
}

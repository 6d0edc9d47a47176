// Autostart entries. An Exec value is read in two layers: first as a key-file string
// (escapes \s \n \t \r \\), then as a command line whose arguments may be double-quoted
// (inside quotes a backslash escapes '"', '`', '$' and '\') and in which "%%" stands for '%'
// ("%" followed by a letter being a field code). Writing applies the layers in reverse.
#include "platform/autostart.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "framework/util/file_io.h"

namespace tovik::platform::autostart {
namespace {

constexpr std::size_t name_limit = 64;
constexpr char group_header[] = "[Desktop Entry]";

// The name becomes a file name and a line of the entry. The permitted characters leave out the
// slash and the line break, and the ban on a leading dot rules out ".." and hidden files.
bool name_is_valid(const std::string& name) {
  if (name.empty() || name.size() > name_limit || name[0] == '.') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

bool is_utf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra;
    unsigned minimum;
    unsigned value;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, minimum = 0x80, value = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, minimum = 0x800, value = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, minimum = 0x10000, value = c & 0x07;
    } else {
      return false;
    }
    // The sequence is cut off by the end of the text, as when 0xC3 is the last byte.
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      auto d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      value = value << 6 | (d & 0x3F);
    }
    // Refuses overlong forms, values past the Unicode range and surrogates. C3 A9 gives 0xE9 and
    // passes; C0 80 gives 0, below the two-byte minimum of 0x80, and fails.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// Finds the base folder from the environment, then from the user database. Relative paths are
// ignored at each step, and an empty result means that no folder is known.
std::string config_folder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return config;
  std::string home;
  const char* env_home = std::getenv("HOME");
  if (env_home && env_home[0] == '/') {
    home = env_home;
  } else {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // The strings of the found entry live in the buffer, so the path is copied into home before
    // the buffer goes.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
      home = found->pw_dir;
  }
  if (home.empty()) return {};
  return home + "/.config";
}

std::string autostart_folder() {
  std::string config = config_folder();
  return config.empty() ? std::string() : config + "/autostart";
}

// Makes one level only, so the parent must exist. An existing path is accepted, but the stat is
// needed because EEXIST is also reported for a plain file.
bool make_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string trim(const std::string& text) {
  std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  // The carriage return is dropped at the end as well, so a value from a file with CRLF line ends
  // does not keep one.
  std::size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

// The key-file string layer.
std::string unescape_string(const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    char c = value[++i];
    switch (c) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      default:  // not an escape of this layer: kept for the next
        out += '\\';
        out += c;
    }
  }
  return out;
}

}  // namespace

// Inverse of exec_program; an empty result means the path cannot be represented. For /opt/a$b the
// first pass gives "/opt/a\$b" in quotes and the second doubles the backslash, giving
// "/opt/a\\$b".
std::string exec_value(const std::string& program_path) {
  if (program_path.empty() || program_path[0] != '/' || !is_utf8(program_path)) return {};
  // Command-line layer: the whole path as one quoted argument, '%' doubled.
  std::string quoted = "\"";
  for (char c : program_path) {
    auto u = static_cast<unsigned char>(c);
    // Newline, tab and return pass because the string layer has escapes for them; other control
    // characters have none here.
    if ((u < 0x20 && c != '\n' && c != '\t' && c != '\r') || u == 0x7F) return {};
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // Key-file string layer.
  std::string value;
  // Has to run second, as it also doubles the backslashes the quoting added: one backslash in the
  // path ends up as four in the file.
  for (char c : quoted) {
    switch (c) {
      case '\\':
        value += "\\\\";
        break;
      case '\n':
        value += "\\n";
        break;
      case '\t':
        value += "\\t";
        break;
      case '\r':
        value += "\\r";
        break;
      default:
        value += c;
    }
  }
  return value;
}

// Yields the first word of the command line, without its arguments, or nothing when that word is
// malformed, empty or holds a field code.
std::optional<std::string> exec_program(const std::string& value) {
  const std::string line = unescape_string(value);
  std::size_t i = line.find_first_not_of(' ');
  if (i == std::string::npos) return std::nullopt;
  std::string word;
  if (line[i] == '"') {
    bool closed = false;
    for (++i; i < line.size(); ++i) {
      char c = line[i];
      if (c == '"') {
        closed = true;
        ++i;
        break;
      }
      // Takes the next character literally whatever it is, so an escaped quote does not close the
      // word.
      if (c == '\\' && i + 1 < line.size()) c = line[++i];
      word += c;
    }
    // A closing quote must end the word: "/a"b is refused, while "/a" b gives /a.
    if (!closed || (i < line.size() && line[i] != ' ')) return std::nullopt;
  } else {
    std::size_t end = line.find(' ', i);
    word = line.substr(i, end == std::string::npos ? std::string::npos : end - i);
  }
  std::string program;
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (word[k] == '%') {
      // Doubled signs collapse to one, so /a%%b gives /a%b; %f or a lone sign at the end gives no
      // result.
      if (k + 1 == word.size() || word[k + 1] != '%') return std::nullopt;  // a field code is no program
      ++k;
    }
    program += word[k];
  }
  if (program.empty()) return std::nullopt;
  return program;
}

// Empty for a bad name as well as for an unknown folder; set checks the name again to tell the two
// apart.
std::string entry_path(const std::string& name) {
  if (!name_is_valid(name)) return {};
  std::string folder = autostart_folder();
  return folder.empty() ? std::string() : folder + "/" + name + ".desktop";
}

std::optional<std::string> program(const std::string& name) {
  std::string path = entry_path(name);
  std::string content;
  if (path.empty() || !read_whole_file(path, content)) return std::nullopt;
  bool in_group = false;
  std::optional<std::string> exec;
  bool hidden = false;
  std::size_t start = 0;
  // The last line needs no newline: end then falls on the content's size and start moves past it,
  // which ends the loop.
  while (start <= content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = trim(content.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // Other groups may hold an Exec key of their own, so keys count only under this header.
      in_group = line == group_header;
      continue;
    }
    std::size_t equals = line.find('=');
    if (!in_group || equals == std::string::npos) continue;
    std::string key = trim(line.substr(0, equals));
    std::string value = trim(line.substr(equals + 1));
    // The first Exec that yields a program wins; one that cannot be parsed leaves room for a later
    // one.
    if (key == "Exec" && !exec) exec = exec_program(value);
    if (key == "Hidden") hidden = value == "true";
  }
  // Decided after the loop, so that Hidden counts whether it stands before or after Exec. A hidden
  // entry reads as absent.
  if (hidden) return std::nullopt;
  return exec;
}

bool is_set(const std::string& name, const std::string& program_path) {
  auto current = program(name);
  return current && *current == program_path;
}

// Writes a complete temporary file beside the entry and renames it into place, so a reader finds
// the old entry or the new one, never a half-written one.
set_result_t set(const std::string& name, const std::string& program_path, std::string* error) {
  std::string path = entry_path(name);
  if (path.empty()) {
    if (error) *error = name_is_valid(name) ? "no configuration folder" : "bad entry name";
    return set_result_t::no_folder;
  }
  const std::string exec = exec_value(program_path);
  if (exec.empty()) {
    if (error) *error = "the program path cannot be written into an entry";
    return set_result_t::write_failed;
  }
  const std::string folder = autostart_folder();
  // Parent first, because make_folder does not create missing parents.
  if (!make_folder(config_folder()) || !make_folder(folder)) {
    if (error) *error = errno == EEXIST ? folder + " is not a folder" : std::string(std::strerror(errno));
    return set_result_t::no_folder;
  }
  const std::string content = std::string(group_header) + "\nType=Application\nName=" + name +
                              "\nExec=" + exec + "\nTerminal=false\n";
  std::string temp = path + ".XXXXXX";
  // Replaces the X's in temp with the name it chose, which the rename and the cleanup then use.
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return set_result_t::write_failed;
  }
  // Reset so that a failure which sets no error code is told from a stale one and reported as EIO.
  errno = 0;
  int failure = 0;
  // The temporary file starts out readable by its owner only, hence the mode change. The sync
  // comes before the rename, so the new name does not point at unwritten data after a crash.
  if (!write_all(fd, content) || ::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) failure = errno ? errno : EIO;
  // Closed on failure too, but an earlier error is kept, as it is the cause.
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0 && ::rename(temp.c_str(), path.c_str()) != 0) failure = errno;
  if (failure != 0) {
    ::unlink(temp.c_str());
    if (error) *error = std::strerror(failure);
    return set_result_t::write_failed;
  }
  return set_result_t::done;
}

bool remove(const std::string& name) {
  std::string path = entry_path(name);
  if (path.empty()) return false;
  // An entry that is already absent counts as removed, so repeated calls succeed.
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace tovik::platform::autostart

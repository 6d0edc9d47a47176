/*
 * Looks up and changes single values in INI text while leaving the rest of the text as it was.
 * find_value and set_value work on text in memory and share locate, so a write changes the same
 * line that a read returns. read_ini_value and write_ini_value add the file: a write holds one
 * lock from reading the old text until a finished temporary file has been renamed over the target.
 */
#include "framework/util/ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "framework/util/file_io.h"
#include "framework/util/util.h"

namespace ini {
namespace {

// Counted in characters, not bytes, and applied when reading, to the default value as well;
// writing does not shorten.
constexpr size_t max_value_chars = 255;

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// Folds ASCII letters only and ignores the locale, so names with other letters must match byte for
// byte.
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_name(std::string_view a, std::string_view b) {
  a = trim(a);
  b = trim(b);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// One line of the text: [begin, end) without its line break, next = start of the next line.
struct line_t {
  size_t begin;
  size_t end;
  size_t next;
};

// The offsets let a caller replace a line and keep its break: "a=1\r\nb=2" gives {0, 3, 5} and {5,
// 8, 8}. The last line has end equal to next when no break follows.
std::vector<line_t> split_lines(std::string_view text) {
  std::vector<line_t> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    if (end > pos && text[end - 1] == '\r') --end;
    lines.push_back({pos, end, next});
    pos = next;
  }
  return lines;
}

// The section name of a "[name]" line.
std::optional<std::string_view> section_name(std::string_view line) {
  line = trim(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  // Text after the first ']' is ignored, so "[ net ] x" names "net". A '[' line without ']' is
  // neither a header nor a key line and does not end a section.
  size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return trim(line.substr(1, close - 1));
}

// Key and raw value of a "name=value" line.
std::optional<std::pair<std::string_view, std::string_view>> key_line(std::string_view line) {
  std::string_view t = trim(line);
  if (t.empty() || t.front() == ';' || t.front() == '[') return std::nullopt;
  // The first '=' splits the line: "a=b=c" has the key "a" and the value "b=c".
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return std::make_pair(trim(t.substr(0, eq)), trim(t.substr(eq + 1)));
}

std::string_view unquote(std::string_view v) {
  // The length check keeps a lone quote from counting as both ends. One matching pair is removed,
  // so blanks inside the quotes survive the earlier trim.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    return v.substr(1, v.size() - 2);
  }
  return v;
}

// Where section and key sit in the text.
struct location_t {
  bool section_found = false;
  size_t section_line = 0;   // index of the "[name]" line
  // A new key goes after this line, ahead of any blank lines and comments that close the section.
  size_t last_key_line = 0;  // index of the section's last key line (or its header)
  std::optional<size_t> key_line;
};

location_t locate(std::string_view text, const std::vector<line_t>& lines, std::string_view section,
                  std::string_view key) {
  location_t loc;
  bool inside = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = text.substr(lines[i].begin, lines[i].end - lines[i].begin);
    if (auto name = section_name(line)) {
      // Any header ends the search, even one repeating the same name, so keys in a later section
      // of that name are not seen.
      if (inside) break;  // the first section of that name has ended
      if (same_name(*name, section)) {
        inside = true;
        loc.section_found = true;
        loc.section_line = i;
        loc.last_key_line = i;
      }
      continue;
    }
    if (!inside) continue;
    if (auto kv = key_line(line)) {
      loc.last_key_line = i;
      // The first of several equal keys counts, while last_key_line moves on to the end of the
      // section's keys.
      if (!loc.key_line && same_name(kv->first, key)) loc.key_line = i;
    }
  }
  return loc;
}

}  // namespace

std::optional<std::string> find_value(std::string_view text, std::string_view section, std::string_view key) {
  // Left in place, the byte order mark would stand before the '[' of a first-line header and hide
  // that section.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<line_t> lines = split_lines(text);
  location_t loc = locate(text, lines, section, key);
  if (!loc.key_line) return std::nullopt;
  const line_t& l = lines[*loc.key_line];
  auto kv = key_line(text.substr(l.begin, l.end - l.begin));
  return std::string(unquote(kv->second));
}

std::string set_value(std::string_view text, std::string_view section, std::string_view key,
                      std::string_view value) {
  // Empty text starts with CRLF; otherwise one CRLF anywhere selects it for the breaks added here.
  const bool crlf = text.empty() || text.find("\r\n") != std::string_view::npos;
  const std::string eol = crlf ? "\r\n" : "\n";
  const std::string entry = std::string(key) + "=" + std::string(value);
  size_t bom = (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") ? 3 : 0;
  std::vector<line_t> lines = split_lines(text.substr(bom));
  // The lines were split behind the byte order mark; shifting them makes the offsets fit the full
  // text, so the mark is copied to the output.
  for (line_t& l : lines) {
    l.begin += bom;
    l.end += bom;
    l.next += bom;
  }
  location_t loc = locate(text, lines, section, key);

  std::string out;
  out.reserve(text.size() + entry.size() + section.size() + 8);
  if (loc.key_line) {
    const line_t& l = lines[*loc.key_line];
    // The whole line is replaced, including indentation and quotes, but its break stays: setting a
    // to 9 in "[s]\na=1\nb=2" swaps bytes 4 to 6 and resumes at the "\n".
    out.append(text.substr(0, l.begin)).append(entry).append(text.substr(l.end));
  } else if (loc.section_found) {
    const line_t& l = lines[loc.last_key_line];
    out.append(text.substr(0, l.next));
    if (l.next == 0 || text[l.next - 1] != '\n') out.append(eol);  // the last line had no line break
    out.append(entry).append(eol).append(text.substr(l.next));
  } else {
    out.append(text);
    if (!text.empty() && text.back() != '\n') out.append(eol);
    out.append("[").append(section).append("]").append(eol).append(entry).append(eol);
  }
  return out;
}

std::string cut_chars(std::string_view text, size_t max_chars) {
  size_t chars = 0;
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t len = 1;
    if (c >= 0xC2 && c <= 0xDF)
      len = 2;
    else if (c >= 0xE0 && c <= 0xEF)
      len = 3;
    else if (c >= 0xF0 && c <= 0xF4)
      len = 4;
    // A sequence that is cut off or has a wrong continuation byte counts as single bytes, so
    // broken text still advances.
    if (len > 1) {
      bool valid = i + len <= text.size();
      for (size_t k = 1; valid && k < len; ++k) {
        valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
      }
      if (!valid) len = 1;
    }
    // Tested before i moves, so the cut falls between characters: "é!" with a limit of 1 keeps the
    // two bytes of "é".
    if (chars == max_chars) break;
    ++chars;
    i += len;
  }
  return std::string(text.substr(0, i));
}

}  // namespace ini

namespace {

bool has_line_break(const std::string& s) {
  return s.find_first_of("\r\n") != std::string::npos;
}

// Writers of this process take turns, so two updates of one file never lose each other.
std::mutex& write_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace

std::string read_ini_value(const std::string& file, const std::string& section, const std::string& key,
                           const std::string& default_value) {
  std::string text;
  bool missing = false;
  if (read_whole_file(program_file_path(file), text, &missing)) {
    // A key that is present with an empty value returns empty text, not the default.
    if (auto value = ini::find_value(text, section, key)) return ini::cut_chars(*value, ini::max_value_chars);
  }
  return ini::cut_chars(default_value, ini::max_value_chars);
}

bool write_ini_value(const std::string& file, const std::string& section, const std::string& key,
                     const std::string& value) {
  // These characters would make the written line read back differently: a break starts another
  // line, ']' ends the section name early, '=' splits the key, and a leading ';' or '[' stops it
  // being a key line.
  if (section.empty() || key.empty() || has_line_break(section) || has_line_break(key) ||
      has_line_break(value) || section.find(']') != std::string::npos || key.find('=') != std::string::npos ||
      key.front() == ';' || key.front() == '[') {
    return false;
  }
  std::string path = program_file_path(file);
  std::lock_guard<std::mutex> lock(write_mutex());

  // A profile that is a link to elsewhere is updated where it really is.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // The rename below would otherwise replace the link itself with a plain file. A link whose
    // target cannot be resolved fails the write.
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return false;
    path = real;
    std::free(real);
  }

  std::string text;
  bool missing = false;
  // A missing file starts as empty text. Any other read failure stops here, because going on would
  // replace existing content with just the new entry.
  if (!read_whole_file(path, text, &missing) && !missing) return false;
  mode_t mode = 0666;
  if (!missing && ::stat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    // The mask can be read only by setting it, so it is put back at once. A mask of 022 turns 0666
    // into 0644; mkostemp alone would leave the new file at 0600.
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }

  const std::string updated = ini::set_value(text, section, key, value);
  // The temporary file sits beside the target because rename cannot cross file systems.
  std::string temp = path + ".XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // The data is synced before the rename, so the target's name does not pass to a file whose
  // content is still unwritten.
  bool ok = write_all(fd, updated) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  // close stands first so that the descriptor is released even when an earlier step failed.
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

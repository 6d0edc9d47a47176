// The profile (INI) text rules, as pure functions over the file's text, so they can be
// tested and fuzzed without files.
//
// A section starts at a line "[name]"; a key line is "name=value". Names are compared
// without regard to ASCII letter case and with surrounding blanks trimmed; a value has its
// surrounding blanks trimmed and one pair of matching enclosing quotes removed. Lines
// starting with ';' and lines without '=' carry no key. Only the first section of a name
// and the first key of a name in it count.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ini {

// The value of key in section, uncut; nullopt when the section or the key is missing.
std::optional<std::string> find_value(std::string_view text, std::string_view section, std::string_view key);

// The text with key in section set to value: the key's line is rewritten in place, a new
// key goes after the section's last key line, a new section is appended at the end. Line
// ends follow the text (CR LF for an empty text).
std::string set_value(std::string_view text, std::string_view section, std::string_view key,
                      std::string_view value);

// The first max_chars characters of a UTF-8 text (bytes that are not UTF-8 count one each).
std::string cut_chars(std::string_view text, size_t max_chars);

}  // namespace ini

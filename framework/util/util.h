// Program utilities: the program directory, profile (INI) files relative to it, file
// versions, starting and ending processes, and the check of a typed IPv4 address.
// Paths and texts are UTF-8 byte strings; returned folders end in '/'.
// None of these functions throws; failures come back through the result.
#pragma once

#include <string>

// The folder of the running executable with a trailing '/', the directory against which
// every relative path of the programs is resolved. Empty when it cannot be read.
std::string get_module_dir();

// The full path of the running executable (also after its file was replaced on disk).
std::string get_module_path();

// The path a profile file name stands for: the program directory followed by the relative
// part of the name. A root ('/', a drive such as "C:", a network name "//host") is dropped,
// so a name is never taken as absolute; backslashes count as separators.
std::string program_file_path(const std::string& file);

// The value of key in section of the profile file, compared without regard to letter case,
// at most 255 characters (a longer value comes back cut); default_value when the file, the
// section or the key is missing.
std::string read_ini_value(const std::string& file, const std::string& section, const std::string& key,
                           const std::string& default_value);

// Sets key in section of the profile file (creating the file, in an existing folder, and
// the section when missing). The file is replaced atomically. False when the file cannot
// be written, or when a name or the value would not stay on its own line (line breaks,
// '=' in the key, ']' in the section, empty names).
bool write_ini_value(const std::string& file, const std::string& section, const std::string& key,
                     const std::string& value);

// Starting a program when the user's desktop session starts: an autostart entry
// "$XDG_CONFIG_HOME/autostart/<name>.desktop" (XDG_CONFIG_HOME defaults to ~/.config) whose
// Exec line names the program's full path, quoted so that any path (blanks, quotes, '%',
// '$', backslashes) comes back unchanged. Entries are written atomically (temp file and
// rename). Names are plain file names: letters, digits, '_', '-', '.', no leading '.'.
#pragma once

#include <optional>
#include <string>

namespace tovik::platform::autostart {

// The entry's file, or empty when the name is not a plain file name or no configuration
// folder is known (neither XDG_CONFIG_HOME nor a home folder).
std::string entry_path(const std::string& name);

// The program the entry starts (the first word of its Exec line, unquoted); nothing when
// there is no such entry, it cannot be read, it has no Exec line, or it is switched off
// (Hidden=true).
std::optional<std::string> program(const std::string& name);

// Whether the entry exists and starts exactly this program (byte for byte).
bool is_set(const std::string& name, const std::string& program_path);

enum class set_result_t {
  done,
  no_folder,     // the autostart folder cannot be had (created, or it is no folder)
  write_failed,  // the entry could not be written (see error)
};

// Writes (or replaces) the entry to start the program (an absolute path in UTF-8, with no
// arguments). *error gets the system's text of a failure.
set_result_t set(const std::string& name, const std::string& program_path, std::string* error = nullptr);

// Removes the entry; true when it is gone afterwards (also when there was none).
bool remove(const std::string& name);

// The Exec value for a program path, with the desktop-entry quoting and escaping; empty when
// the path cannot be written into an entry (not absolute, not UTF-8, or it holds a NUL or a
// control character that an entry cannot carry).
std::string exec_value(const std::string& program_path);
// The first word of an Exec value (as stored in the file), unescaped and unquoted; nothing
// when the value is malformed.
std::optional<std::string> exec_program(const std::string& value);

}  // namespace tovik::platform::autostart

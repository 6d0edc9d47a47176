// Program utilities: the program directory, profile (INI) files relative to it, file
// versions, starting and ending processes, and the check of a typed IPv4 address.
// Paths and texts are UTF-8 byte strings; returned folders end in '/'.
// None of these functions throws; failures come back through the result.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

// Versions ---------------------------------------------------------------------------------

// The version stamped into one of our executables at build time ("1.0.3.7"), read back from
// the file; "0.0.0.0" when the file has no stamp (or is no executable, or cannot be read).
// The stamp is an ELF note (section ".note.tovik.version", owner "Tovik", type 1) whose
// text has its commas turned into dots and its blanks removed ("2, 1, 0, 0" reads 2.1.0.0).
std::string get_file_version(const std::string& path);

// get_file_version of the running program.
std::string get_app_version();

// The log text "system version: <major>.<minor> application version: <version>", with the
// kernel's release as the system version.
std::string version_info_text();

// A UTF-8 text in the GBK code page (wstring_to_gbk of the text).
std::string to_gbk_text(const std::string& text);

// Processes --------------------------------------------------------------------------------

// The executable of process `pid` when it belongs to our user; empty otherwise (another
// user's, or gone). A file replaced by an update reads without the " (deleted)" mark.
std::string own_process_exe(unsigned int pid);

// A process that launch_process started.
struct process_handle_t {
  int pidfd = -1;  // refers to the process itself, so it cannot be confused with a later one
  process_handle_t() = default;
  explicit process_handle_t(int fd) : pidfd(fd) {}
  process_handle_t(const process_handle_t&) = delete;
  process_handle_t& operator=(const process_handle_t&) = delete;
  ~process_handle_t();
};

struct process_record_t {
  std::shared_ptr<process_handle_t> handle;  // empty when the start failed
  uint32_t id = 0;                           // 0 when the start failed
};

// The arguments of a command line, split the way the C runtime of the other platform splits
// one: blanks separate, double quotes group, backslashes escape only before a quote.
std::vector<std::string> split_command_line(const std::string& arguments);

// Starts program (a path, not searched for) with the arguments split as above, in a session
// of its own, with the caller's environment and current directory and no descriptor but
// 0, 1 and 2 inherited. The empty record when it cannot be started.
process_record_t launch_process(const std::string& program, const std::string& arguments);
// The same with the arguments as they are, each one element of the new program's argv.
process_record_t launch_process(const std::string& program, const std::vector<std::string>& arguments);

// The start itself, for callers that keep their own children: program with its arguments as
// they are, in a session of its own, the caller's environment and directory, only descriptors
// 0, 1 and 2 inherited, default signal handling and no blocked signals; with search_path a
// program name without '/' is looked for on PATH. Returns 0 and the id in pid, or the error
// number. The child is the caller's to wait for.
int spawn_process(const std::string& program, const std::vector<std::string>& arguments, int& pid,
                  bool search_path = false);

// Ends process id when it is ours: one that launch_process started, or one of our user
// whose executable lies in the program directory. Waits (at most 2 seconds) until it has
// gone. True when it was ended. With the caller's own id the caller exits at once (code 0).
bool kill_process(uint32_t id);

// Ends every other process of our user whose executable is the program directory's file of
// that name ("hubrello"; the exact name, letter case included). Never the caller. Waits (at
// most 2 seconds) until they have gone. Whether the last ending tried succeeded; false when
// nothing matched.
bool kill_processes_by_name(const std::string& name);

// Addresses --------------------------------------------------------------------------------

// Whether a typed text is a usable IPv4 server address: four '.'-separated parts (one
// trailing '.' is allowed), each read as a decimal number the way strtoul reads it (leading
// blanks and a sign accepted, trailing characters ignored) and at most 255; the texts
// "0.0.0.0" and "0.0.0.1" are refused.
bool is_valid_ipv4(const std::string& text);

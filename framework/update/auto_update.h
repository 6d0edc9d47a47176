// Keeps a program's files up to date from a file list on the venue's web server.
//
// One run (update) fetches the list, picks the entries whose local file is missing or
// differs by CRC-32, downloads them into "UpdateTemp" under the program directory, checks
// each download's CRC-32 (over the written file, read back in pieces: a download is held in
// memory once), and puts the new files in place: each is written complete beside its target
// and renamed over it, the old file kept as "<file>.~tmp" until the step has succeeded, so
// that a failure can put every old file back, and the folders made for the failing file go.
// A run holds the program folder and the download folder open and reaches every file through
// them, each name resolved beneath them without following a link (held_folder.h): a folder
// link on the way to a target and a download folder that is no folder of its own are refused,
// a folder swapped for a link while the run goes on fails the step, and a link at a target is
// replaced itself. A folder, FIFO or device at a target is refused. When a replaced file is one
// of the restart names, the program's update executor is started ("auto_update <pid>"), which
// ends this process and starts the new program.
//
// Every text logged goes through the log function with the prefix "[update] ".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "framework/logger/logger.h"

// One program or service the update executor handles.
struct executor_entry_t {
  bool is_service = false;  // true: name is a service of the service manager to restart
  std::string name;         // the program to start again (a full path), or a service name
  // For a program: called with the old process id; true means name is started again.
  std::function<bool(unsigned int)> action;
};

// The action that ends the old process (kill_process) and answers whether it was ended. The
// executor's own id is never ended.
std::function<bool(unsigned int)> make_kill_action();

class auto_update_t {
 public:
  using log_fn_t = std::function<void(logger::level_t, const std::string&)>;

  // restart_names: last path elements ("console") whose replacement needs the restart.
  // Removes the backup files ("*.~tmp") under the program directory left by earlier runs.
  auto_update_t(log_fn_t log, std::set<std::string> restart_names);
  ~auto_update_t();
  auto_update_t(const auto_update_t&) = delete;
  auto_update_t& operator=(const auto_update_t&) = delete;

  // One update run against base + list_path (base ends in '/'). True only when files were
  // replaced and the update executor was started; false when nothing needed an update or
  // any step failed (every old file is then in place).
  bool update(const std::string& base, const std::string& list_path);

  // The update executor: with exactly the arguments "auto_update" and a process id, handles
  // every entry (services restarted; programs' actions called with the id, and a program
  // whose action answers true started again) and returns true. Otherwise logs
  // "no auto update" and returns false.
  bool run_executor(int argc, const char* const* argv, const std::vector<executor_entry_t>& entries);

 private:
  struct impl;
  std::unique_ptr<impl> m_impl;
};

// CRC-32 (the zlib polynomial) of a file's bytes; 0 for a file that cannot be read and for
// an empty file.
uint32_t file_crc32(const std::string& path);

// Error number of a service manager that is not there.
constexpr int service_manager_missing = 1062;

// Stops a service through the service manager (systemd) and waits for it, at most
// service_wait_seconds. 0 on success, else the manager's exit status, an errno value, or
// service_manager_missing.
int stop_service_and_wait(const std::string& name);
// Starts a service; 0 when it runs afterwards, else as stop_service_and_wait.
int start_service(const std::string& name);
constexpr int service_wait_seconds = 60;

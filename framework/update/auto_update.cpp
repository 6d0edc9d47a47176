#include "framework/update/auto_update.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "framework/http/client.h"
#include "framework/logger/masked_text.h"
#include "framework/text/text.h"
#include "framework/update/file_list.h"
#include "framework/util/file_io.h"
#include "framework/util/held_folder.h"
#include "framework/util/util.h"

namespace fs = std::filesystem;

namespace {

constexpr char backup_suffix[] = ".~tmp";
constexpr char staging_suffix[] = ".~new.~tmp";  // a new file written beside its target
constexpr int http_attempts = 3;
constexpr int http_timeout_ms = 60000;
constexpr int executor_attempts = 3;

std::runtime_error system_error(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

// A backup name: ".~tmp" at the end of a longer name (the staging files' names end so too).
bool is_backup_name(const std::string& name) {
  const size_t n = sizeof(backup_suffix) - 1;
  return name.size() > n && name.compare(name.size() - n, n, backup_suffix) == 0;
}

// The whole content of an open regular file; false for anything else or a read error.
bool read_regular_file(int fd, std::string& out) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  out.clear();
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, static_cast<size_t>(n));
  }
}

// GET with retries: up to three attempts, each with a fresh "random" query value so that
// no cache between the server and us answers. The body comes back as the client made it.
std::vector<char> http_get_data(const std::string& address) {
  for (int attempt = 1;; ++attempt) {
    try {
      const std::string url = address + "?random=" + std::to_string(std::time(nullptr));
      http::client_t client(utf8_to_wstring(url), 0);
      client.session_handle().set_timeouts(http_timeout_ms, http_timeout_ms, http_timeout_ms,
                                           http_timeout_ms);
      return client.request({}, "");
    } catch (const std::exception&) {
      if (attempt == http_attempts) throw;
    }
  }
}

// Continues a CRC-32 over more bytes (start with crc32_start()).
uint32_t crc32_add(uint32_t crc, const char* data, size_t size) {
  uLong value = crc;
  const Bytef* p = reinterpret_cast<const Bytef*>(data);
  while (size > 0) {
    uInt n = size > (1u << 30) ? (1u << 30) : static_cast<uInt>(size);
    value = ::crc32(value, p, n);
    p += n;
    size -= n;
  }
  return static_cast<uint32_t>(value);
}

uint32_t crc32_start() {
  return static_cast<uint32_t>(::crc32(0L, Z_NULL, 0));
}

uint32_t crc32_of(const std::string& data) {
  return crc32_add(crc32_start(), data.data(), data.size());
}

// The CRC-32 of what a file open for reading holds, read from its start in bounded pieces.
bool crc32_of_file(int fd, uint32_t& crc) {
  crc = crc32_start();
  char buf[65536];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    crc = crc32_add(crc, buf, static_cast<size_t>(n));
    at += n;
  }
}

// The mode of a file that did not exist before: a program (an ELF image or a script) may be
// run, anything else is plain data.
mode_t new_file_mode(const std::string& data) {
  const bool program = data.compare(0, 4,
                                    "\x7f"
                                    "ELF") == 0 ||
                       data.compare(0, 2, "#!") == 0;
  mode_t mask = ::umask(0);
  ::umask(mask);
  return (program ? 0777 : 0666) & ~mask;
}

// The files that running processes were started from, as (device, inode).
std::set<std::pair<dev_t, ino_t>> running_programs() {
  std::set<std::pair<dev_t, ino_t>> ids;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string pid = e.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat st {};
    if (::stat((e.path() / "exe").c_str(), &st) == 0) ids.emplace(st.st_dev, st.st_ino);
  }
  return ids;
}

std::string last_element(const std::string& name) {
  size_t slash = name.find_last_of("/\\");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

uint32_t file_crc32(const std::string& path) {
  std::string data;
  return read_whole_file(path, data) ? crc32_of(data) : 0;
}

std::function<bool(unsigned int)> make_kill_action() {
  return [](unsigned int id) {
    if (id == static_cast<unsigned int>(::getpid())) return false;
    return kill_process(id);
  };
}

struct auto_update_t::impl {
  log_fn_t log;
  std::set<std::string> restart_names;
  std::string program_dir = get_module_dir();
  // Held for one run: the program folder, and the download folder in it once it is made. Every
  // file of the run is reached through them.
  unique_fd_t program;
  unique_fd_t download;

  void info(const std::string& text) const { log(logger::info, text); }
  void error(const std::string& text) const { log(logger::error, text); }

  std::string download_dir() const { return program_dir + update_download_folder; }

  unique_fd_t open_program_folder() const {
    unique_fd_t folder(::open(program_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) throw system_error("program folder[" + program_dir + "]");
    return folder;
  }

  // The download folder, made fresh when it is not there, and held. Anything else than a
  // folder of its own there (a link, wherever it leads) is refused.
  void prepare_download_dir() {
    if (::mkdirat(program.get(), update_download_folder, 0700) != 0 && errno != EEXIST)
      throw system_error("create download folder");
    download.reset(open_beneath(program.get(), update_download_folder, O_RDONLY | O_DIRECTORY));
    if (!download) {
      if (errno == ELOOP || errno == ENOTDIR || errno == EXDEV)
        throw std::runtime_error("download folder[" + download_dir() + "] is not a folder");
      throw system_error("open download folder");
    }
  }

  // The held download folder is still the one the program folder names: a swap fails the step.
  void check_download_dir() const {
    if (!folder_in_place(program.get(), update_download_folder, download.get()))
      throw std::runtime_error("download folder[" + download_dir() + "] changed");
  }

  // Removes the backups ("*.~tmp": files and links, never what a link leads to) in the held
  // folder and the folders below it, except the backups of programs that are still running
  // (the next clean-up after they have ended takes those). Links to folders are not entered.
  void remove_tmp_files_in(int dir, const std::string& shown,
                           const std::set<std::pair<dev_t, ino_t>>& in_use) const {
    std::vector<std::string> folders, backups;
    {
      const int listing = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
      DIR* d = listing >= 0 ? ::fdopendir(listing) : nullptr;
      if (!d) {
        if (listing >= 0) ::close(listing);
        error("walk folder[" + shown + "] error[" + std::strerror(errno) + "]");
        return;
      }
      // The copy shares its position with the held descriptor: a folder listed before would
      // list as empty.
      ::rewinddir(d);
      for (;;) {
        errno = 0;
        const dirent* e = ::readdir(d);
        if (!e) break;
        const std::string name = e->d_name;
        struct stat st {};
        if (name == "." || name == ".." || ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
          continue;
        if (S_ISDIR(st.st_mode)) {
          folders.push_back(name);
        } else if (is_backup_name(name) &&
                   (S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && !in_use.count({st.st_dev, st.st_ino})))) {
          backups.push_back(name);
        }
      }
      if (errno != 0) error("walk folder[" + shown + "] error[" + std::strerror(errno) + "]");
      ::closedir(d);
    }
    for (const std::string& name : backups) {
      if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT)
        error("remove file[" + shown + name + "] error[" + std::strerror(errno) + "]");
    }
    for (const std::string& name : folders) {
      unique_fd_t sub(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      // A folder that cannot be read is skipped; one that became a link meanwhile too.
      if (!sub) {
        if (errno != EACCES && errno != ELOOP && errno != ENOTDIR && errno != ENOENT)
          error("walk folder[" + shown + name + "] error[" + std::strerror(errno) + "]");
        continue;
      }
      remove_tmp_files_in(sub.get(), shown + name + "/", in_use);
    }
  }

  void remove_all_tmp_files(int root) const { remove_tmp_files_in(root, program_dir, running_programs()); }

  // Whether the local file of an entry is there with the entry's CRC-32. A file that cannot be
  // read counts as CRC-32 0, as file_crc32 has it; a link there, or a link on the way to it,
  // cannot be read.
  bool local_file_matches(const update_file_t& entry) const {
    std::string data;
    unique_fd_t fd(open_beneath(program.get(), entry.relative, O_RDONLY | O_NONBLOCK | O_NOCTTY));
    if (!fd) return errno != ENOENT && errno != ENOTDIR && entry.crc == 0;
    return (read_regular_file(fd.get(), data) ? crc32_of(data) : 0) == entry.crc;
  }

  // The entries of the list whose local file is missing or differs.
  std::vector<update_file_t> get_file_list(const std::string& base, const std::string& list_path) const {
    std::vector<update_file_t> result;
    try {
      const std::vector<char> body = http_get_data(base + list_path);
      file_list_t list = parse_file_list(std::string_view(body.data(), body.size()), base, program_dir);
      if (!list.parse_error.empty()) error("parse xml error[" + list.parse_error + "]");
      for (const std::string& name : list.refused) error("refuse file name[" + name + "]");
      for (update_file_t& entry : list.entries) {
        if (local_file_matches(entry)) continue;
        // Each entry has a download file of its own, even when two name one target.
        entry.temp_name = std::to_string(result.size());
        result.push_back(std::move(entry));
      }
    } catch (const std::exception& e) {
      error(std::string("win http error[") + e.what() + "]");
      result.clear();
    }
    return result;
  }

  bool download_file(const update_file_t& entry) const {
    const char* name = entry.temp_name.c_str();
    try {
      check_download_dir();
      if (!remove_beneath(download.get(), entry.temp_name)) throw system_error("remove old download");
      std::vector<char> body = http_get_data(entry.url);
      // The download folder may have been swapped while the request waited.
      check_download_dir();
      unique_fd_t fd(
          ::openat(download.get(), name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
      bool written = fd && write_all(fd.get(), body.data(), body.size());
      int write_error = errno;
      // The file holds the body now. What it holds is read back through the same descriptor
      // for the check, a piece at a time: the body is never held twice.
      std::vector<char>().swap(body);
      uint32_t crc = 0;
      const bool read_back = written && crc32_of_file(fd.get(), crc);
      if (fd && ::close(fd.release()) != 0 && written) {
        written = false;
        write_error = errno;
      }
      if (!written) throw std::runtime_error("write file error[" + std::to_string(write_error) + "]");
      if (!read_back || crc != entry.crc) throw std::runtime_error("crc not equal");
      check_download_dir();
      return true;
    } catch (const std::exception& e) {
      error("download file[" + logger::masked_text(entry.url) + "] error[" + e.what() + "]");
      remove_beneath(download.get(), entry.temp_name);
      return false;
    }
  }

  bool read_download(const update_file_t& entry, std::string& data) const {
    unique_fd_t fd(
        ::openat(download.get(), entry.temp_name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    return fd && read_regular_file(fd.get(), data);
  }

  bool download_files(const std::vector<update_file_t>& list) {
    prepare_download_dir();  // a failure ends the run
    size_t done = 0;
    for (const update_file_t& entry : list) {
      info("download file[" + logger::masked_text(entry.url) + "]");
      if (!download_file(entry)) break;
      ++done;
    }
    if (done == list.size()) return true;
    error("download file error, cleanup");
    for (size_t i = 0; i < done; ++i) remove_beneath(download.get(), list[i].temp_name);
    return false;
  }

  // A target moved aside in this step: its folder (held), its name there, and its full path.
  struct backup_t {
    unique_fd_t folder;
    std::string leaf;
    std::string local;
  };

  // A folder made for a target: the folder it was made in (held), its name there, and which
  // folder it is.
  struct made_folder_t {
    unique_fd_t parent;
    std::string name;
    dev_t device = 0;
    ino_t inode = 0;
  };

  // The folder of a target, held: made where missing, one name at a time beneath the program
  // folder, never through a link. Each folder made on the way is noted in `made`.
  unique_fd_t target_folder(const std::string& folder, std::vector<made_folder_t>& made) const {
    const auto failed = [&]() -> std::runtime_error {
      if (errno == ELOOP || errno == EXDEV) return std::runtime_error("outside the program folder");
      if (errno == ENOTDIR) return std::runtime_error("not a folder");
      return system_error("create folder");
    };
    unique_fd_t current(::fcntl(program.get(), F_DUPFD_CLOEXEC, 0));
    if (!current) throw system_error("hold folder");
    for (size_t pos = 0; !folder.empty();) {
      const size_t end = folder.find('/', pos);
      const std::string part = folder.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
      const bool created = ::mkdirat(current.get(), part.c_str(), 0755) == 0;
      if (!created && errno != EEXIST) throw failed();
      unique_fd_t next(open_beneath(current.get(), part, O_RDONLY | O_DIRECTORY));
      if (!next) throw failed();
      struct stat st {};
      if (created && ::fstat(next.get(), &st) == 0)
        made.push_back({std::move(current), part, st.st_dev, st.st_ino});
      current = std::move(next);
      if (end == std::string::npos) break;
      pos = end + 1;
    }
    return current;
  }

  // Removes the folders a failed step made, the deepest first: each only while it is still the
  // folder that was made and empty (rmdir), never what a link in its place leads to.
  static void remove_made_folders(std::vector<made_folder_t>& made) {
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
      struct stat st {};
      if (::fstatat(it->parent.get(), it->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISDIR(st.st_mode) && st.st_dev == it->device && st.st_ino == it->inode)
        ::unlinkat(it->parent.get(), it->name.c_str(), AT_REMOVEDIR);
    }
    made.clear();
  }

  // Puts one new file in place, all within the target's held folder: written complete beside
  // the target with the old file's mode, the old file kept under its backup name, then renamed
  // over the target. The folder must still be where the program folder names it, before and
  // after the rename.
  void replace_file(const update_file_t& entry, const std::string& data, std::vector<backup_t>& backed_up,
                    std::vector<made_folder_t>& made) const {
    const size_t slash = entry.relative.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : entry.relative.substr(0, slash);
    const std::string leaf = entry.relative.substr(slash == std::string::npos ? 0 : slash + 1);
    const unique_fd_t dir = target_folder(folder, made);
    const auto in_place = [&] {
      if (!folder_in_place(program.get(), folder, dir.get()))
        throw std::runtime_error("folder[" + program_dir + folder + "] changed");
    };

    // A file keeps its mode. A link at the target is replaced itself, as a new file: the
    // mode of whatever it leads to is never taken. Nothing else is replaced: a folder (the
    // download folder among them), a FIFO or a device.
    struct stat st {};
    const bool had_old = ::fstatat(dir.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!had_old && errno != ENOENT) throw system_error("target");
    if (had_old && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
      throw std::runtime_error("not a regular file");
    const mode_t mode = had_old && S_ISREG(st.st_mode) ? st.st_mode & 07777 : new_file_mode(data);

    const std::string staging = leaf + staging_suffix;
    const auto fail = [&](std::runtime_error e) {
      ::unlinkat(dir.get(), staging.c_str(), 0);
      throw e;
    };
    ::unlinkat(dir.get(), staging.c_str(), 0);
    unique_fd_t fd(
        ::openat(dir.get(), staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) throw system_error("create");
    bool ok = write_all(fd.get(), data) && ::fchmod(fd.get(), mode) == 0 && ::fsync(fd.get()) == 0;
    ok = (::close(fd.release()) == 0) && ok;
    if (!ok) fail(system_error("write"));

    // The old file stays reachable under its backup name (a running program keeps running
    // from it) until the step has succeeded. A target named twice keeps its first backup.
    const std::string backup = leaf + backup_suffix;
    const auto same_target = [&](const backup_t& b) { return b.local == entry.local_path; };
    if (had_old && std::none_of(backed_up.begin(), backed_up.end(), same_target)) {
      unique_fd_t held(::fcntl(dir.get(), F_DUPFD_CLOEXEC, 0));  // for putting the backup back
      if (!held) fail(system_error("hold folder"));
      ::unlinkat(dir.get(), backup.c_str(), 0);
      if (::linkat(dir.get(), leaf.c_str(), dir.get(), backup.c_str(), 0) != 0 &&
          ::renameat(dir.get(), leaf.c_str(), dir.get(), backup.c_str()) != 0)
        fail(system_error("backup"));
      backed_up.push_back({std::move(held), leaf, entry.local_path});
    }
    try {
      in_place();
    } catch (std::runtime_error& e) {
      fail(e);
    }
    if (::renameat(dir.get(), staging.c_str(), dir.get(), leaf.c_str()) != 0) fail(system_error("rename"));
    in_place();
  }

  bool replace_files(const std::vector<update_file_t>& list) const {
    std::vector<backup_t> backed_up;
    for (const update_file_t& entry : list) {
      info("replace file[" + entry.local_path + "]");
      std::vector<made_folder_t> made;  // for this entry
      try {
        // Every entry was downloaded: a download that is gone fails the step.
        check_download_dir();
        std::string data;
        if (!read_download(entry, data)) throw std::runtime_error("download missing");
        if (crc32_of(data) != entry.crc) throw std::runtime_error("crc not equal");
        replace_file(entry, data, backed_up, made);
      } catch (const std::exception& e) {
        error("replace file[" + entry.name + "] error[" + e.what() + "]");
        // The folders made for the failing entry go; those of the entries before it hold their
        // new files and stay.
        remove_made_folders(made);
        // Every file moved aside in this step gets its old content back, in its held folder.
        for (auto it = backed_up.rbegin(); it != backed_up.rend(); ++it) {
          const int dir = it->folder.get();
          if (::renameat(dir, (it->leaf + backup_suffix).c_str(), dir, it->leaf.c_str()) != 0)
            error("restore file[" + it->local + "] error[" + std::strerror(errno) + "]");
        }
        return false;
      }
    }
    return true;
  }

  bool need_restart(const std::vector<update_file_t>& list) const {
    for (const update_file_t& entry : list) {
      if (restart_names.count(last_element(entry.name))) return true;
    }
    return false;
  }

  void start_executor(const std::string& program_path, const std::string& pid) const {
    for (int attempt = 0; attempt < executor_attempts; ++attempt) {
      if (launch_process(program_path, "auto_update " + pid).handle) break;
    }
  }

  void delete_tmp_files() {
    info("delete tmp files...");
    // The downloads go with the held download folder, wherever it is now; then the name in the
    // program folder goes, with everything in it (a link there is removed itself, never what
    // it leads to).
    if (download) remove_all_beneath(download.get());
    download.reset();
    if (!remove_beneath(program.get(), update_download_folder))
      error("remove folder[" + download_dir() + "] error[" + std::strerror(errno) + "]");
    remove_all_tmp_files(program.get());
    info("over");
  }

  // The steps after the list: true when files were replaced and the executor started.
  bool run(const std::vector<update_file_t>& list, const std::string& program_path, const std::string& pid) {
    for (const update_file_t& entry : list) info("need update file[" + entry.name + "]");
    if (list.empty()) return false;
    info("download files...");
    if (!download_files(list)) return false;
    info("replace files...");
    if (!replace_files(list)) return false;
    if (!need_restart(list)) return false;
    info("start auto update params...");
    start_executor(program_path, pid);
    return true;
  }
};

auto_update_t::auto_update_t(log_fn_t log, std::set<std::string> restart_names)
    : m_impl(std::make_unique<impl>()) {
  // The texts name files, folders, addresses and command-line arguments, all UTF-8: the line
  // is GBK, as every log line.
  m_impl->log = [log = std::move(log)](logger::level_t level, const std::string& text) {
    if (log) log(level, "[update] " + to_gbk_text(text));
  };
  m_impl->restart_names = std::move(restart_names);
  m_impl->info("remove all tmp files...");
  try {
    m_impl->remove_all_tmp_files(m_impl->open_program_folder().get());
  } catch (const std::exception& e) {
    m_impl->error(std::string("walk folder error[") + e.what() + "]");
  }
}

auto_update_t::~auto_update_t() = default;

bool auto_update_t::update(const std::string& base, const std::string& list_path) {
  m_impl->info("start auto update...");
  const std::string program = get_module_path();
  const std::string pid = std::to_string(::getpid());
  m_impl->info("get file list...");
  try {
    m_impl->program = m_impl->open_program_folder();
  } catch (const std::exception& e) {
    m_impl->error(std::string("auto update error[") + e.what() + "]");
    return false;
  }
  const std::vector<update_file_t> list = m_impl->get_file_list(base, list_path);
  bool result = false;
  std::string failure;
  bool failed = false;
  try {
    result = m_impl->run(list, program, pid);
  } catch (const std::exception& e) {
    failed = true;
    failure = e.what();
  } catch (...) {
    m_impl->delete_tmp_files();
    m_impl->program.reset();
    throw;
  }
  m_impl->delete_tmp_files();
  m_impl->program.reset();
  if (failed) {
    m_impl->error("auto update error[" + failure + "]");
    return false;
  }
  return result;
}

bool auto_update_t::run_executor(int argc, const char* const* argv,
                                 const std::vector<executor_entry_t>& entries) {
  if (argc != 3 || argv == nullptr || argv[1] == nullptr || argv[2] == nullptr ||
      std::string(argv[1]) != "auto_update") {
    m_impl->log(logger::info, "no auto update");
    return false;
  }
  m_impl->log(logger::info, std::string("run auto update executor[") + argv[1] + "]");
  for (const executor_entry_t& entry : entries) {
    if (entry.is_service) {
      // Failures are reported and otherwise change nothing.
      int rc = stop_service_and_wait(entry.name);
      if (rc == service_manager_missing) {
        m_impl->log(logger::error, "service[" + entry.name + "] error[no service manager]");
        continue;
      }
      if (rc != 0)
        m_impl->log(logger::error, "stop service[" + entry.name + "] error[" + std::to_string(rc) + "]");
      rc = start_service(entry.name);
      if (rc != 0)
        m_impl->log(logger::error, "start service[" + entry.name + "] error[" + std::to_string(rc) + "]");
      continue;
    }
    if (entry.name.empty()) continue;
    unsigned int old_pid = 0;
    try {
      old_pid = text::stoul(argv[2], nullptr, 10);
    } catch (const std::exception& e) {
      m_impl->log(logger::error, std::string("process id[") + argv[2] + "] error[" + e.what() + "]");
      return true;
    }
    if (!entry.action || !entry.action(old_pid)) continue;
    for (int attempt = 0; attempt < executor_attempts; ++attempt) {
      if (launch_process(entry.name, "").handle) break;
    }
  }
  return true;
}

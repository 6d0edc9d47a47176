#include "framework/update/auto_update.h"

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
#include <utility>

#include "framework/http/client.h"
#include "framework/text/text.h"
#include "framework/update/file_list.h"
#include "framework/util/file_io.h"
#include "framework/util/util.h"

namespace fs = std::filesystem;

namespace {

constexpr char backup_suffix[] = ".~tmp";
constexpr char staging_suffix[] = ".~new.~tmp";  // a new file written beside its target
constexpr int http_attempts = 3;
constexpr int http_timeout_ms = 60000;
constexpr int executor_attempts = 3;

std::runtime_error system_error(const char* what) {
  return std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// GET with retries: up to three attempts, each with a fresh "random" query value so that
// no cache between the server and us answers.
std::string http_get_data(const std::string& address) {
  for (int attempt = 1;; ++attempt) {
    try {
      const std::string url = address + "?random=" + std::to_string(std::time(nullptr));
      http::client_t client(utf8_to_wstring(url), 0);
      client.session_handle().set_timeouts(http_timeout_ms, http_timeout_ms, http_timeout_ms,
                                           http_timeout_ms);
      std::vector<char> body = client.request({}, "");
      return std::string(body.begin(), body.end());
    } catch (const std::exception&) {
      if (attempt == http_attempts) throw;
    }
  }
}

uint32_t crc32_of(const std::string& data) {
  uLong crc = ::crc32(0L, Z_NULL, 0);
  const Bytef* p = reinterpret_cast<const Bytef*>(data.data());
  size_t left = data.size();
  while (left > 0) {
    uInt n = left > (1u << 30) ? (1u << 30) : static_cast<uInt>(left);
    crc = ::crc32(crc, p, n);
    p += n;
    left -= n;
  }
  return static_cast<uint32_t>(crc);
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

  void info(const std::string& text) const { log(logger::info, text); }
  void error(const std::string& text) const { log(logger::error, text); }

  std::string download_dir() const { return program_dir + update_download_folder; }

  // The download folder, made fresh when it is not there. Anything else than a folder of its
  // own there (a link, wherever it leads) is refused: the downloads would be written, and
  // files removed, beyond it.
  void prepare_download_dir() const {
    const std::string dir = download_dir();
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) {
      if (errno != ENOENT || ::mkdir(dir.c_str(), 0700) != 0) throw system_error("create download folder");
      if (::lstat(dir.c_str(), &st) != 0) throw system_error("create download folder");
    }
    if (!S_ISDIR(st.st_mode)) throw std::runtime_error("download folder[" + dir + "] is not a folder");
  }

  // Creates the folders of a path below the program directory one by one. A link met on the
  // way must stay inside the program folder, checked before anything is created beyond it.
  void make_parent_folders(const std::string& local) const {
    const std::string real_dir = fs::canonical(program_dir).string() + "/";
    // Entry paths are the program directory followed by the path below it.
    if (local.compare(0, program_dir.size(), program_dir) != 0)
      throw std::runtime_error("outside the program folder");
    const fs::path relative = fs::path(local.substr(program_dir.size())).parent_path();
    fs::path path = program_dir;
    for (const fs::path& part : relative) {
      path /= part;
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT || (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST))
          throw system_error("create folder");
        if (::lstat(path.c_str(), &st) != 0) throw system_error("create folder");
      }
      if (S_ISLNK(st.st_mode)) {
        const std::string real = fs::canonical(path).string() + "/";
        if (real.compare(0, real_dir.size(), real_dir) != 0)
          throw std::runtime_error("outside the program folder");
        if (!fs::is_directory(path)) throw std::runtime_error("not a folder");
      } else if (!S_ISDIR(st.st_mode)) {
        throw std::runtime_error("not a folder");
      }
    }
  }

  // Removes every "*.~tmp" file under the folder, except the backups of programs that are
  // still running (the next clean-up after they have ended takes those).
  void remove_all_tmp_files(const std::string& folder) const {
    std::error_code ec;
    fs::path root = fs::is_directory(folder, ec) ? fs::path(folder) : fs::path(folder).parent_path();
    const auto in_use = running_programs();
    std::vector<fs::path> found;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      std::error_code entry_ec;  // a file that went meanwhile does not end the walk
      if (it->is_regular_file(entry_ec) && !it->is_symlink(entry_ec) &&
          it->path().extension() == backup_suffix) {
        found.push_back(it->path());
      }
    }
    if (ec) error("walk folder[" + root.string() + "] error[" + ec.message() + "]");
    for (const fs::path& p : found) {
      struct stat st {};
      if (::stat(p.c_str(), &st) == 0 && in_use.count({st.st_dev, st.st_ino})) continue;
      std::error_code rm;
      fs::remove(p, rm);
      if (rm) error("remove file[" + p.string() + "] error[" + rm.message() + "]");
    }
  }

  // The entries of the list whose local file is missing or differs.
  std::vector<update_file_t> get_file_list(const std::string& base, const std::string& list_path) const {
    std::vector<update_file_t> result;
    try {
      file_list_t list = parse_file_list(http_get_data(base + list_path), base, program_dir);
      for (const std::string& name : list.refused) error("refuse file name[" + name + "]");
      for (update_file_t& entry : list.entries) {
        std::error_code ec;
        if (fs::exists(entry.local_path, ec) && file_crc32(entry.local_path) == entry.crc) continue;
        // Each entry has a download file of its own, even when two name one target.
        entry.temp_path = download_dir() + "/" + std::to_string(result.size());
        result.push_back(std::move(entry));
      }
    } catch (const std::exception& e) {
      error(std::string("win http error[") + e.what() + "]");
      result.clear();
    }
    return result;
  }

  bool download_file(const update_file_t& entry) const {
    try {
      std::error_code ec;
      fs::remove(entry.temp_path, ec);
      const std::string body = http_get_data(entry.url);
      int fd = ::open(entry.temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
      bool written = fd >= 0 && write_all(fd, body);
      if (fd >= 0) written = (::close(fd) == 0) && written;
      if (!written) throw std::runtime_error("write file error[" + std::to_string(errno) + "]");
      if (file_crc32(entry.temp_path) != entry.crc) throw std::runtime_error("crc not equal");
      return true;
    } catch (const std::exception& e) {
      error("download file[" + entry.url + "] error[" + e.what() + "]");
      std::error_code ec;
      fs::remove(entry.temp_path, ec);
      return false;
    }
  }

  bool download_files(const std::vector<update_file_t>& list) const {
    prepare_download_dir();  // a failure ends the run
    size_t done = 0;
    for (const update_file_t& entry : list) {
      info("download file[" + entry.url + "]");
      if (!download_file(entry)) break;
      ++done;
    }
    if (done == list.size()) return true;
    error("download file error, cleanup");
    for (size_t i = 0; i < done; ++i) {
      std::error_code ec;
      fs::remove(list[i].temp_path, ec);
    }
    return false;
  }

  // Puts one new file in place: checked again, written complete beside the target with the
  // old file's mode, the old file kept under its backup name, then renamed over the target.
  void replace_file(const update_file_t& entry, std::vector<std::string>& backed_up) const {
    const std::string& local = entry.local_path;
    make_parent_folders(local);
    // Also through folder links the file must land inside the program folder.
    const std::string real_dir = fs::canonical(program_dir).string() + "/";
    const std::string real_parent = fs::canonical(fs::path(local).parent_path()).string() + "/";
    if (real_parent.compare(0, real_dir.size(), real_dir) != 0) {
      throw std::runtime_error("outside the program folder");
    }
    std::string data;
    if (!read_whole_file(entry.temp_path, data)) throw system_error("read download");
    if (crc32_of(data) != entry.crc) throw std::runtime_error("crc not equal");

    // A file keeps its mode. A link at the target is replaced itself, as a new file: the
    // mode of whatever it leads to is never taken. Nothing else is replaced: a folder (the
    // download folder among them), a FIFO or a device.
    struct stat st {};
    const bool had_old = ::lstat(local.c_str(), &st) == 0;
    if (!had_old && errno != ENOENT) throw system_error("target");
    if (had_old && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
      throw std::runtime_error("not a regular file");
    const mode_t mode = had_old && S_ISREG(st.st_mode) ? st.st_mode & 07777 : new_file_mode(data);

    const std::string staging = local + staging_suffix;
    ::unlink(staging.c_str());
    int fd = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw system_error("create");
    bool ok = write_all(fd, data) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
      std::runtime_error e = system_error("write");
      ::unlink(staging.c_str());
      throw e;
    }

    // The old file stays reachable under its backup name (a running program keeps running
    // from it) until the step has succeeded. A target named twice keeps its first backup.
    const std::string backup = local + backup_suffix;
    if (had_old && std::find(backed_up.begin(), backed_up.end(), local) == backed_up.end()) {
      ::unlink(backup.c_str());
      if (::link(local.c_str(), backup.c_str()) != 0 && ::rename(local.c_str(), backup.c_str()) != 0) {
        std::runtime_error e = system_error("backup");
        ::unlink(staging.c_str());
        throw e;
      }
      backed_up.push_back(local);
    }
    if (::rename(staging.c_str(), local.c_str()) != 0) {
      std::runtime_error e = system_error("rename");
      ::unlink(staging.c_str());
      throw e;
    }
  }

  bool replace_files(const std::vector<update_file_t>& list) const {
    std::vector<std::string> backed_up;
    for (const update_file_t& entry : list) {
      info("replace file[" + entry.local_path + "]");
      try {
        // Every entry was downloaded: a download that is gone fails the step.
        struct stat st {};
        if (::lstat(entry.temp_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
          throw std::runtime_error("download missing");
        replace_file(entry, backed_up);
      } catch (const std::exception& e) {
        error("replace file[" + entry.name + "] error[" + e.what() + "]");
        // Every file moved aside in this step gets its old content back.
        for (auto it = backed_up.rbegin(); it != backed_up.rend(); ++it) {
          if (::rename((*it + backup_suffix).c_str(), it->c_str()) != 0) {
            error("restore file[" + *it + "] error[" + std::strerror(errno) + "]");
          }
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

  void start_executor(const std::string& program, const std::string& pid) const {
    for (int attempt = 0; attempt < executor_attempts; ++attempt) {
      if (launch_process(program, "auto_update " + pid).handle) break;
    }
  }

  void delete_tmp_files() const {
    info("delete tmp files...");
    // Every download lies in the download folder, which goes with everything in it; a link
    // there is removed itself, never what it leads to.
    std::error_code ec;
    fs::remove_all(download_dir(), ec);
    if (ec) error("remove folder[" + download_dir() + "] error[" + ec.message() + "]");
    remove_all_tmp_files(program_dir);
    info("over");
  }

  // The steps after the list: true when files were replaced and the executor started.
  bool run(const std::vector<update_file_t>& list, const std::string& program, const std::string& pid) const {
    for (const update_file_t& entry : list) info("need update file[" + entry.name + "]");
    if (list.empty()) return false;
    info("download files...");
    if (!download_files(list)) return false;
    info("replace files...");
    if (!replace_files(list)) return false;
    if (!need_restart(list)) return false;
    info("start auto update params...");
    start_executor(program, pid);
    return true;
  }
};

auto_update_t::auto_update_t(log_fn_t log, std::set<std::string> restart_names)
    : m_impl(std::make_unique<impl>()) {
  m_impl->log = [log = std::move(log)](logger::level_t level, const std::string& text) {
    if (log) log(level, "[update] " + text);
  };
  m_impl->restart_names = std::move(restart_names);
  m_impl->info("remove all tmp files...");
  m_impl->remove_all_tmp_files(m_impl->program_dir);
}

auto_update_t::~auto_update_t() = default;

bool auto_update_t::update(const std::string& base, const std::string& list_path) {
  m_impl->info("start auto update...");
  const std::string program = get_module_path();
  const std::string pid = std::to_string(::getpid());
  m_impl->info("get file list...");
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
    throw;
  }
  m_impl->delete_tmp_files();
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

// Update runs of a program in a temporary program folder against the stand-in venue web
// server: the program is the test probe copied in as "console".
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zlib.h>
#include <algorithm>
#include <atomic>
#include <cstdio>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/framework_web/standin.h"

namespace fs = std::filesystem;
extern char** environ;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void spit(const fs::path& p, const std::string& text, fs::perms mode = fs::perms(0644)) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
  fs::permissions(p, mode);
}

std::string crc_hex(const std::string& data) {
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08lX", crc);
  return buf;
}

pid_t spawn(const std::string& program, std::vector<std::string> args) {
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  return ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0 ? pid : 0;
}

// The exit status of a child, waiting at most 60 s; -1 when it did not end.
int wait_status(pid_t pid) {
  for (int i = 0; i < 6000; ++i) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

bool alive(pid_t pid) {
  return ::waitpid(pid, nullptr, WNOHANG) == 0;
}

// Waits until a child runs the given program (it has gone through exec).
void wait_exec(pid_t pid, const fs::path& program) {
  for (int i = 0; i < 500; ++i) {
    std::error_code ec;
    if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == program) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

struct entry_t {
  std::string name;
  std::string url;
  std::string crc;
};

std::string list_xml(const std::vector<entry_t>& entries) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<filelist>\r\n";
  for (const auto& e : entries) {
    xml += "  <file name=\"" + e.name + "\" url=\"" + e.url + "\" crc=\"" + e.crc +
           "\" time=\"5a0b3c1d\" del=\"0\" ver=\"1.0.0.2\"/>\r\n";
  }
  return xml + "</filelist>\r\n";
}

// No "*.~tmp" file under the folder.
std::vector<std::string> leftovers(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.path().extension() == ".~tmp" || e.path().filename() == "UpdateTemp") found.push_back(e.path());
  }
  return found;
}

// The folders beneath a held folder, as paths relative to it (links to folders are not folders
// and are not entered). Each name is reached from its own folder, so that paths longer than
// the system takes whole are walked too.
void collect_folders(int dir, const std::string& prefix, std::vector<std::string>& found) {
  DIR* listing = ::fdopendir(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_NE(listing, nullptr);
  while (const dirent* e = ::readdir(listing)) {
    const std::string name = e->d_name;
    struct stat st {};
    if (name == "." || name == ".." || ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(st.st_mode))
      continue;
    found.push_back(prefix + name);
    const int sub = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ASSERT_GE(sub, 0) << prefix + name;
    collect_folders(sub, prefix + name + "/", found);
    ::close(sub);
  }
  ::closedir(listing);
}

std::vector<std::string> folders(const fs::path& dir) {
  std::vector<std::string> found;
  const int held = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_GE(held, 0) << dir;
  if (held >= 0) {
    collect_folders(held, "", found);
    ::close(held);
  }
  std::sort(found.begin(), found.end());
  return found;
}

class update_test : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = fs::path(tmp_.path()) / "program";
    site_ = fs::path(tmp_.path()) / "site";
    other_ = fs::path(tmp_.path()) / "other";
    record_ = fs::path(tmp_.path()) / "record.jsonl";
    // The program writes its day's log into log/, as an installed program folder has it.
    fs::create_directories(program_ / "log");
    fs::create_directories(site_ / "console");
    fs::create_directories(other_);
    fs::copy_file(UPDATE_PROBE, program_ / "console");
    server_ = std::make_unique<testbed::standin_t>(
        "venue_web.py", std::vector<std::string>{"--root", site_.string(), "--record", record_.string()});
  }
  void TearDown() override {
    for (pid_t pid : started_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  std::string base() const { return server_->base_url() + "/"; }
  // The web server again, with further arguments.
  void restart_server(const std::vector<std::string>& extra) {
    server_.reset();
    std::vector<std::string> args{"--root", site_.string(), "--record", record_.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    server_ = std::make_unique<testbed::standin_t>("venue_web.py", args);
  }
  // Waits (at most 60 s) until the server has received a request for the path.
  bool wait_request(const std::string& path) const {
    for (int i = 0; i < 6000; ++i) {
      if (requests().find("\"path\": \"" + path + "\"") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The files under a folder with their contents, links as "-> target".
  static std::map<std::string, std::string> tree(const fs::path& dir) {
    std::map<std::string, std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      const std::string name = fs::relative(e.path(), dir).string();
      if (e.is_symlink())
        found[name] = "-> " + fs::read_symlink(e.path()).string();
      else if (e.is_regular_file())
        found[name] = slurp(e.path());
    }
    return found;
  }
  void serve_list(const std::vector<entry_t>& entries) {
    spit(site_ / "console/console.xml", list_xml(entries));
  }
  // One update run of the program in its folder; its exit status.
  int run_update(std::vector<std::string> restart = {}, const std::string& list_base = {}) {
    std::vector<std::string> args{"update", list_base.empty() ? base() : list_base, "console/console.xml"};
    args.insert(args.end(), restart.begin(), restart.end());
    pid_t pid = spawn((program_ / "console").string(), args);
    return pid ? wait_status(pid) : -1;
  }
  pid_t start(const fs::path& program) {
    pid_t pid = spawn(program.string(), {"60"});
    if (pid) {
      started_.push_back(pid);
      wait_exec(pid, program);
    }
    return pid;
  }
  std::string log() const { return slurp(program_ / "probe.log"); }
  // The lines of the program's day log (each with its CR, without its LF).
  std::vector<std::string> day_log_lines() const {
    std::string text;
    for (const auto& e : fs::directory_iterator(program_ / "log"))
      if (e.path().filename().string().rfind("console-", 0) == 0) text += slurp(e.path());
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string requests() const { return slurp(record_); }

  testbed::temp_dir_t tmp_;
  fs::path program_, site_, other_, record_;
  std::unique_ptr<testbed::standin_t> server_;
  std::vector<pid_t> started_;
};

TEST_F(update_test, replaces_changed_files_only_and_keeps_running_programs_and_modes) {
  const std::string sleep_bytes = slurp("/bin/sleep");
  spit(program_ / "glimmet", sleep_bytes, fs::perms(0750));
  spit(program_ / "data/a.txt", "old a", fs::perms(0640));
  spit(program_ / "b.txt", "same", fs::perms(0600));
  spit(other_ / "outside.txt", "sentinel");
  // A link at a target is replaced itself, as a new file: its target keeps its content, and
  // the target's mode (set-user-id here) is not taken.
  spit(other_ / "tool", "outside tool", fs::perms(04755));
  fs::create_symlink(other_ / "tool", program_ / "tool");
  pid_t glimmet = start(program_ / "glimmet");
  ASSERT_NE(glimmet, 0);

  spit(site_ / "files/glimmet", "new glimmet");
  spit(site_ / "files/a.txt", "new a");
  spit(site_ / "files/b.txt", "same");
  spit(site_ / "files/c.sh", "#!/bin/sh\necho c\n");
  spit(site_ / "files/tool", "new tool");
  spit(site_ / "files/notes.txt", "notes");
  const std::string escape_crc = crc_hex("new a");
  serve_list({
      // Names of the download folder come first: nothing may move it aside.
      {"%root%/UpdateTemp", "files/a.txt", escape_crc},
      {"%root%/UpdateTemp/1", "files/a.txt", escape_crc},
      {"%root%\\glimmet", "files/glimmet", crc_hex("new glimmet")},
      {"%root%/tool", "files/tool", crc_hex("new tool")},
      {"%root%/data/a.txt", "files/a.txt", crc_hex("new a")},
      {"%root%/b.txt", "files/b.txt", crc_hex("same")},
      {"%root%/data/new/c.sh", "files/c.sh", crc_hex("#!/bin/sh\necho c\n")},
      {"%root%/data/\xe8\xaf\xb4\xe6\x98\x8e.txt", "files/notes.txt", crc_hex("notes")},  // 说明.txt
      {"%root%/../other/outside.txt", "files/a.txt", escape_crc},
      {"%root%\\..\\other\\outside.txt", "files/a.txt", escape_crc},
      {"%root%/data/../../other/outside.txt", "files/a.txt", escape_crc},
      {"%system%/../other/outside.txt", "files/a.txt", escape_crc},
      {(other_ / "outside.txt").string(), "files/a.txt", escape_crc},
  });

  EXPECT_EQ(run_update(), 10 << 8);  // replaced, nothing to restart: false
  EXPECT_EQ(slurp(program_ / "glimmet"), "new glimmet");
  EXPECT_EQ(slurp(program_ / "data/a.txt"), "new a");
  EXPECT_EQ(slurp(program_ / "data/new/c.sh"), "#!/bin/sh\necho c\n");
  EXPECT_EQ(fs::status(program_ / "glimmet").permissions(), fs::perms(0750));
  EXPECT_EQ(fs::status(program_ / "data/a.txt").permissions(), fs::perms(0640));
  EXPECT_NE(fs::status(program_ / "data/new/c.sh").permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(slurp(other_ / "outside.txt"), "sentinel");
  EXPECT_EQ(slurp(program_ / "tool"), "new tool");
  EXPECT_FALSE(fs::is_symlink(program_ / "tool"));
  EXPECT_EQ(fs::status(program_ / "tool").permissions() & fs::perms(07111), fs::perms::none);
  EXPECT_EQ(slurp(other_ / "tool"), "outside tool");
  EXPECT_EQ(fs::status(other_ / "tool").permissions(), fs::perms(04755));
  // The replaced link's backup is a link: it goes like any other backup, never what it leads to.
  EXPECT_FALSE(fs::exists(fs::symlink_status(program_ / "tool.~tmp")));

  // The running program goes on from its old file, kept as the backup while it runs.
  EXPECT_TRUE(alive(glimmet));
  EXPECT_EQ(slurp(program_ / "glimmet.~tmp"), sleep_bytes);
  EXPECT_FALSE(fs::exists(program_ / "data/a.txt.~tmp"));
  EXPECT_FALSE(fs::exists(program_ / "UpdateTemp"));

  const std::string seen = requests();
  EXPECT_NE(seen.find("\"path\": \"/console/console.xml\", \"query\": \"random="), std::string::npos) << seen;
  EXPECT_NE(seen.find("\"path\": \"/files/glimmet\""), std::string::npos);
  EXPECT_EQ(seen.find("\"path\": \"/files/b.txt\""), std::string::npos) << "an unchanged file was fetched";
  // The file list is UTF-8; the program writes its names to the disk as they are, and logs
  // them in GBK like every other text of its log.
  EXPECT_EQ(slurp(program_ / "data/\xe8\xaf\xb4\xe6\x98\x8e.txt"), "notes");
  const std::string lines = log();
  EXPECT_NE(lines.find("need update file[%root%/data/\xcb\xb5\xc3\xf7.txt]"), std::string::npos) << lines;
  for (const char* refused : {"%root%/UpdateTemp", "%root%/UpdateTemp/1", "%root%/../other/outside.txt",
                              "%root%\\..\\other\\outside.txt", "%root%/data/../../other/outside.txt",
                              "%system%/../other/outside.txt"}) {
    EXPECT_NE(lines.find(std::string("5 [update] refuse file name[") + refused + "]"), std::string::npos)
        << refused;
  }

  // A second run finds nothing to do and fetches nothing but the list.
  std::ofstream(record_, std::ios::trunc).close();
  std::ofstream(program_ / "probe.log", std::ios::trunc).close();
  EXPECT_EQ(run_update(), 10 << 8);
  EXPECT_EQ(requests().find("/files/"), std::string::npos);
  EXPECT_EQ(log().find("download files..."), std::string::npos) << log();
  EXPECT_NE(log().find("2 [update] over"), std::string::npos);

  ::kill(glimmet, SIGKILL);
  ::waitpid(glimmet, nullptr, 0);
  started_.clear();
}

TEST_F(update_test, a_file_name_with_a_line_break_stays_inside_its_log_line) {
  // The list's XML carries CR LF in the name as character references.
  serve_list({{"%root%\\x&#13;&#10;2026-01-01 00:00:00 error [forged]", "files/x.txt", "0"}});
  EXPECT_EQ(run_update(), 10 << 8);
  int refusals = 0;
  const std::vector<std::string> lines = day_log_lines();
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    EXPECT_EQ(line.rfind("2026-01-01 00:00:00", 0), std::string::npos) << "a forged line";
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\r');
    if (line.find("refuse file name[") == std::string::npos) continue;
    ++refusals;
    ASSERT_GT(line.size(), 19u);
    EXPECT_EQ(line.substr(19),
              " error [[update] refuse file name[%root%\\x\\r\\n2026-01-01 00:00:00 error [forged]]]\r");
  }
  EXPECT_EQ(refusals, 1);
  EXPECT_GE(lines.size(), 2u);  // the run's other lines came too
}

TEST_F(update_test, logged_addresses_show_no_password_and_no_token) {
  // The list's address carries a user and a password, the files' addresses a token; the
  // first download succeeds, the second fails its check.
  spit(site_ / "files/a.txt", "new a");
  spit(site_ / "files/b.txt", "new b");
  serve_list({{"%root%/a.txt", "files/a.txt?token=s3cret&v=1", crc_hex("new a")},
              {"%root%/b.txt", "files/b.txt?netbar_token=s3cret", crc_hex("other b")}});
  const std::string list_base = "http://op:s3cret@" + base().substr(std::string("http://").size());
  EXPECT_EQ(run_update({}, list_base), 10 << 8);
  ASSERT_TRUE(wait_request("/files/b.txt"));
  std::string text;
  for (const std::string& line : day_log_lines()) text += line + "\n";
  const std::string shown = "http://op:***@" + base().substr(std::string("http://").size());
  EXPECT_NE(text.find("[update] download file[" + shown + "files/a.txt?token=***&v=1]"), std::string::npos)
      << text;
  EXPECT_NE(
      text.find("[update] download file[" + shown + "files/b.txt?netbar_token=***] error[crc not equal]"),
      std::string::npos)
      << text;
  EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
}

TEST_F(update_test, failed_runs_leave_every_old_file_in_place) {
  spit(site_ / "files/a.txt", "new a");
  spit(site_ / "files/x.txt", "new x");
  spit(site_ / "files/evil", "evil");
  const entry_t a{"%root%/data/a.txt", "files/a.txt", crc_hex("new a")};
  const entry_t x{"%root%/x.txt", "files/x.txt", crc_hex("new x")};
  // New folders in an existing one, 5 KiB deep all told: each folder can be made, but the
  // path is too long to check where the last one stands.
  std::string deep = "%root%/data";
  for (int i = 0; i < 25; ++i) deep += "/" + std::string(200, static_cast<char>('a' + i));
  deep += "/y";
  // New folders, then a file name too long to write beside its target.
  const std::string long_leaf = "%root%/data/new/newer/" + std::string(250, 'f');
  struct {
    const char* what;
    std::string list;  // "" for no list at all
    std::string logged;
  } cases[] = {
      {"wrong bytes", list_xml({a, {x.name, "files/evil", x.crc}}), "download file error, cleanup"},
      {"missing file", list_xml({a, {x.name, "files/missing", x.crc}}), "error[404 Not Found]"},
      {"malformed list",
       "<filelist><file name=\"%root%/data/a.txt\" url=\"files/a.txt\" crc=\"" + a.crc + "\">",
       "2 [update] over"},
      {"list that is no XML", "<filelist><file name=\"%root%/x.txt\" url=\"files/x.txt\"/></list>",
       "5 [update] parse xml error[Start-end tags mismatch]"},
      {"missing list", "", "5 [update] win http error[404 Not Found]"},
      {"replace fails", list_xml({a, x, {"%root%/blocker/y", "files/x.txt", x.crc}}),
       "5 [update] replace file[%root%/blocker/y] error["},
      {"folder link leads outside", list_xml({a, x, {"%root%/linked/outside.txt", "files/x.txt", x.crc}}),
       "5 [update] replace file[%root%/linked/outside.txt] error[outside the program folder]"},
      {"new folder beyond a folder link", list_xml({a, x, {"%root%/linked/made/y", "files/x.txt", x.crc}}),
       "5 [update] replace file[%root%/linked/made/y] error[outside the program folder]"},
      {"download folder is a link", list_xml({a, x}), "5 [update] auto update error[download folder["},
      {"FIFO at a target", list_xml({a, x, {"%root%/pipe", "files/x.txt", x.crc}}),
       "5 [update] replace file[%root%/pipe] error[not a regular file]"},
      {"folder at a target", list_xml({a, x, {"%root%/data", "files/x.txt", x.crc}}),
       "5 [update] replace file[%root%/data] error[not a regular file]"},
      {"folders made for a path too long", list_xml({a, x, {deep, "files/x.txt", x.crc}}),
       "5 [update] replace file[" + deep + "] error["},
      {"folders made for a name too long", list_xml({a, x, {long_leaf, "files/x.txt", x.crc}}),
       "5 [update] replace file[" + long_leaf + "] error[create: File name too long]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    spit(program_ / "data/a.txt", "old a", fs::perms(0640));
    spit(program_ / "x.txt", "old x");
    spit(program_ / "blocker", "a file where a folder would be needed");
    spit(other_ / "outside.txt", "sentinel");
    spit(other_ / "0", "sentinel 0");        // where the first download would go through a link
    spit(other_ / "keep.~tmp", "not ours");  // the clean-up never walks through a folder link
    if (!fs::exists(program_ / "linked")) fs::create_directory_symlink(other_, program_ / "linked");
    if (!fs::exists(program_ / "pipe")) {
      ASSERT_EQ(::mkfifo((program_ / "pipe").c_str(), 0600), 0);
    }
    if (std::string(c.what) == "download folder is a link") {
      fs::create_directory_symlink(other_, program_ / "UpdateTemp");
    }
    fs::remove(site_ / "console/console.xml");
    if (!c.list.empty()) spit(site_ / "console/console.xml", c.list);
    std::ofstream(program_ / "probe.log", std::ios::trunc).close();
    // A failed step takes away the folders it made, and only those.
    const std::vector<std::string> folders_before = folders(program_);

    EXPECT_EQ(run_update(), 10 << 8);
    EXPECT_EQ(folders(program_), folders_before);
    EXPECT_EQ(slurp(program_ / "data/a.txt"), "old a");
    EXPECT_EQ(slurp(program_ / "x.txt"), "old x");
    EXPECT_EQ(fs::status(program_ / "data/a.txt").permissions(), fs::perms(0640));
    EXPECT_EQ(slurp(other_ / "outside.txt"), "sentinel");
    EXPECT_EQ(slurp(other_ / "0"), "sentinel 0");
    EXPECT_FALSE(fs::exists(other_ / "made"));
    EXPECT_EQ(slurp(other_ / "keep.~tmp"), "not ours");
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(program_ / "pipe")));
    EXPECT_EQ(leftovers(program_), std::vector<std::string>{});
    EXPECT_NE(log().find(c.logged), std::string::npos) << log();
  }
}

TEST_F(update_test, a_download_folder_swapped_for_a_link_while_a_download_waits_fails_the_run) {
  spit(program_ / "data/a.txt", "old a");
  spit(program_ / "x.txt", "old x");
  spit(site_ / "files/a.txt", "new a");
  spit(site_ / "files/x.txt", "new x");
  serve_list({{"%root%/data/a.txt", "files/a.txt", crc_hex("new a")},
              {"%root%/x.txt", "files/x.txt", crc_hex("new x")}});
  // Where the downloads would go through the link.
  spit(other_ / "0", "sentinel 0");
  spit(other_ / "1", "sentinel 1");
  const fs::path gate = fs::path(tmp_.path()) / "gate";
  restart_server({"--hold", "/files/x.txt", "--hold-until", gate.string()});

  pid_t run = spawn((program_ / "console").string(), {"update", base(), "console/console.xml"});
  ASSERT_NE(run, 0);
  started_.push_back(run);
  // The second download waits at the server: the first one lies in the download folder.
  ASSERT_TRUE(wait_request("/files/x.txt")) << log();
  fs::rename(program_ / "UpdateTemp", program_ / "UpdateTemp.moved");
  fs::create_directory_symlink(other_, program_ / "UpdateTemp");
  spit(gate, "go");
  EXPECT_EQ(wait_status(run), 10 << 8);
  started_.clear();

  EXPECT_NE(log().find("5 [update] download file[" + base() + "files/x.txt] error[download folder[" +
                       (program_ / "UpdateTemp").string() + "] changed]"),
            std::string::npos)
      << log();
  EXPECT_NE(log().find("5 [update] download file error, cleanup"), std::string::npos);
  EXPECT_EQ(log().find("replace files..."), std::string::npos);
  EXPECT_EQ(slurp(program_ / "data/a.txt"), "old a");
  EXPECT_EQ(slurp(program_ / "x.txt"), "old x");
  // Nothing outside changed; the link went, and the moved folder holds no download.
  EXPECT_EQ(tree(other_), (std::map<std::string, std::string>{{"0", "sentinel 0"}, {"1", "sentinel 1"}}));
  EXPECT_EQ(leftovers(program_), std::vector<std::string>{});
  EXPECT_TRUE(fs::is_empty(program_ / "UpdateTemp.moved"));
}

TEST_F(update_test, a_target_folder_swapped_for_a_link_during_runs_changes_nothing_outside) {
  spit(site_ / "files/a.txt", "new a");
  serve_list({{"%root%/data/a.txt", "files/a.txt", crc_hex("new a")}});
  spit(other_ / "a.txt", "sentinel");
  const std::map<std::string, std::string> outside = tree(other_);
  fs::create_directory_symlink(other_, program_ / "data_link");
  int failed = 0, replaced = 0;
  for (int attempt = 0; attempt < 30; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    spit(program_ / "data/a.txt", "old a");
    std::ofstream(program_ / "probe.log", std::ios::trunc).close();
    // "data" and the link to the outside folder trade names over and over while the run goes:
    // each name always stands for one of the two.
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
      int swaps = 0;
      while (!stop) {
        if (::renameat2(AT_FDCWD, (program_ / "data").c_str(), AT_FDCWD, (program_ / "data_link").c_str(),
                        RENAME_EXCHANGE) == 0)
          ++swaps;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
      // The folder back under its name.
      if (fs::is_symlink(program_ / "data"))
        ::renameat2(AT_FDCWD, (program_ / "data").c_str(), AT_FDCWD, (program_ / "data_link").c_str(),
                    RENAME_EXCHANGE);
    });
    const int status = run_update();
    stop = true;
    swapper.join();
    ASSERT_EQ(status, 10 << 8);
    ASSERT_TRUE(fs::is_directory(fs::symlink_status(program_ / "data")));

    EXPECT_EQ(tree(other_), outside);
    // A run that failed left the old file; one that went through put the new one in place.
    const std::string lines = log();
    if (lines.find("5 [update]") != std::string::npos) {
      ++failed;
      EXPECT_NE(lines.find("5 [update] replace file[%root%/data/a.txt] error["), std::string::npos) << lines;
      EXPECT_EQ(slurp(program_ / "data/a.txt"), "old a") << lines;
    } else {
      ++replaced;
      EXPECT_EQ(slurp(program_ / "data/a.txt"), "new a") << lines;
    }
  }
  std::printf("%d runs failed on a swapped folder, %d replaced the file\n", failed, replaced);
}

TEST_F(update_test, a_new_program_file_restarts_the_program_through_its_executor) {
  // Orphans of the executor come to this process, so that every one can be reaped.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const std::string sleep_bytes = slurp("/bin/sleep");
  spit(program_ / "glimmet", sleep_bytes, fs::perms(0755));
  spit(program_ / "hubrello", sleep_bytes, fs::perms(0755));
  spit(other_ / "glimmet", sleep_bytes, fs::perms(0755));
  pid_t glimmet = start(program_ / "glimmet");
  pid_t hubrello = start(program_ / "hubrello");
  pid_t unrelated = start(other_ / "glimmet");
  ASSERT_TRUE(glimmet && hubrello && unrelated);

  const std::string new_console = slurp(UPDATE_PROBE) + std::string("\n-- build 2 --\n");
  spit(site_ / "files/console", new_console);
  serve_list({{"%root%\\console", "files/console", crc_hex(new_console)}});

  pid_t old_console =
      spawn((program_ / "console").string(), {"update", base(), "console/console.xml", "console"});
  ASSERT_NE(old_console, 0);
  started_.push_back(old_console);
  const int status = wait_status(old_console);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the old console was not ended: " << status << "\n" << log();
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  started_.erase(started_.begin() + static_cast<long>(started_.size()) - 1);

  // The new console starts from the new file.
  pid_t new_pid = 0;
  for (int i = 0; i < 2000 && !new_pid; ++i) {
    for (const auto& e : fs::directory_iterator(program_)) {
      const std::string f = e.path().filename().string();
      if (f.rfind("started.", 0) == 0) new_pid = std::stoi(f.substr(8));
    }
    if (!new_pid) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(new_pid, 0) << log();
  started_.push_back(new_pid);
  EXPECT_EQ(slurp(program_ / "console"), new_console);
  EXPECT_EQ(::kill(new_pid, 0), 0);

  EXPECT_NE(wait_status(glimmet), -1) << "glimmet of the program folder still runs";
  EXPECT_NE(wait_status(hubrello), -1) << "hubrello of the program folder still runs";
  EXPECT_TRUE(alive(unrelated));
  // The old console's backup went at the new start, once nothing ran from it.
  EXPECT_FALSE(fs::exists(program_ / "console.~tmp"));
  const std::string lines = log();
  EXPECT_NE(lines.find("2 [update] start auto update params..."), std::string::npos) << lines;
  EXPECT_NE(lines.find("2 [update] run auto update executor[auto_update]"), std::string::npos) << lines;
}

}  // namespace

// The console program as an operator starts it: the executable in a program folder of its own,
// on a private X server, against the stand-in core server (port 22201 of this process's own
// loopback address), the stand-in web API (on its configured address) and the stand-in venue web
// server; typed into with xdotool.
#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <link.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/windows/app.h"
#include "core_server_fixture.h"
#include "framework/text/text.h"
#include "framework/translate/md5.h"
#include "framework/util/util.h"
#include "tests/framework_web/standin.h"
#include "x_driver.h"

namespace fs = std::filesystem;
using console_program_test::run;
using console_program_test::type_text;
using console_program_test::xdotool;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

constexpr const char* k_account = "cashier01";
constexpr const char* k_password = "pa\"ss w0rd";
constexpr unsigned k_netbar_id = 7;
constexpr const char* k_netbar_token = "NB+tok/=1";

std::string own_loopback_address() {
  const unsigned pid = static_cast<unsigned>(::getpid());
  return "127." + std::to_string(64 + ((pid >> 16) & 0x3f)) + "." + std::to_string((pid >> 8) & 0xff) + "." +
         std::to_string(1 + (pid & 0x7f));
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds bound = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

bool alive(pid_t pid) {
  return ::kill(pid, 0) == 0 &&
         slurp("/proc/" + std::to_string(pid) + "/stat").find(") Z ") == std::string::npos;
}

// The processes of our user whose executable is `exe`.
std::vector<pid_t> processes_of(const std::string& exe) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (own_process_exe(static_cast<unsigned>(std::stoul(name))) == exe) found.push_back(std::stoi(name));
  }
  return found;
}

// The WebKit web processes that `parent` started and that still run.
std::vector<pid_t> web_processes_of(pid_t parent) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    if (fs::read_symlink(entry.path() / "exe", ec).filename() != "WebKitWebProcess" || ec) continue;
    const std::string stat = slurp((entry.path() / "stat").string());
    const auto paren = stat.rfind(')');
    // After the command: " <state> <parent id> ..."; a zombie has ended already.
    if (paren == std::string::npos || stat.compare(paren, 4, ") Z ") == 0) continue;
    if (std::atoi(stat.c_str() + paren + 4) == parent) found.push_back(std::stoi(name));
  }
  return found;
}

// The sockets that process `pid` holds, as their descriptor links read ("socket:[inode]");
// empty for a process we may not look into.
std::set<std::string> sockets_of(pid_t pid) {
  std::set<std::string> found;
  std::error_code ec;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string target = fs::read_symlink(it->path(), ec);
    if (!ec && target.compare(0, 8, "socket:[") == 0) found.insert(target);
    ec.clear();
  }
  return found;
}

// Every TCP socket of the machine's network, as "socket:[inode]".
std::set<std::string> tcp_sockets() {
  std::set<std::string> found;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::istringstream lines(slurp(table));
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string field;
      for (int i = 0; i < 10 && fields >> field; ++i) {
      }
      if (fields) found.insert("socket:[" + field + "]");
    }
  }
  return found;
}

class console_program : public ::testing::Test {
 protected:
  void SetUp() override {
    // One folder for each test; a case of a table ("Name/case") gets a folder of its own too.
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(test.begin(), test.end(), '/', '-');
    m_folder = fs::path(TOVIK_TEST_RUN_DIR) / ("console-" + std::to_string(::getpid()) + "-" + test);
    fs::remove_all(m_folder);
    fs::create_directories(m_folder / "config");
    fs::create_directories(m_folder / "skin");
    fs::create_directories(m_folder / "xdg-config");
    // The runtime folder of the single-instance socket: a short path (a socket's path is limited
    // to 107 bytes), mode 0700.
    std::string run_dir = "/tmp/tovik-test-XXXXXX";
    ASSERT_NE(::mkdtemp(run_dir.data()), nullptr);
    m_run_dir = run_dir;
    // The program and the page module it loads after the logon.
    for (const char* file : {"console", "console_pages.so"}) {
      std::error_code ec;
      fs::create_hard_link(fs::path(TOVIK_PROGRAM_DIR) / file, m_folder / file, ec);
      if (ec) fs::copy_file(fs::path(TOVIK_PROGRAM_DIR) / file, m_folder / file);
    }
    fs::copy_file(fs::path(TOVIK_PROGRAM_DIR) / "skin/consoleskin.zip", m_folder / "skin/consoleskin.zip");
    std::ofstream(m_folder / "config/config.ini") << "[log]\nlevel=1\n";
    m_host = own_loopback_address();
    xdotool("mousemove 1270 1010");
  }

  void TearDown() override {
    for (pid_t pid : m_started)
      if (alive(pid)) ::kill(pid, SIGKILL);
    for (pid_t pid : m_started) ::waitpid(pid, nullptr, 0);
    // A console the update executor started belongs to no one here.
    for (pid_t pid : processes_of((m_folder / "console").string())) ::kill(pid, SIGKILL);
    m_venue_web.reset();
    m_web_api.reset();
    m_server.reset();
    fs::remove_all(m_folder);
    if (!m_run_dir.empty()) fs::remove_all(m_run_dir);
  }

  // The stand-ins: the core server answers the announcement with the venue and the venue web
  // server's port; the web API knows the venue and the account.
  void start_servers() {
    m_server = std::make_unique<core_server_t>(m_host, 22201);
    m_web_dir = std::make_unique<testbed::temp_dir_t>();
    m_web_api = std::make_unique<testbed::standin_t>(
        "web_api.py",
        std::vector<std::string>{"--host", "127.0.0.1", "--port", "18081", "--record",
                                 m_web_dir->path() + "/requests.jsonl", "--scenario", "check", "--token",
                                 "OP-7f3a", "--account", std::string(k_account) + ":" + k_password,
                                 "--netbar", std::to_string(k_netbar_id) + ":" + k_netbar_token});
    m_venue_web = std::make_unique<testbed::standin_t>(
        "venue_web.py",
        std::vector<std::string>{"--host", m_host, "--record", m_web_dir->path() + "/venue.jsonl"});
    Json::Value request;
    request["cmd"] = "set_script";
    Json::Value venue;
    venue["type"] = "core.netbar_info";
    venue["fields"] = netbar(k_netbar_id);
    Json::Value web;
    web["type"] = "core.http_svr_info";
    web["fields"]["port"] = std::to_string(m_venue_web->port());
    request["messages"].append(venue);
    request["messages"].append(web);
    m_server->cmd(request);
  }
  Json::Value netbar(unsigned id) {
    Json::Value fields;
    fields["netbar_id"] = id;
    fields["netbar_token"] = id == k_netbar_id ? k_netbar_token : "other-venue-token";
    fields["netbar_name"] = "星光网吧";
    fields["contacts"] = "张三";
    return fields;
  }
  // The web API's requests: (path, query).
  std::vector<std::pair<std::string, std::string>> web_api_requests() {
    return recorded_requests(m_web_dir->path() + "/requests.jsonl");
  }
  // The venue web server's requests: (path, query).
  std::vector<std::pair<std::string, std::string>> venue_web_requests() {
    return recorded_requests(m_web_dir->path() + "/venue.jsonl");
  }
  static std::vector<std::pair<std::string, std::string>> recorded_requests(const std::string& file) {
    std::vector<std::pair<std::string, std::string>> requests;
    for (const std::string& line : testbed::read_lines(file)) {
      Json::Value entry;
      std::istringstream in(line);
      std::string errors;
      if (Json::parseFromStream(Json::CharReaderBuilder(), in, &entry, &errors))
        requests.emplace_back(entry["path"].asString(), entry["query"].asString());
    }
    return requests;
  }
  // The console's log lines that reached the core server, as they came (GBK).
  std::string log_text() {
    std::string text;
    const Json::Value reply = m_server->cmd("log_lines");
    for (const Json::Value& line : reply["lines"]) text += base64_decode(line[1].asString());
    return text;
  }

  // Starts a program of the folder (the console unless named) with the test's environment.
  pid_t start(const std::vector<std::string>& args, const std::string& program = "console") {
    const std::string path = (m_folder / program).string();
    const std::string out = (m_folder / ("out-" + std::to_string(m_started.size()) + ".txt")).string();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::setenv("XDG_CONFIG_HOME", (m_folder / "xdg-config").c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", m_run_dir.c_str(), 1);
      ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
      const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
      }
      std::vector<char*> argv{const_cast<char*>(path.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(path.c_str(), argv.data());
      ::_exit(127);
    }
    m_started.push_back(pid);
    return pid;
  }
  // Waits (bounded) for a started process to end; its wait status, or -1 when it still runs.
  int wait_exit(pid_t pid, std::chrono::milliseconds bound = 30s) {
    int status = -1;
    const bool ended = wait_for(
        [&] {
          int s = 0;
          if (::waitpid(pid, &s, WNOHANG) == pid) {
            status = s;
            return true;
          }
          return false;
        },
        bound);
    return ended ? status : -1;
  }
  // A plain program under a name of the folder (a stand-in for a sibling program).
  pid_t start_dummy(const fs::path& folder, const std::string& name) {
    fs::create_directories(folder);
    fs::copy_file("/bin/sleep", folder / name, fs::copy_options::overwrite_existing);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      const std::string path = (folder / name).string();
      ::execl(path.c_str(), name.c_str(), "120", nullptr);
      ::_exit(127);
    }
    m_started.push_back(pid);
    wait_for([&] { return own_process_exe(static_cast<unsigned>(pid)) == (folder / name).string(); });
    return pid;
  }

  // The console's logon window: its X id once it is mapped; "" when it never shows.
  std::string logon_window(pid_t pid) {
    std::string id;
    wait_for([&] {
      id = run("xdotool search --onlyvisible --pid " + std::to_string(pid) + " --name Vemora 2>/dev/null");
      return !id.empty();
    });
    return id.substr(0, id.find('\n'));
  }
  // Types the logon into the window: the address, Tab, the account, Tab, the password, Enter.
  void type_logon(const std::string& window) {
    const std::string geometry = run("xdotool getwindowgeometry --shell " + window);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(geometry, m, std::regex("X=(\\d+)\\s+Y=(\\d+)")));
    const int x = std::stoi(m[1]), y = std::stoi(m[2]);
    console_program_test::click_at(x + 162, y + 153);  // the address's first octet
    type_text(m_host);
    xdotool("key Tab");
    type_text(k_account);
    xdotool("key Tab");
    type_text(k_password);
    xdotool("key Return");
  }
  void log_on(pid_t console) {
    const std::string window = logon_window(console);
    ASSERT_FALSE(window.empty()) << slurp((m_folder / "out-0.txt").string());
    type_logon(window);
    ASSERT_TRUE(wait_for([&] { return log_text().find("logon done") != std::string::npos; }))
        << log_text() << slurp((m_folder / "out-0.txt").string());
  }

  fs::path m_folder;
  std::string m_run_dir;
  std::string m_host;
  std::vector<pid_t> m_started;
  std::unique_ptr<core_server_t> m_server;
  std::unique_ptr<testbed::temp_dir_t> m_web_dir;
  std::unique_ptr<testbed::standin_t> m_web_api;
  std::unique_ptr<testbed::standin_t> m_venue_web;
};

TEST_F(console_program, RoadOfOneLogonAndAnOrderlyExit) {
  start_servers();
  const pid_t console = start({});
  log_on(console);

  // The announcement and the web-API logon of the venue with the typed account.
  ASSERT_EQ(m_server->wait_frames(1, "session_type"), 1);
  EXPECT_EQ(m_server->frames("session_type")[0]["fields"]["type"].asString(), "console_session");
  const auto requests = web_api_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].first, "/user/login/dologin");
  EXPECT_NE(requests[0].second.find("username=cashier01"), std::string::npos) << requests[0].second;
  EXPECT_NE(requests[0].second.find("password=" + md5_hex_string(k_password)), std::string::npos);
  // serverip for the page-host programs; no remembered logon without the tick.
  EXPECT_NE(slurp((m_folder / "config/config.ini").string()).find("serverip=" + m_host), std::string::npos);
  EXPECT_FALSE(fs::exists(m_folder / "config/user.dat"));
  // No credential in the log lines.
  const std::string log = log_text();
  EXPECT_EQ(log.find(k_password), std::string::npos);
  EXPECT_EQ(log.find(md5_hex_string(k_password)), std::string::npos);
  EXPECT_EQ(log.find(k_netbar_token), std::string::npos);
  // The main window shows the console's home page from the venue's web server.
  EXPECT_TRUE(wait_for([&] {
    for (const auto& request : venue_web_requests())
      if (request.first == "/html/console/dist/index.html") return true;
    return false;
  })) << log_text();
  // Of the console's titled windows only the main window shows; the relogon window waits hidden.
  const auto shown_geometries = [&] {
    std::string shown;
    for (const std::string& id : split_lines(run("xdotool search --onlyvisible --pid " +
                                                 std::to_string(console) + " --name Vemora 2>/dev/null")))
      shown += run("xdotool getwindowgeometry " + id + " | grep Geometry");
    return shown;
  };
  const std::string shown = shown_geometries();
  EXPECT_NE(shown.find("Geometry"), std::string::npos) << "the main window shows";
  EXPECT_EQ(shown.find("490x340"), std::string::npos) << shown;

  // The browser's processes started after the console connected: none of them (nor any other
  // process) holds a connection of the console. What the console inherited from this test is
  // not its own.
  std::set<std::string> connections;
  const std::set<std::string> tcp = tcp_sockets();
  const std::set<std::string> inherited = sockets_of(::getpid());
  for (const std::string& socket : sockets_of(console))
    if (tcp.count(socket) && !inherited.count(socket)) connections.insert(socket);
  EXPECT_FALSE(connections.empty()) << "the core-server link";
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos || std::stoi(name) == console) continue;
    for (const std::string& socket : sockets_of(std::stoi(name)))
      EXPECT_EQ(connections.count(socket), 0u)
          << "process " << name << " (" << own_process_exe(std::stoul(name)) << ") holds " << socket;
  }

  // The same venue announced again: the console logs out and on again.
  Json::Value send;
  send["cmd"] = "send";
  send["type"] = "core.netbar_info";
  send["fields"] = netbar(k_netbar_id);
  send["conn"] = m_server->frames("session_type")[0]["conn"];
  m_server->cmd(send);
  ASSERT_TRUE(wait_for([&] { return web_api_requests().size() >= 3; }));
  EXPECT_EQ(web_api_requests()[1].first, "/user/login/logout");
  EXPECT_EQ(web_api_requests()[2].first, "/user/login/dologin");

  // A quit signal ends the console through its orderly exit: the connection closes, code 0; the
  // sibling programs of its folder end with it, programs of the same name elsewhere stay.
  const pid_t glimmet = start_dummy(m_folder, "glimmet");
  const pid_t quillex = start_dummy(m_folder, "quillex");
  const pid_t elsewhere = start_dummy(m_folder / "elsewhere", "hubrello");
  ::kill(console, SIGTERM);
  const int status = wait_exit(console);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(wait_for([&] { return m_server->cmd("stats")["active"].asInt() == 0; }));
  EXPECT_FALSE(alive(glimmet));
  EXPECT_FALSE(alive(quillex));
  EXPECT_TRUE(alive(elsewhere));
}

// After the logon the hidden cache view and the main window's home page run in one web process.
TEST_F(console_program, AfterLogonTheCacheViewAndTheMainWindowShareOneWebProcess) {
  start_servers();
  const pid_t console = start({});
  log_on(console);
  // The home page loads only after the cache view's blank page: both views are there.
  ASSERT_TRUE(wait_for([&] {
    for (const auto& request : venue_web_requests())
      if (request.first == "/html/console/dist/index.html") return true;
    return false;
  })) << log_text();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(web_processes_of(console).size(), 1u) << log_text();
}

// The page windows and the browser stack beneath them are loaded only once the operator has
// logged on: the logon window shows without them.
TEST_F(console_program, TheBrowserStackIsLoadedOnlyAfterTheLogon) {
  start_servers();
  const pid_t console = start({});
  const std::string maps = "/proc/" + std::to_string(console) + "/maps";
  const auto mapped = [&](const std::string& file) { return slurp(maps).find(file) != std::string::npos; };
  const std::string window = logon_window(console);
  ASSERT_FALSE(window.empty()) << slurp((m_folder / "out-0.txt").string());
  EXPECT_FALSE(mapped("/console_pages.so"));
  EXPECT_FALSE(mapped("/libwebkit2gtk-"));
  EXPECT_FALSE(mapped("/libjavascriptcoregtk-"));
  type_logon(window);
  ASSERT_TRUE(wait_for([&] { return log_text().find("logon done") != std::string::npos; })) << log_text();
  EXPECT_TRUE(mapped((m_folder / "console_pages.so").string()));
  EXPECT_TRUE(mapped("/libwebkit2gtk-"));
}

// A program folder without the page module: the console logs on, then ends saying why.
TEST_F(console_program, WithoutItsPageModuleTheConsoleEndsAfterTheLogonSayingWhy) {
  fs::remove(m_folder / "console_pages.so");
  start_servers();
  const pid_t console = start({});
  const std::string window = logon_window(console);
  ASSERT_FALSE(window.empty()) << slurp((m_folder / "out-0.txt").string());
  type_logon(window);
  const int status = wait_exit(console);
  const std::string out = slurp((m_folder / "out-0.txt").string());
  ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << out;
  EXPECT_NE(
      out.find("console: the page windows cannot be loaded: " + (m_folder / "console_pages.so").string()),
      std::string::npos)
      << out;
  EXPECT_EQ(log_text().find("logon done"), std::string::npos);
}

// A damaged or foreign page module in the program folder: how the file is spoilt, and the reason
// the console gives for it.
struct damaged_module_t {
  const char* name;
  std::function<void(std::string& bytes)> damage;
  const char* reason;
};
void PrintTo(const damaged_module_t& damaged, std::ostream* out) {
  *out << damaged.name;
}

class console_program_damaged_module : public console_program,
                                       public ::testing::WithParamInterface<damaged_module_t> {
 protected:
  // The files of a folder and their bytes.
  static std::map<std::string, std::string> files_of(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
      files[entry.path().filename()] = slurp(entry.path().string());
    return files;
  }
};

// The console logs on, then ends as it does without its page module (code 0), saying why on the
// standard error and in its log: no crash, no crash report, and config/ as it was.
TEST_P(console_program_damaged_module, TheConsoleEndsSayingWhyWithoutACrash) {
  const fs::path module = m_folder / "console_pages.so";
  std::string bytes = slurp(module.string());
  ASSERT_GT(bytes.size(), 64u);
  GetParam().damage(bytes);
  // The folder's file is a link to the build's module: a new file takes its place.
  fs::remove(module);
  std::ofstream(module, std::ios::binary) << bytes;
  // The address the logon writes is there already: nothing else may change the folder.
  std::ofstream(m_folder / "config/config.ini") << "[log]\nlevel=1\n[config]\nserverip=" << m_host << "\n";
  const auto config = files_of(m_folder / "config");

  start_servers();
  const pid_t console = start({});
  const std::string window = logon_window(console);
  ASSERT_FALSE(window.empty()) << slurp((m_folder / "out-0.txt").string());
  type_logon(window);
  const int status = wait_exit(console);
  const std::string out = slurp((m_folder / "out-0.txt").string());
  ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << out;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string reason =
      "the page windows cannot be loaded: " + module.string() + ": " + GetParam().reason;
  EXPECT_NE(out.find("console: " + reason), std::string::npos) << out;
  EXPECT_TRUE(wait_for([&] { return log_text().find(reason) != std::string::npos; })) << log_text();
  EXPECT_EQ(log_text().find("logon done"), std::string::npos);
  EXPECT_TRUE(!fs::exists(m_folder / "Dump") || fs::is_empty(m_folder / "Dump"));
  EXPECT_EQ(files_of(m_folder / "config"), config);
}

INSTANTIATE_TEST_SUITE_P(
    PageModules, console_program_damaged_module,
    ::testing::Values(
        // A copy that stopped a third of the way into what the loader maps (the debug
        // information after it makes up most of the file).
        damaged_module_t{"cut_to_a_third",
                         [](std::string& b) {
                           ElfW(Ehdr) h;
                           std::memcpy(&h, b.data(), sizeof h);
                           size_t end = 0;
                           for (size_t i = 0; i < h.e_phnum; ++i) {
                             ElfW(Phdr) p;
                             std::memcpy(&p, b.data() + h.e_phoff + i * sizeof p, sizeof p);
                             if (p.p_type == PT_LOAD) end = std::max<size_t>(end, p.p_offset + p.p_filesz);
                           }
                           b.resize(end / 3);
                         },
                         "the loadable segment of program header"},
        damaged_module_t{"empty", [](std::string& b) { b.clear(); }, "is empty"},
        damaged_module_t{"no_ELF_file", [](std::string& b) { b = "<html><body>Not Found</body></html>\n"; },
                         "is not an ELF file"},
        damaged_module_t{"for_another_machine",
                         [](std::string& b) {
                           ElfW(Ehdr) h;
                           std::memcpy(&h, b.data(), sizeof h);
                           h.e_machine = EM_ARM;
                           std::memcpy(&b[0], &h, sizeof h);
                         },
                         "is for another machine (e_machine 40; "}),
    [](const ::testing::TestParamInfo<damaged_module_t>& one) { return std::string(one.param.name); });

// A second console hands its command line to the first one and leaves; it ends no process. The
// first one logs the command line in GBK, as every log line.
TEST_F(console_program, SecondConsoleHandsOverAndEndsNothing) {
  start_servers();
  const pid_t first = start({});
  log_on(first);
  const pid_t glimmet = start_dummy(m_folder, "glimmet");
  const pid_t hubrello = start_dummy(m_folder, "hubrello");

  const std::string second_out = (m_folder / ("out-" + std::to_string(m_started.size()) + ".txt")).string();
  const pid_t second = start({"again", "再次启动"});
  const int status = wait_exit(second);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Whoever started the second one is told why no window came.
  EXPECT_NE(
      slurp(second_out).find("console: another console of this user runs: this start was handed over to it"),
      std::string::npos)
      << slurp(second_out);
  EXPECT_TRUE(wait_for([&] { return log_text().find("another console started") != std::string::npos; }))
      << log_text();
  EXPECT_NE(log_text().find(to_gbk_text("again 再次启动")), std::string::npos) << log_text();
  EXPECT_EQ(log_text().find("再次启动"), std::string::npos) << "the command line is logged in UTF-8";
  EXPECT_TRUE(alive(first));
  EXPECT_TRUE(alive(glimmet));
  EXPECT_TRUE(alive(hubrello));
  // The second console made no connection of its own.
  EXPECT_EQ(m_server->frames("session_type").size(), 1u);
}

TEST_F(console_program, FatalSignalLeavesACrashReport) {
  const pid_t console = start({});
  ASSERT_FALSE(logon_window(console).empty());
  ::kill(console, SIGSEGV);
  const int status = wait_exit(console);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  const std::string version = get_file_version((m_folder / "console").string());
  std::vector<std::string> reports;
  for (const auto& entry : fs::directory_iterator(m_folder / "Dump"))
    reports.push_back(entry.path().filename());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      reports[0],
      std::regex("console\\[" + std::regex_replace(version, std::regex("\\."), "\\.") + "\\]-\\d{14}\\.dmp")))
      << reports[0];
  EXPECT_NE(slurp((m_folder / "Dump" / reports[0]).string()).find("SIGSEGV"), std::string::npos);
}

// "console auto_update <pid>": the executor ends that console and starts the console again,
// ends glimmet and hubrello of the program folder, shows no window and ends with 0; programs of
// the same names elsewhere stay.
TEST_F(console_program, UpdateExecutorReplacesTheConsoleAndEndsTheSiblings) {
  const pid_t old_console = start({});
  ASSERT_FALSE(logon_window(old_console).empty());
  const pid_t glimmet = start_dummy(m_folder, "glimmet");
  const pid_t hubrello = start_dummy(m_folder, "hubrello");
  const pid_t elsewhere = start_dummy(m_folder / "elsewhere", "glimmet");

  const pid_t executor = start({"auto_update", std::to_string(old_console)});
  const int status = wait_exit(executor);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(wait_for([&] { return !alive(old_console); }));
  EXPECT_FALSE(alive(glimmet));
  EXPECT_FALSE(alive(hubrello));
  EXPECT_TRUE(alive(elsewhere));
  // The new console shows its logon window.
  std::vector<pid_t> consoles;
  ASSERT_TRUE(wait_for([&] {
    consoles = processes_of((m_folder / "console").string());
    return consoles.size() == 1 && consoles[0] != old_console;
  }));
  EXPECT_FALSE(logon_window(consoles[0]).empty());
}

TEST_F(console_program, UpdateExecutorLeavesAProcessThatIsNoConsoleOfTheFolder) {
  const pid_t other = start_dummy(m_folder / "elsewhere", "console");
  const pid_t executor = start({"auto_update", std::to_string(other)});
  const int status = wait_exit(executor);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(alive(other));
  // Nothing was ended, so nothing is started again.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(processes_of((m_folder / "console").string()).empty());
}

}  // namespace

/*
 * Starts a Python core server as a child process and controls it over a second TCP connection. The
 * constructor waits for the child's READY line, connects to the control port named there and
 * installs the script, so a constructed object is ready for clients. After that, sending messages
 * and querying frames all pass through cmd, which exchanges one line of JSON for another. Calls
 * are strictly request then reply on one socket, so an object must not be used from two threads at
 * once.
 */
#include "core_standin.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace tallyra_test {

namespace {

// Returns one line without its newline and leaves the rest in `pending` for the next call: "a\nb"
// yields "a" and keeps "b". End of file and read errors both throw, so a dead server does not
// leave the caller looping.
std::string read_line(int fd, std::string& pending) {
  for (;;) {
    const auto nl = pending.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      return line;
    }
    char buf[65536];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) throw std::runtime_error("the stand-in core server closed its pipe");
    pending.append(buf, static_cast<std::size_t>(n));
  }
}

// An empty indentation keeps the JSON on a single line, which matters because a newline ends a
// request.
std::string one_line(const Json::Value& value) {
  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  return Json::writeString(w, value);
}

}  // namespace

std::string own_loopback(int net, int offset) {
  const unsigned id = static_cast<unsigned>(::getpid()) + static_cast<unsigned>(offset);
  return "127." + std::to_string(net) + "." + std::to_string((id / 254) % 256) + "." +
         std::to_string(id % 254 + 1);
}

Json::Value message(const std::string& type, const Json::Value& fields) {
  Json::Value m;
  m["type"] = type;
  m["fields"] = fields;
  return m;
}

core_standin_t::core_standin_t(const std::string& host, const Json::Value& script) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the pipe on which it reports READY.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> args{TOVIK_PYTHON, CORE_SERVER_SCRIPT, "--host", host,       "--port",
                                "22201",      "--control-port",   "0",      "--pb-dir", CORE_SERVER_PB_DIR};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int rc = ::posix_spawn(&m_pid, TOVIK_PYTHON, &actions, nullptr, argv.data(), environ);
  // The parent's write end is closed next; while it stayed open, read_line would not see end of
  // file if the child died early.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    throw std::runtime_error("cannot start the stand-in core server");
  }
  std::string pending;
  const std::string ready = read_line(out[0], pending);
  ::close(out[0]);
  unsigned port = 0, control = 0;
  if (std::sscanf(ready.c_str(), "READY %u %u", &port, &control) != 2 || port != 22201)
    throw std::runtime_error("stand-in core server said: " + ready);
  m_control = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(control));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(m_control, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    throw std::runtime_error("cannot reach the control port");
  Json::Value set;
  set["cmd"] = "set_script";
  set["messages"] = script;
  // The reply is awaited here, so the script is in place before a test starts its app.
  cmd(set);
}

core_standin_t::~core_standin_t() {
  if (m_control >= 0) ::close(m_control);
  if (m_pid > 0) {
    ::kill(m_pid, SIGKILL);  // the process we started, by its id
    ::waitpid(m_pid, nullptr, 0);
  }
}

Json::Value core_standin_t::cmd(const Json::Value& request) {
  const std::string line = one_line(request) + "\n";
  // A write may take only part of the line, so the loop goes on from where it stopped.
  for (std::size_t sent = 0; sent < line.size();) {
    const ssize_t n = ::write(m_control, line.data() + sent, line.size() - sent);
    if (n <= 0) throw std::runtime_error("control port write failed");
    sent += static_cast<std::size_t>(n);
  }
  const std::string answer = read_line(m_control, m_pending);
  Json::Value reply;
  std::istringstream in(answer);
  std::string errors;
  if (!Json::parseFromStream(Json::CharReaderBuilder(), in, &reply, &errors))
    throw std::runtime_error("bad control reply: " + errors);
  // A reply without "ok" counts as an error too, since a missing member reads as false.
  if (!reply["ok"].asBool()) throw std::runtime_error("control error: " + answer);
  return reply;
}

int core_standin_t::send(const std::string& type, const Json::Value& fields) {
  Json::Value r;
  r["cmd"] = "send";
  r["type"] = type;
  r["fields"] = fields;
  // The latest announcement wins, so after an app restart the message goes to the new session.
  // Without any announcement the request names no connection.
  const Json::Value announced = frames("session_type");
  if (!announced.empty()) r["conn"] = announced[announced.size() - 1]["conn"];
  return cmd(r)["sent"].asInt();
}

Json::Value core_standin_t::frames(const std::string& type) {
  Json::Value r;
  r["cmd"] = "frames";
  r["type"] = type;
  return cmd(r)["frames"];
}

// The waiting is done by the server, and cmd blocks until it replies. After a timeout the count
// may be below the one asked for, so callers compare it.
int core_standin_t::wait_frames(int count, const std::string& type, int timeout_seconds) {
  Json::Value r;
  r["cmd"] = "wait";
  r["count"] = count;
  r["type"] = type;
  r["timeout"] = timeout_seconds;
  return cmd(r)["count"].asInt();
}

}  // namespace tallyra_test

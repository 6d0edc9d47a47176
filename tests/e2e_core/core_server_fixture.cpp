/*
 * Starts a Python server process for a test, drives it over a control connection, and separately
 * collects log lines handed in by the code under test. The constructor spawns the child, blocks
 * until it reports its two ports, then connects to the second one. After that the command helpers
 * build a JSON request and pass it through cmd, which writes one line and reads one line back.
 * Replies are matched to requests by order alone and cmd takes no lock, so one thread at a time
 * may use a server object. The log capture has its own mutex and condition variable.
 */
#include "core_server_fixture.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace {

// Bytes after the newline stay in pending for the next call, so a descriptor must keep the same
// string between calls. With "a\nb" pending, "a" is returned without a read and "b" remains.
std::string read_line(int fd, std::string& pending) {
  for (;;) {
    auto nl = pending.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      return line;
    }
    char buf[65536];
    ssize_t n = ::read(fd, buf, sizeof(buf));
    if (n <= 0) throw std::runtime_error("stand-in core server closed its pipe");
    pending.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace

core_server_t::core_server_t() : core_server_t("127.0.0.1", 0) {}

core_server_t::core_server_t(const std::string& host, std::uint16_t listen_port) {
  const std::string port_text = std::to_string(listen_port);
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const char* argv[] = {TOVIK_PYTHON, CORE_SERVER_SCRIPT, "--host",         host.c_str(),
                        "--port",     port_text.c_str(),  "--control-port", "0",
                        "--pb-dir",   CORE_SERVER_PB_DIR, nullptr};
  int rc = ::posix_spawn(&m_pid, TOVIK_PYTHON, &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    throw std::runtime_error("cannot start the stand-in core server");
  }
  std::string pending;
  // The parent's copy of the write end is closed by now; with it open, a child that died before
  // its ready line would leave this read blocked instead of at end of file.
  std::string ready = read_line(out[0], pending);
  ::close(out[0]);
  unsigned port = 0, control = 0;
  if (std::sscanf(ready.c_str(), "READY %u %u", &port, &control) != 2)
    throw std::runtime_error("stand-in core server said: " + ready);
  // Taken from the ready line rather than from listen_port, which may be 0.
  m_port = static_cast<std::uint16_t>(port);
  m_control = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(control));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(m_control, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
    throw std::runtime_error("cannot reach the control port");
}

core_server_t::~core_server_t() {
  if (m_control >= 0) ::close(m_control);
  // The check matters because kill with -1 would signal every process this user may signal. The
  // waitpid afterwards reaps the child so that no zombie is left.
  if (m_pid > 0) {
    ::kill(m_pid, SIGKILL);  // the process we started, by its id
    int status = 0;
    ::waitpid(m_pid, &status, 0);
  }
}

Json::Value core_server_t::cmd(const Json::Value& request) {
  Json::StreamWriterBuilder w;
  // Without indentation the writer puts the whole object on one line, and newlines inside strings
  // are escaped, so the appended one is the only terminator.
  w["indentation"] = "";
  std::string line = Json::writeString(w, request) + "\n";
  // A write may accept just part of the line, so the rest is sent from where it stopped.
  for (std::size_t sent = 0; sent < line.size();) {
    ssize_t n = ::write(m_control, line.data() + sent, line.size() - sent);
    if (n <= 0) throw std::runtime_error("control port write failed");
    sent += static_cast<std::size_t>(n);
  }
  std::string answer = read_line(m_control, m_pending);
  Json::Value reply;
  std::istringstream in(answer);
  std::string errors;
  if (!Json::parseFromStream(Json::CharReaderBuilder(), in, &reply, &errors))
    throw std::runtime_error("bad control reply: " + errors);
  // A refused command is recorded as a test failure but does not stop here: the reply is still
  // returned, and members missing from it read as 0 or an empty string.
  EXPECT_TRUE(reply["ok"].asBool()) << answer;
  return reply;
}

std::string core_server_t::frame_hex(const std::string& type, const Json::Value& fields) {
  Json::Value r;
  r["cmd"] = "frame_hex";
  r["type"] = type;
  r["fields"] = fields;
  return cmd(r)["hex"].asString();
}

void core_server_t::send_hex(const std::string& hex, bool split) {
  Json::Value r;
  r["cmd"] = "send_raw";
  r["hex"] = hex;
  r["split"] = split;
  EXPECT_EQ(cmd(r)["sent"].asInt(), 1);
}

Json::Value core_server_t::frames(const std::string& type) {
  Json::Value r;
  r["cmd"] = "frames";
  if (!type.empty()) r["type"] = type;
  return cmd(r)["frames"];
}

// The timeout is only passed on to the server; this call itself blocks until the reply line comes.
int core_server_t::wait_frames(int count, const std::string& type, int timeout_seconds) {
  Json::Value r;
  r["cmd"] = "wait";
  r["count"] = count;
  r["timeout"] = timeout_seconds;
  if (!type.empty()) r["type"] = type;
  return cmd(r)["count"].asInt();
}

int core_server_t::wait_connections(int count, int timeout_seconds) {
  Json::Value r;
  r["cmd"] = "wait_connections";
  r["count"] = count;
  r["timeout"] = timeout_seconds;
  return cmd(r)["accepted"].asInt();
}

// The returned function holds a plain pointer to this object, which must outlive every copy of it.
logger::log_fn_t log_capture_t::fn() {
  return [this](logger::level_t, const std::string& text) {
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_lines.push_back(text);
    }
    m_changed.notify_all();
  };
}

// Change the outside state before calling this. A waiter holds the mutex from testing its
// predicate until it sleeps, so taking the mutex once, even for nothing, keeps the notification
// from falling between the two and being lost.
void log_capture_t::poke() {
  { std::lock_guard<std::mutex> g(m_lock); }
  m_changed.notify_all();
}

std::vector<std::string> log_capture_t::lines() {
  std::lock_guard<std::mutex> g(m_lock);
  return m_lines;
}

int log_capture_t::count(const std::string& text) {
  std::lock_guard<std::mutex> g(m_lock);
  int n = 0;
  for (const auto& l : m_lines) n += l == text;
  return n;
}

int log_capture_t::count_prefix(const std::string& prefix) {
  std::lock_guard<std::mutex> g(m_lock);
  int n = 0;
  // A line shorter than the prefix does not match, and an empty prefix counts every line.
  for (const auto& l : m_lines) n += l.compare(0, prefix.size(), prefix) == 0;
  return n;
}

bool log_capture_t::wait(const std::function<bool(const std::vector<std::string>&)>& pred,
                         std::chrono::seconds bound) {
  std::unique_lock<std::mutex> g(m_lock);
  // The predicate runs with m_lock held, so it must use the vector it is given and not call
  // lines() or count().
  return m_changed.wait_for(g, bound, [&] { return pred(m_lines); });
}

std::string to_hex(const std::vector<char>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    out.push_back(digits[(static_cast<unsigned char>(c) >> 4) & 0xf]);
    out.push_back(digits[static_cast<unsigned char>(c) & 0xf]);
  }
  return out;
}

std::string base64_decode(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (char c : text) {
    auto pos = alphabet.find(c);
    if (pos == std::string::npos) continue;  // padding
    // Each character adds six bits, and a byte is taken once eight are there. For "eA==", 30 and 0
    // give 1920 in 12 bits; 1920 >> 4 is 120, or 'x', and the four bits left over are dropped.
    value = (value << 6) | static_cast<unsigned>(pos);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((value >> bits) & 0xff));
    }
  }
  return out;
}

#pragma once
// Runs one of the stand-in web servers of testbed/web as a child process for the length of a
// test: starts it on free ports, waits for its "listening <port>" lines, and ends it (by its
// process id) when destroyed.

#include <string>
#include <vector>

namespace testbed {

class standin_t {
 public:
  // script: a file name under testbed/web; args: its arguments ("--port 0" is added unless
  // given). listeners: how many "listening" lines to wait for.
  standin_t(const std::string& script, std::vector<std::string> args = {}, int listeners = 1);
  ~standin_t();
  standin_t(const standin_t&) = delete;
  standin_t& operator=(const standin_t&) = delete;

  int port(size_t index = 0) const { return m_ports.at(index); }
  // "http://127.0.0.1:<port>" (or https with secure).
  std::string base_url(bool secure = false, size_t index = 0) const;

 private:
  int m_pid = -1;
  std::vector<int> m_ports;
};

// A folder under the system's temporary folder, removed with its contents when destroyed.
class temp_dir_t {
 public:
  temp_dir_t();
  ~temp_dir_t();
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

// Runs the stand-ins' interpreter with a script and arguments, feeding `input` on stdin;
// returns its stdout. Fails the calling test when the script exits with an error.
std::string run_python(const std::string& script_text, const std::string& input = "");

// A port on 127.0.0.1 that nothing listens on (taken from the system and released).
int closed_port();

// The lines of a file.
std::vector<std::string> read_lines(const std::string& path);

std::wstring widen(const std::string& ascii);

}  // namespace testbed

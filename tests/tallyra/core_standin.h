// The stand-in core server (testbed/core_server) for tallyra's tests, listening on the fixed
// core-server port 22201 of a loopback address of the test's own, and its control port.
#pragma once

#include <json/json.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace tallyra_test {

// A loopback address of this process's own (127.<net>.x.y from the process id), so that tests
// running side by side never share port 22201. offset picks further addresses.
std::string own_loopback(int net, int offset = 0);

class core_standin_t {
 public:
  // Listens on host:22201; answers every session_type with the messages of script (a JSON
  // array of {type, fields}).
  core_standin_t(const std::string& host, const Json::Value& script);
  ~core_standin_t();
  core_standin_t(const core_standin_t&) = delete;
  core_standin_t& operator=(const core_standin_t&) = delete;

  Json::Value cmd(const Json::Value& request);
  // Sends one message on the program's core-server connection (the one that announced its
  // session; the log connection is another); how many connections got it.
  int send(const std::string& type, const Json::Value& fields);
  Json::Value frames(const std::string& type);
  // Waits (bounded) until count frames of the type arrived; how many did.
  int wait_frames(int count, const std::string& type, int timeout_seconds = 20);

 private:
  pid_t m_pid = -1;
  int m_control = -1;
  std::string m_pending;
};

Json::Value message(const std::string& type, const Json::Value& fields);

}  // namespace tallyra_test

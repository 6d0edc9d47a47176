#pragma once
// The venue's core server, as the programs meet it: a peer outside the system that listens on
// TCP port 22201 and speaks the message frame (frame.h).
//
// Sent to it: `session_type` first on every connection of a program's core-server link; a
// `heartbeat` every 30 seconds on every connection; a `log_message` per log line on the log
// connection. Nothing it sends is answered by the programs' own handlers unless they return a
// reply. Received from it, in any order: `core::netbar_info`, `core::http_svr_info` and
// `failed` on the console's link; everything on the log connection is ignored.
#include <cstdint>

namespace network {

constexpr std::uint16_t k_core_server_port = 22201;
constexpr std::int64_t k_heartbeat_seconds = 30;

}  // namespace network

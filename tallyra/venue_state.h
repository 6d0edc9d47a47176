// What tallyra has learnt from the core server, kept by the application (not by one
// connection attempt): the server's address, which is also the web server's host, the venue
// identity from netbar_info and the web server's port from http_svr_info.
//
// Written on the connection's network thread, read on the UI thread and by the update task;
// every access takes the one mutex, so a reader never sees half of an update.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "tallyra/page.h"

namespace tovik::tallyra {

class venue_state_t {
 public:
  struct snapshot_t {
    std::string host;
    std::uint16_t port = 0;  // 0 until a valid port arrived
    bool has_venue = false;  // whether a venue identity arrived
    venue_t venue;
    // Whether the page can be built: a venue identity and a port.
    bool page_known() const { return has_venue && port != 0; }
  };

  void set_host(const std::string& host);
  // Replaces the venue identity.
  void set_venue(const venue_t& venue);
  // Stores a checked port. True when this completes the page for the first time: a venue
  // identity was there and no port yet.
  bool set_port(std::uint16_t port);
  snapshot_t snapshot() const;

 private:
  mutable std::mutex m_lock;
  snapshot_t m_state;
};

}  // namespace tovik::tallyra

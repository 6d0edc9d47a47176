#include "tallyra/venue_state.h"

namespace tovik::tallyra {

void venue_state_t::set_host(const std::string& host) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_state.host = host;
}

void venue_state_t::set_venue(const venue_t& venue) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_state.venue = venue;
  m_state.has_venue = true;
}

bool venue_state_t::set_port(std::uint16_t port) {
  std::lock_guard<std::mutex> guard(m_lock);
  const bool completes = m_state.has_venue && m_state.port == 0 && port != 0;
  m_state.port = port;
  return completes;
}

venue_state_t::snapshot_t venue_state_t::snapshot() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_state;
}

}  // namespace tovik::tallyra

/*
 * Holds the page model's state behind one mutex and turns some changes to it into window messages
 * and core messages. Setters write under the lock and getters return copies, so a caller keeps a
 * steady value while other threads go on writing; a stored protobuf message is handed out as a
 * shared pointer to the same object. set_web_port() stores first and posts after the lock is
 * released, so the window that reacts to the message finds the new port.
 */
#include "centerlink/center.h"

#include <google/protobuf/descriptor.h>

#include <mutex>
#include <utility>

#include "framework/logger/masked_text.h"

namespace tovik {

struct center_t::impl {
  // retry gets the member log, as log_fn has been moved from by then; log therefore has to stay
  // declared before retry.
  impl(logger::log_fn_t log_fn, remote_session_type s, page_table_t p, pb::retry_t::options_t retry_options)
      : log(std::move(log_fn)), session(s), pages(std::move(p)), retry(log, retry_options) {}

  mutable std::mutex lock;  // guards everything below but the retry queue
  logger::log_fn_t log;
  remote_session_type session;
  page_table_t pages;
  platform::window_id_t window = platform::no_window;
  message_fn_t sender;
  message_fn_t call_push;
  message_fn_t storage_push;
  std::string local_address;
  std::string host;
  std::string web_port;
  std::map<std::string, message_ptr> store;
  pb::retry_t retry;

  // Takes the mutex itself, and the mutex is not recursive: a caller that still holds it would
  // deadlock.
  void post(unsigned message, platform::wparam_t wparam) const {
    platform::window_id_t target;
    {
      std::lock_guard<std::mutex> g(lock);
      target = window;
    }
    if (target != platform::no_window) platform::post(target, message, wparam, 0);
  }
};

center_t::center_t(logger::log_fn_t log, remote_session_type session, page_table_t pages,
                   pb::retry_t::options_t retry_options)
    : m_impl(std::make_unique<impl>(std::move(log), session, std::move(pages), retry_options)) {}

// Defaulted here because unique_ptr needs the complete impl to destroy it, and the header just
// declares it.
center_t::~center_t() = default;

void center_t::set_main_window(platform::window_id_t window) {
  std::lock_guard<std::mutex> g(m_impl->lock);
  m_impl->window = window;
}

platform::window_id_t center_t::main_window() const {
  std::lock_guard<std::mutex> g(m_impl->lock);
  return m_impl->window;
}

void center_t::set_sender(message_fn_t sender) {
  std::lock_guard<std::mutex> g(m_impl->lock);
  m_impl->sender = std::move(sender);
}

void center_t::set_page_pushes(message_fn_t call, message_fn_t storage) {
  std::lock_guard<std::mutex> g(m_impl->lock);
  m_impl->call_push = std::move(call);
  m_impl->storage_push = std::move(storage);
}

void center_t::set_server(const std::string& host, const std::string& port) {
  // Both values change in one locked step, so center_url() cannot pair a new host with an old
  // port.
  std::lock_guard<std::mutex> g(m_impl->lock);
  m_impl->host = host;
  m_impl->web_port = port;
}

void center_t::set_web_port(const std::string& port) {
  {
    std::lock_guard<std::mutex> g(m_impl->lock);
    m_impl->web_port = port;
  }
  m_impl->post(WM_HTTP_PORT_READY, 0);
}

void center_t::set_local_address(const std::string& address) {
  std::lock_guard<std::mutex> g(m_impl->lock);
  m_impl->local_address = address;
}

void center_t::set_connected(bool connected) {
  m_impl->post(WM_CORE_CONNECTION, connected ? 1 : 0);
  if (!connected) return;
  message_fn_t sender;
  remote_session_type session;
  {
    std::lock_guard<std::mutex> g(m_impl->lock);
    // The copy keeps the function and what it captured alive even if set_sender() replaces it
    // before the call below.
    sender = m_impl->sender;
    session = m_impl->session;
  }
  if (!sender) return;
  auto announcement = std::make_shared<session_type>();
  announcement->set_type(session);
  sender(announcement);
}

void center_t::store_message(const message_ptr& message) {
  if (!message) return;
  const std::string key = message->GetDescriptor()->full_name();
  std::lock_guard<std::mutex> g(m_impl->lock);
  // Stores the pointer, not a copy: the message must not be changed afterwards, since readers use
  // the same object without a lock.
  m_impl->store[key] = message;
}

center_t::message_ptr center_t::stored_message(const std::string& type_name) const {
  std::lock_guard<std::mutex> g(m_impl->lock);
  auto it = m_impl->store.find(type_name);
  return it == m_impl->store.end() ? message_ptr() : it->second;
}

std::string center_t::center_url() const {
  std::string url;
  {
    std::lock_guard<std::mutex> g(m_impl->lock);
    url = "http://" + m_impl->host + ":" + m_impl->web_port;
    // Without an entry for key 1 the address ends after the port.
    auto page = m_impl->pages.find(1);
    if (page != m_impl->pages.end()) url += page->second;
  }
  if (m_impl->log) write_log(m_impl->log, logger::debug, "center url[%s]", logger::masked_text(url));
  return url;
}

std::string center_t::host() const {
  std::lock_guard<std::mutex> g(m_impl->lock);
  return m_impl->host;
}

std::string center_t::web_port() const {
  std::lock_guard<std::mutex> g(m_impl->lock);
  return m_impl->web_port;
}

std::string center_t::local_address() const {
  std::lock_guard<std::mutex> g(m_impl->lock);
  return m_impl->local_address;
}

pb::retry_t& center_t::retry_queue() {
  return m_impl->retry;
}

}  // namespace tovik

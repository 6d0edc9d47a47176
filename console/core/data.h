// The console's one store of session state, shared by the core-server link, the web-API logon,
// the data transfer service, the logon window, the page bridge and the main window.
//
// - Messages are held by full type name behind one mutex. Readers get independent copies
//   (get); only store, put and the setters change what is held.
// - The remembered logon lives in config/user.dat under the program directory: one record
//   (4-byte little-endian length, then a console::operator_login). The password in it is
//   protected for the current user; it is written atomically with mode 0600.
// - The page values are the texts the console writes into its pages' localStorage.
// - The windows that the console's threads tell what happened are known by their ids; a post
//   to an id that is gone (or still 0) is dropped.
#pragma once

#include <google/protobuf/message.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "framework/logger/write_log.h"
#include "platform/message_layer.h"

namespace console {
class login_bar_info;
}

namespace tovik {

class data_t {
 public:
  using message_ptr = std::shared_ptr<google::protobuf::Message>;
  using page_value_sink_t = std::function<void(const std::string& key, const std::string& value)>;

  explicit data_t(logger::log_fn_t log);
  ~data_t();
  data_t(const data_t&) = delete;
  data_t& operator=(const data_t&) = delete;

  // Holds fresh console::url, console::login_http_bar_info, console::logout_bar_info and
  // console::operator_login (replacing), takes the program directory, then loads the
  // remembered logon. Returns true.
  bool init();

  // A new copy of the held message; an empty message of that type when none is held; an empty
  // pointer for a name that is no generated type.
  message_ptr get(const std::string& type_name) const;
  // get() of a generated type as that type; an empty T when none is held.
  template <typename T>
  std::shared_ptr<T> get_as() const {
    auto copy = std::dynamic_pointer_cast<T>(get(T::descriptor()->full_name()));
    return copy ? copy : std::make_shared<T>();
  }
  // Held under the message's full type name: copied into the held message of that type, or
  // held as a copy when none is.
  void store(const message_ptr& message);
  // The message becomes the one held under the name.
  void put(const std::string& type_name, message_ptr message);

  // Fields of the held console::operator_login; empty (false) when none is held.
  std::string get_main_ser_ip() const;
  std::string get_user() const;
  std::string get_pwd() const;
  bool get_is_check_pwd() const;
  void set_main_ser_ip(const std::string& value);
  void set_user(const std::string& value);
  void set_pwd(const std::string& value);
  // operator_token of the held console::login_http_bar_info.
  void set_operator_token(const std::string& value);
  // Holds the logon parameters and copies their venue id and token into the held
  // console::login_http_bar_info.
  void store_login_bar_info(const std::shared_ptr<console::login_bar_info>& info);

  // Sets the held logon to (server, user, pwd), is_check_pwd to whether pwd is not empty, and
  // writes it to config/user.dat with the password protected. While a connection host is
  // known, that host is kept in place of server. False (after an "error" log
  // line) when the file could not be written or the password could not be protected; the
  // password is never written in the clear.
  bool save(const std::string& server, const std::string& user, const std::string& pwd);
  // Reads config/user.dat into the held logon. A missing file changes nothing; a file that is
  // too short, whose stated length runs past its end, or that cannot be read loads nothing; a
  // password that does not unprotect reads as no password. While a connection host is known
  // the held server address stays that host. Returns true.
  bool load();

  // (key, value) of a page value; the value is empty for a key that is none.
  std::pair<std::string, std::string> page_value(const std::string& key) const;
  // Hands page_value(key) to the page value sink, when one is set.
  void push_page_value(const std::string& key) const;
  void set_page_value_sink(page_value_sink_t sink);

  // The windows that the console's threads post to (0: none yet).
  void set_main_window(platform::window_id_t id) { m_main_window.store(id); }
  platform::window_id_t main_window() const { return m_main_window.load(); }
  void set_logon_window(platform::window_id_t id) { m_logon_window.store(id); }
  platform::window_id_t logon_window() const { return m_logon_window.load(); }

  // Whether the core-server connection stands; returns the previous state.
  bool exchange_connected(bool connected) { return m_connected.exchange(connected); }
  bool connected() const { return m_connected.load(); }
  // The local IPv4 address of the connection, network byte order; 0 before the first one.
  std::uint32_t exchange_local_address(std::uint32_t address) { return m_local_address.exchange(address); }
  std::uint32_t local_address() const { return m_local_address.load(); }

  // The host the core-server connection was last made to; empty before the first one.
  void set_connected_host(const std::string& host);
  std::string connected_host() const;

  // The program directory with a trailing '/', set by init.
  std::string program_dir() const;
  // config/user.dat under the program directory.
  std::string user_file_path() const;
  const logger::log_fn_t& log() const { return m_log; }

 private:
  template <typename T>
  T* held(const std::string& type_name) const;

  std::string m_program_dir;
  std::atomic<platform::window_id_t> m_main_window{platform::no_window};
  std::atomic<platform::window_id_t> m_logon_window{platform::no_window};
  logger::log_fn_t m_log;
  std::atomic<bool> m_connected{false};
  std::atomic<std::uint32_t> m_local_address{0};

  mutable std::mutex m_sink_lock;
  page_value_sink_t m_page_value_sink;

  mutable std::mutex m_lock;  // guards the map, every message held in it and the host below
  std::map<std::string, message_ptr> m_messages;
  std::string m_connected_host;
};

}  // namespace tovik

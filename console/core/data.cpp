/*
 * Keeps the latest protobuf message of each type in a map keyed by full type name, and saves and
 * restores the remembered logon. init fills the map with empty messages and then loads the logon
 * file; the setters change those held messages in place, while get hands out copies. page_value
 * turns the held state into text for the pages, and push_page_value passes it to the registered
 * sink. m_lock guards the map, the program directory and the connected host; it is not recursive,
 * so methods that lock must not be called while it is held.
 */
#include "console/core/data.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <exception>
#include <sstream>

#include "common.pb.h"
#include "console.pb.h"
#include "console/core/constants.h"
#include "console/core/record_writer.h"
#include "core.pb.h"
#include "framework/network/dispatcher.h"
#include "framework/translate/json_translator.h"
#include "framework/util/record_reader.h"
#include "framework/util/util.h"
#include "platform/host_name.h"
#include "platform/protect.h"

namespace tovik {
namespace {

template <typename T>
const std::string& name_of() {
  // The descriptor lives as long as the program, so the returned reference stays valid.
  return T::descriptor()->full_name();
}

bool file_exists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling symbolic link counts as existing; any failure of
  // the call counts as a missing file.
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

data_t::data_t(logger::log_fn_t log) : m_program_dir(get_module_dir()), m_log(std::move(log)) {}

data_t::~data_t() = default;

// The held message of the name as T, or null when none is held (or one of another class is).
// Called with the mutex held.
template <typename T>
T* data_t::held(const std::string& type_name) const {
  auto it = m_messages.find(type_name);
  // The cast also gives null when put has stored a null pointer under the name, so callers need
  // just one null check.
  return it == m_messages.end() ? nullptr : dynamic_cast<T*>(it->second.get());
}

bool data_t::init() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // The setters change only messages that are already held, so these empty ones must exist
    // before a setter can have any effect. Calling init again replaces them with fresh ones.
    m_messages[name_of<console::url>()] = std::make_shared<console::url>();
    m_messages[name_of<console::login_http_bar_info>()] = std::make_shared<console::login_http_bar_info>();
    m_messages[name_of<console::logout_bar_info>()] = std::make_shared<console::logout_bar_info>();
    m_messages[name_of<console::operator_login>()] = std::make_shared<console::operator_login>();
    m_program_dir = get_module_dir();
  }
  // Runs after the block has released m_lock, because load takes that lock itself, and after the
  // empty logon is in place, so that a remembered one overwrites it.
  load();
  return true;
}

data_t::message_ptr data_t::get(const std::string& type_name) const {
  // An unknown type name gives null; a known type that is not held gives an empty message, so null
  // does not mean "nothing stored yet".
  message_ptr copy = create_message_by_name(type_name);
  if (!copy) return copy;
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_messages.find(type_name);
  // put can file a message under a name that is not its own type, and CopyFrom needs both sides to
  // be of the same type, hence the descriptor check.
  if (it != m_messages.end() && it->second && it->second->GetDescriptor() == copy->GetDescriptor())
    copy->CopyFrom(*it->second);
  return copy;
}

void data_t::store(const message_ptr& message) {
  if (!message) return;
  const std::string& name = message->GetDescriptor()->full_name();
  std::lock_guard<std::mutex> lock(m_lock);
  // The lookup creates a null slot for a type not seen before; that slot, like one holding another
  // type, is filled with a new message below. A matching slot is overwritten in place, so its
  // object stays the same.
  message_ptr& slot = m_messages[name];
  if (slot && slot->GetDescriptor() == message->GetDescriptor()) {
    if (slot != message) slot->CopyFrom(*message);
    return;
  }
  // Held as a copy: the caller's object stays the caller's.
  slot.reset(message->New());
  slot->CopyFrom(*message);
}

void data_t::put(const std::string& type_name, message_ptr message) {
  std::lock_guard<std::mutex> lock(m_lock);
  // Unlike store, this keeps the caller's object itself, under whatever name is given and without
  // a type check, so later changes the caller makes to it show up here.
  m_messages[type_name] = std::move(message);
}

std::string data_t::get_main_ser_ip() const {
  std::lock_guard<std::mutex> lock(m_lock);
  auto* login = held<console::operator_login>(name_of<console::operator_login>());
  return login ? login->main_ser_ip() : std::string();
}

std::string data_t::get_user() const {
  std::lock_guard<std::mutex> lock(m_lock);
  auto* login = held<console::operator_login>(name_of<console::operator_login>());
  return login ? login->user() : std::string();
}

std::string data_t::get_pwd() const {
  std::lock_guard<std::mutex> lock(m_lock);
  auto* login = held<console::operator_login>(name_of<console::operator_login>());
  return login ? login->pwd() : std::string();
}

bool data_t::get_is_check_pwd() const {
  std::lock_guard<std::mutex> lock(m_lock);
  auto* login = held<console::operator_login>(name_of<console::operator_login>());
  return login ? login->is_check_pwd() : false;
}

void data_t::set_main_ser_ip(const std::string& value) {
  std::lock_guard<std::mutex> lock(m_lock);
  // Without a held logon, as before init, the value is dropped silently; the other setters do the
  // same.
  if (auto* login = held<console::operator_login>(name_of<console::operator_login>()))
    login->set_main_ser_ip(value);
}

void data_t::set_user(const std::string& value) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (auto* login = held<console::operator_login>(name_of<console::operator_login>())) login->set_user(value);
}

void data_t::set_pwd(const std::string& value) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (auto* login = held<console::operator_login>(name_of<console::operator_login>())) login->set_pwd(value);
}

void data_t::set_operator_token(const std::string& value) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (auto* info = held<console::login_http_bar_info>(name_of<console::login_http_bar_info>()))
    info->set_operator_token(value);
}

void data_t::store_login_bar_info(const std::shared_ptr<console::login_bar_info>& info) {
  if (!info) return;
  // store takes m_lock itself, so it has to finish before the lock below is taken. The id and
  // token are then copied into the web logon message, whose operator token is left as it was.
  store(info);
  std::lock_guard<std::mutex> lock(m_lock);
  if (auto* http = held<console::login_http_bar_info>(name_of<console::login_http_bar_info>())) {
    http->set_netbar_id(info->netbar_id());
    http->set_netbar_token(info->netbar_token());
  }
}

void data_t::set_connected_host(const std::string& host) {
  std::lock_guard<std::mutex> lock(m_lock);
  // Leaves the held logon's address alone; save and load are what put this host into it.
  m_connected_host = host;
}

std::string data_t::connected_host() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_connected_host;
}

std::string data_t::program_dir() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_program_dir;
}

std::string data_t::user_file_path() const {
  // The parts are joined without a separator, so the directory must end in one: "/opt/c/" gives
  // "/opt/c/config/user.dat".
  return program_dir() + k_user_data_file;
}

bool data_t::save(const std::string& server, const std::string& user, const std::string& pwd) {
  write_log(m_log, logger::trace, "tovik::data_t::save");
  // Fetched before locking, since user_file_path reaches program_dir, which takes m_lock.
  const std::string path = user_file_path();
  std::lock_guard<std::mutex> lock(m_lock);
  auto* login = held<console::operator_login>(name_of<console::operator_login>());
  if (login == nullptr) {
    write_log(m_log, logger::error, "tovik::data_t::save error[no logon held]");
    return false;
  }
  // Remembered is the server the console is connected to, whatever address the caller
  // typed or remembered; before the first connection it is the caller's.
  login->set_main_ser_ip(m_connected_host.empty() ? server : m_connected_host);
  login->set_user(user);
  login->set_pwd(pwd);
  login->set_is_check_pwd(!pwd.empty());

  // The protected password goes only into this copy; the held logon keeps the clear text that
  // get_pwd and page_value return. The held logon is already updated here, so it keeps the new
  // values even when a later step fails.
  console::operator_login record(*login);
  if (!pwd.empty()) {
    std::optional<std::string> sealed = platform::protect_text(pwd);
    if (!sealed) {
      write_log(m_log, logger::error, "tovik::data_t::save error[the password cannot be protected]");
      // Returns before the writer is opened, so the existing file is not touched.
      return false;
    }
    record.set_pwd(*sealed);
  }
  try {
    record_writer_t writer(path);
    writer.write_message(record);
    writer.commit();
  } catch (const std::exception& e) {
    write_log(m_log, logger::error, "tovik::data_t::save error[%s]", e.what());
    return false;
  }
  return true;
}

bool data_t::load() {
  const std::string path = user_file_path();
  // No remembered logon is a normal first start. load returns true on damage as well, and the held
  // logon then stays unchanged.
  if (!file_exists(path)) return true;
  auto login = std::make_shared<console::operator_login>();
  try {
    record_reader_t reader(path);
    std::string bytes;
    reader.read_string(bytes);
    // The offset has moved past the stated length: a record cut short by the end of the
    // file (the reader never reads more than is there) is refused as a whole.
    const std::uint32_t stated = reader.offset() - 4u;
    // The offset counts the 4-byte length prefix too. With a stated length of 100 and only 60
    // bytes left, the offset is 104, stated is 100 and bytes.size() is 60, so the record is
    // refused.
    if (bytes.size() != stated) {
      write_log(m_log, logger::error, "tovik::data_t::load error[record longer than the file]");
      return true;
    }
    // Fields decoded before damaged bytes stay.
    login->ParsePartialFromString(bytes);
  } catch (const std::exception& e) {
    write_log(m_log, logger::error, "tovik::data_t::load error[%s]", e.what());
    return true;
  }
  std::string pwd;
  if (!login->pwd().empty()) {
    std::optional<std::string> clear = platform::unprotect_text(login->pwd());
    if (clear) {
      pwd = std::move(*clear);
    } else {
      // Loading goes on with an empty password, so the user name and server are still restored.
      write_log(m_log, logger::error, "tovik::data_t::load error[the remembered password cannot be read]");
    }
  }
  login->set_pwd(pwd);
  // Recomputed from the recovered password, so the flag stored in the file does not count when the
  // password could not be read.
  login->set_is_check_pwd(!pwd.empty());
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // A host already connected to wins over the remembered address, as in save. The block ends
    // before store, which locks again.
    if (!m_connected_host.empty()) login->set_main_ser_ip(m_connected_host);
  }
  store(login);
  return true;
}

std::pair<std::string, std::string> data_t::page_value(const std::string& key) const {
  std::ostringstream value;
  // Takes no lock here, because the getters used below lock m_lock themselves.
  if (key == "bar_http") {
    auto svr = get_as<core::http_svr_info>();
    value << "http://" << get_main_ser_ip() << ":" << svr->port();
  } else if (key == "machine_name") {
    value << platform::computer_name();
  } else if (key == "ip") {
    in_addr address{};
    // inet_ntop reads s_addr in network byte order, and the value goes in without conversion. If
    // the call fails, the page value stays empty.
    address.s_addr = local_address();
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &address, text, sizeof text) != nullptr) value << text;
  } else if (key == "app_ver") {
    value << get_app_version();
  } else if (key == "netbar_info") {
    json_translator_t translator(m_log);
    value << translator.to_json(*get_as<core::netbar_info>());
  } else if (key == "login_http_bar_info") {
    auto http = get_as<console::login_http_bar_info>();
    auto login = get_as<console::operator_login>();
    std::string json = "{";
    auto member = [&json](const char* name, const std::string& text) {
      // The opening brace alone has size 1, so the first member gets no comma and each later one
      // does.
      if (json.size() > 1) json += ',';
      append_json_string(json, name);
      json += ':';
      append_json_string(json, text);
    };
    // The id is passed as text like the other members, so 7 is appended as the string "7" and not
    // as a number.
    member("netbar_id", std::to_string(http->netbar_id()));
    member("netbar_token", http->netbar_token());
    member("operator_token", http->operator_token());
    member("opt_user", login->user());
    member("opt_pwd", login->pwd());
    json += '}';
    value << json;
  }
  // An unknown key comes back with an empty value, not as an error.
  return {key, value.str()};
}

void data_t::push_page_value(const std::string& key) const {
  page_value_sink_t sink;
  {
    std::lock_guard<std::mutex> lock(m_sink_lock);
    // The sink is copied and then called without m_sink_lock, so it may replace itself through
    // set_page_value_sink without deadlock. A push already under way can still reach the old sink
    // after a replacement.
    sink = m_page_value_sink;
  }
  if (!sink) return;
  const auto [name, value] = page_value(key);
  sink(name, value);
}

void data_t::set_page_value_sink(page_value_sink_t sink) {
  std::lock_guard<std::mutex> lock(m_sink_lock);
  m_page_value_sink = std::move(sink);
}

}  // namespace tovik

// The session data: held messages, the remembered logon in a real config/user.dat, the page
// values, the addresses by URL kind and the console context's log function.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "common.pb.h"
#include "console.pb.h"
#include "console/core/console_context.h"
#include "console/core/constants.h"
#include "console/core/data.h"
#include "console/core/data_transfer.h"
#include "console_test.h"
#include "core.pb.h"
#include "core_server_fixture.h"
#include "framework/translate/json_translator.h"
#include "framework/util/util.h"
#include "platform/protect.h"

namespace fs = std::filesystem;
using console_test::slurp;
using console_test::spit;

namespace {

// Low byte first whatever the host's byte order: 1000 (0x3E8) gives e8 03 00 00.
std::string le32(uint32_t n) {
  return std::string{static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                     static_cast<char>(n >> 24)};
}

// Builds the layout of user.dat: a four-byte length followed by the serialized message. The
// partial form serializes even when required fields are unset.
std::string record_of(const console::operator_login& login) {
  std::string body;
  login.SerializePartialToString(&body);
  return le32(static_cast<uint32_t>(body.size())) + body;
}

console::operator_login logon(const std::string& server, const std::string& user, const std::string& pwd) {
  console::operator_login login;
  login.set_main_ser_ip(server);
  login.set_user(user);
  login.set_pwd(pwd);
  // The remember flag follows from the password, so a record made with an empty one says that none
  // is remembered.
  login.set_is_check_pwd(!pwd.empty());
  return login;
}

// What a console remembers: server, account, password and the remember flag.
struct remembered_t {
  std::string server, user, pwd;
  bool check = false;
};

std::string to_string(const remembered_t& r) {
  return "[" + r.server + "|" + r.user + "|" + r.pwd + "|" + (r.check ? "1" : "0") + "]";
}

// A fresh config folder in this process's program directory.
class session_data : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(config());
    fs::create_directories(config());
  }
  void TearDown() override { fs::remove_all(config()); }

  static std::string config() { return console_test::program_dir() + "config"; }
  static std::string user_file() { return config() + "/user.dat"; }

  // The remembered logon as a new console reads it at start.
  remembered_t read_back() {
    // A new object has nothing in memory from the save, so what it returns after init() comes from
    // the file.
    tovik::data_t data(m_log.fn());
    data.init();
    return {data.get_main_ser_ip(), data.get_user(), data.get_pwd(), data.get_is_check_pwd()};
  }
  // Parses the file directly, past the loading code, so the password comes back in its stored form
  // and not as the clear text.
  console::operator_login record_on_disk() {
    const std::string bytes = slurp(user_file());
    console::operator_login login;
    EXPECT_GE(bytes.size(), 4u);
    // The expectation above does not stop the function, and substr(4) throws on a shorter string.
    if (bytes.size() >= 4) login.ParsePartialFromString(bytes.substr(4));
    return login;
  }

  log_capture_t m_log;
};

}  // namespace

TEST_F(session_data, holds_copies_by_type_name) {
  tovik::data_t data(m_log.fn());
  data.init();
  // A known type that was never stored yields an empty message of that type, while an unknown name
  // yields null. Callers can therefore tell "nothing held yet" from a wrong name.
  auto none = data.get("core.netbar_info");
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->GetDescriptor(), core::netbar_info::descriptor());
  EXPECT_EQ(data.get("no.such_type"), nullptr);

  auto first = std::make_shared<core::netbar_info>();
  first->set_netbar_id(7);
  data.store(first);
  first->set_netbar_id(99);  // the caller's object is not the held one
  auto copy = data.get_as<core::netbar_info>();
  EXPECT_EQ(copy->netbar_id(), 7u);
  auto second = std::make_shared<core::netbar_info>();
  second->set_netbar_id(8);
  data.store(second);
  EXPECT_EQ(copy->netbar_id(), 7u) << "a copy taken earlier keeps the old values";
  EXPECT_EQ(data.get_as<core::netbar_info>()->netbar_id(), 8u);

  // The venue fields and the operator token arrive through two separate calls and are read back
  // together as one login_http_bar_info.
  auto bar = std::make_shared<console::login_bar_info>();
  bar->set_netbar_id(8);
  bar->set_netbar_token("tok");
  data.store_login_bar_info(bar);
  data.set_operator_token("op");
  auto http = data.get_as<console::login_http_bar_info>();
  EXPECT_EQ(http->netbar_id(), 8u);
  EXPECT_EQ(http->netbar_token(), "tok");
  EXPECT_EQ(http->operator_token(), "op");
  // Holds only if each required field has a value, even though this test never sets a user or
  // password.
  EXPECT_TRUE(http->IsInitialized());
}

TEST_F(session_data, remembered_logon_round_trip_keeps_the_password_protected) {
  // The quote, the backslash and the bytes above 0x7f would show any escaping or re-encoding on
  // the way to the file and back.
  const std::string password = "p\"w\\d \xc3\xa9";  // GBK or UTF-8 bytes alike
  EXPECT_EQ(to_string(read_back()), to_string({"", "", "", false})) << "no file: nothing remembered";
  {
    tovik::data_t data(m_log.fn());
    data.init();
    ASSERT_TRUE(data.save("10.0.0.5", "cashier", password));
    // save() also updates the values in memory; no second init() is needed to see them.
    EXPECT_EQ(data.get_main_ser_ip(), "10.0.0.5");
    EXPECT_TRUE(data.get_is_check_pwd());
  }
  EXPECT_EQ(to_string(read_back()), to_string({"10.0.0.5", "cashier", password, true}));
  struct stat st {};
  ASSERT_EQ(::stat(user_file().c_str(), &st), 0);
  // The mask drops the file type bits, leaving read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const console::operator_login on_disk = record_on_disk();
  EXPECT_EQ(on_disk.main_ser_ip(), "10.0.0.5");
  EXPECT_EQ(on_disk.user(), "cashier");
  EXPECT_TRUE(on_disk.is_check_pwd());
  EXPECT_NE(on_disk.pwd(), password);
  // Searches the raw file rather than the password field, so a clear copy anywhere in it is found.
  EXPECT_EQ(slurp(user_file()).find("p\"w\\d"), std::string::npos) << "the password is on disk in the clear";
  // Shows that the stored form can be turned back into the password; being different from it would
  // not be enough.
  EXPECT_EQ(tovik::platform::unprotect_text(on_disk.pwd()), password);

  // Saving without a password forgets it; an older file's mode does not survive the rewrite.
  ::chmod(user_file().c_str(), 0644);
  {
    tovik::data_t data(m_log.fn());
    data.init();
    // The empty password also switches the remember flag off, while server and account are still
    // kept.
    ASSERT_TRUE(data.save("10.0.0.6", "cashier", ""));
  }
  EXPECT_EQ(to_string(read_back()), to_string({"10.0.0.6", "cashier", "", false}));
  EXPECT_EQ(record_on_disk().pwd(), "");
  EXPECT_FALSE(record_on_disk().is_check_pwd());
  ASSERT_EQ(::stat(user_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A leftover intermediate file in the folder would appear here as a second name.
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(config())) names.insert(e.path().filename().string());
  EXPECT_EQ(names, std::set<std::string>{"user.dat"});
}

// Runs three failures in a row on one object: no key for the password, a target that cannot be
// replaced, and no folder. The log keeps lines from all three, so the counts cover the whole test.
TEST_F(session_data, a_save_that_cannot_be_done_says_so_and_keeps_the_old_file) {
  tovik::data_t data(m_log.fn());
  data.init();
  ASSERT_TRUE(data.save("10.0.0.5", "cashier", "old"));
  const std::string before = slurp(user_file());

  // The password cannot be protected (no key can be made): nothing is written in its place.
  const std::string saved_home = std::getenv("XDG_CONFIG_HOME");
  // A regular file stands where the key's folder would have to be, so no folder can be created
  // beneath it.
  spit(config() + "/not-a-folder", "x");
  ::setenv("XDG_CONFIG_HOME", (config() + "/not-a-folder").c_str(), 1);
  EXPECT_FALSE(data.save("10.0.0.5", "cashier", "new"));
  ::setenv("XDG_CONFIG_HOME", saved_home.c_str(), 1);
  EXPECT_EQ(slurp(user_file()), before);
  EXPECT_EQ(m_log.count("tovik::data_t::save error[the password cannot be protected]"), 1);

  // The file cannot be replaced (a folder stands in its way).
  fs::remove(user_file());
  // A file cannot be renamed onto a directory, so the save gets as far as its last step and fails
  // there.
  fs::create_directories(user_file() + "/inside");
  EXPECT_FALSE(data.save("10.0.0.5", "cashier", "pw"));
  // The folder is gone entirely.
  fs::remove_all(config());
  EXPECT_FALSE(data.save("10.0.0.5", "cashier", "pw"));
  // save() does not create a missing config folder on its own.
  EXPECT_FALSE(fs::exists(config()));
  // One rename failure comes from the blocked target and one create failure from the missing
  // folder. Only the start of each line is compared, leaving the rest open.
  EXPECT_EQ(m_log.count_prefix("tovik::data_t::save error[rename failed"), 1);
  EXPECT_EQ(m_log.count_prefix("tovik::data_t::save error[create failed"), 1);
}

// Separates two kinds of damage. A broken length or an unreadable record loads nothing, while a
// password that cannot be unprotected costs only the password and its flag, and server and account
// stay.
TEST_F(session_data, malformed_files_load_nothing_they_cannot_vouch_for) {
  const std::string sealed = *tovik::platform::protect_text("secret");
  std::string damaged;
  logon("10.0.0.9", "op", "").SerializePartialToString(&damaged);
  // The byte 0x1a is the tag of field 3 with a length-delimited value (3 * 8 + 2), and only three
  // of the 127 bytes follow. The complete fields before it have been parsed by then. The literal
  // is split because a, b and c are hex digits and would otherwise join the \x7f escape.
  damaged +=
      "\x1a\x7f"
      "abc";  // field 3 claims 127 bytes
  std::string foreign;
  {
    // A password protected with somebody else's key.
    const std::string saved_home = std::getenv("XDG_CONFIG_HOME");
    ::setenv("XDG_CONFIG_HOME", (config() + "/other-user").c_str(), 1);
    // Made under another config home, hence with another key. The variable is set back before the
    // cases are read, so they meet this process's own key.
    foreign = *tovik::platform::protect_text("secret");
    ::setenv("XDG_CONFIG_HOME", saved_home.c_str(), 1);
  }
  std::string tampered = sealed;
  // Flips one bit and keeps the length, so the record around the password stays well formed and
  // only the unprotecting can fail.
  tampered[tampered.size() / 2] ^= 0x20;
  const std::string good = record_of(logon("10.0.0.9", "op", sealed));
  const remembered_t nothing{"", "", "", false};
  // The two oversized lengths reuse the good body behind a false header, for example 1000 stated
  // before far fewer bytes. In the "not a record" case the length is right, but five 0xff bytes
  // all say that the number goes on, so not even a first field tag can be read.
  const struct {
    const char* what;
    std::string bytes;
    remembered_t expected;
  } cases[] = {
      {"one good record", good, {"10.0.0.9", "op", "secret", true}},
      {"bytes after the record are ignored", good + "trailing", {"10.0.0.9", "op", "secret", true}},
      {"empty file", "", nothing},
      {"length cut short", std::string("\x05\x00\x00", 3), nothing},
      {"empty record", le32(0), nothing},
      {"stated length past the end", le32(1000) + good.substr(4), nothing},
      {"stated length of 4 GiB", le32(0xFFFFFFFFu) + good.substr(4), nothing},
      {"not a record", le32(5) + "\xff\xff\xff\xff\xff", nothing},
      {"fields before damage stay",
       le32(static_cast<uint32_t>(damaged.size())) + damaged,
       {"10.0.0.9", "op", "", false}},
      {"clear password of an older version",
       record_of(logon("10.0.0.9", "op", "secret")),
       {"10.0.0.9", "op", "", false}},
      {"password of another user",
       record_of(logon("10.0.0.9", "op", foreign)),
       {"10.0.0.9", "op", "", false}},
      {"password changed on disk",
       record_of(logon("10.0.0.9", "op", tampered)),
       {"10.0.0.9", "op", "", false}},
  };
  for (const auto& c : cases) {
    // The file is truncated on each round, so a short case leaves no bytes of a longer one behind.
    spit(user_file(), c.bytes);
    EXPECT_EQ(to_string(read_back()), to_string(c.expected)) << c.what;
  }
}

TEST_F(session_data, page_values_are_complete_json_texts) {
  tovik::data_t data(m_log.fn());
  data.init();
  data.set_user("op \"1\"");
  // Mixes characters that JSON has to escape (backslash, quote, newline, control byte) with ones
  // that pass unchanged here (the closing script tag and the apostrophe).
  data.set_pwd("a\\b\"c\n</script>\x01'");
  // Before any venue information, logon or connection.
  EXPECT_EQ(
      data.page_value("login_http_bar_info").second,
      "{\"netbar_id\":\"0\",\"netbar_token\":\"\",\"operator_token\":\"\",\"opt_user\":\"op \\\"1\\\"\","
      "\"opt_pwd\":\"a\\\\b\\\"c\\n</script>\\u0001'\"}");
  // Server address and web port are both still empty, which leaves only the fixed parts of the
  // address.
  EXPECT_EQ(data.page_value("bar_http").second, "http://:");
  EXPECT_EQ(data.page_value("ip").second, "0.0.0.0");
  // An unknown name is answered with that name and an empty text, not with an error.
  EXPECT_EQ(data.page_value("nothing"), std::make_pair(std::string("nothing"), std::string()));
  EXPECT_EQ(data.page_value("app_ver").second, get_app_version());
  // The buffer is zeroed and gethostname is given one byte less, so even a cut-off name stays
  // terminated.
  char host[300] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(data.page_value("machine_name").second, host);

  auto bar = std::make_shared<console::login_bar_info>();
  // The largest 32-bit unsigned value; handled as signed it would come out as -1.
  bar->set_netbar_id(4294967295u);
  bar->set_netbar_token("t\"\\\t");
  data.store_login_bar_info(bar);
  data.set_operator_token("\x7f\"");
  auto venue = std::make_shared<core::netbar_info>();
  venue->set_netbar_id(42);
  venue->set_netbar_name("网吧 \"A\"\\\n");
  data.store(venue);
  auto port = std::make_shared<core::http_svr_info>();
  port->set_port("8080");
  data.store(port);
  data.set_main_ser_ip("10.1.2.3");
  // On a little-endian machine these bytes lie in memory as C0 A8 01 0A, which reads 192.168.1.10.
  data.exchange_local_address(0x0A01A8C0);  // 192.168.1.10 in network byte order

  rapidjson::Document page;
  page.Parse(data.page_value("login_http_bar_info").second.c_str());
  ASSERT_TRUE(page.IsObject());
  const char* names[] = {"netbar_id", "netbar_token", "operator_token", "opt_user", "opt_pwd"};
  const std::string values[] = {"4294967295", "t\"\\\t", "\x7f\"", "op \"1\"", "a\\b\"c\n</script>\x01'"};
  int i = 0;
  // Compares by position, so the order of the members is part of the check. The bound inside the
  // loop guards the arrays against extra members, and the count after it catches missing ones.
  for (auto it = page.MemberBegin(); it != page.MemberEnd(); ++it, ++i) {
    ASSERT_LT(i, 5);
    EXPECT_STREQ(it->name.GetString(), names[i]);
    ASSERT_TRUE(it->value.IsString());
    // Uses the stated length, so a zero byte inside a value would not cut the comparison short.
    EXPECT_EQ(std::string(it->value.GetString(), it->value.GetStringLength()), values[i]) << names[i];
  }
  EXPECT_EQ(i, 5);

  rapidjson::Document info;
  info.Parse(data.page_value("netbar_info").second.c_str());
  ASSERT_TRUE(info.IsObject());
  // The id is a JSON number here, whereas login_http_bar_info carries it as a string.
  EXPECT_EQ(info["netbar_id"].GetUint(), 42u);
  EXPECT_STREQ(info["netbar_name"].GetString(), "网吧 \"A\"\\\n");
  EXPECT_EQ(data.page_value("bar_http").second, "http://10.1.2.3:8080");
  EXPECT_EQ(data.page_value("ip").second, "192.168.1.10");

  std::vector<std::pair<std::string, std::string>> pushed;
  data.push_page_value("netbar_info");  // no sink yet: nothing happens
  data.set_page_value_sink([&](const std::string& k, const std::string& v) { pushed.emplace_back(k, v); });
  data.push_page_value("bar_http");
  // One entry, not two: a push made before the sink was set is not kept and delivered later.
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(pushed[0], std::make_pair(std::string("bar_http"), std::string("http://10.1.2.3:8080")));
}

TEST_F(session_data, addresses_by_url_kind) {
  tovik::data_t data(m_log.fn());
  // The transfer is never started here; the addresses are worked out from the session data alone.
  tovik::data_transfer_t transfer(m_log.fn(), &data);
  data.init();
  data.set_main_ser_ip("10.1.2.3");
  // No url message is stored in this test, so the logon and browser addresses must equal the
  // defaults of an empty one.
  const console::url defaults;
  EXPECT_EQ(transfer.get_url(tovik::k_url_blank), "http://10.1.2.3:/html/console/dist/blank.html")
      << "before the web port is known";
  // The print host is empty although the main server is known. The print row in the table below
  // shows the main server's address used with this port.
  EXPECT_EQ(transfer.get_print_server(), std::make_pair(std::string(), std::string("14401")));

  auto port = std::make_shared<core::http_svr_info>();
  port->set_port("8080");
  data.store(port);
  // Kinds 0 and 7 have no page of their own and give the bare server address.
  const struct {
    int kind;
    std::string url;
  } cases[] = {
      {0, "http://10.1.2.3:8080"},
      {tovik::k_url_login, defaults.login_url()},
      {7, "http://10.1.2.3:8080"},
      {tovik::k_url_common_browser, defaults.common_browser_url()},
      {tovik::k_url_print, "http://10.1.2.3:14401/html/console/html/print.html"},
      {tovik::k_url_blank, "http://10.1.2.3:8080/html/console/dist/blank.html"},
      {tovik::k_url_index, "http://10.1.2.3:8080/html/console/dist/index.html#/"},
  };
  for (const auto& c : cases) EXPECT_EQ(transfer.get_url(c.kind), c.url) << c.kind;
  // Comparing with the defaults would also pass if they were empty; this makes sure that the logon
  // address has real content.
  EXPECT_NE(defaults.login_url().find("/user/login/dologin?"), std::string::npos);
  // The bare address is the result for exactly two rows, kinds 0 and 7.
  EXPECT_EQ(m_log.count("url[http://10.1.2.3:8080]"), 2);

  // The text is empty until a refusal is stored, and afterwards is that message's own text.
  EXPECT_EQ(transfer.get_failed_text(), "");
  auto refusal = std::make_shared<failed>();
  refusal->set_msg("账号已停用");
  data.store(refusal);
  EXPECT_EQ(transfer.get_failed_text(), "账号已停用");
}

TEST_F(session_data, the_console_log_function_drops_debug_lines_unless_switched_on) {
  // The round without the file has to come first, since config.ini stays in the folder once
  // written.
  for (const bool debug : {false, true}) {
    // Written before the context is constructed, so the setting is already in place for it.
    if (debug) spit(config() + "/config.ini", "[log]\nlevel=1\n");
    tovik::console_context_t context;
    std::vector<std::string> lines;
    context.get_logger().add_sink([&lines](const std::string& line) { lines.push_back(line); });
    context.log()(logger::trace, "trace line");
    context.log()(logger::debug, "debug line");
    context.log()(logger::info, "info line");
    // With the level set to 1 all three lines pass; without the file the trace line is dropped
    // along with the debug line.
    EXPECT_EQ(lines.size(), debug ? 3u : 1u);
    // The info line is logged last, so it is at the back in both rounds. The search leaves open
    // what stands before the level name and pins the brackets and the line ending.
    EXPECT_NE(lines.back().find(" info [info line]\r\n"), std::string::npos);
    EXPECT_EQ(context.log_connector(), nullptr) << "no web port announced, no log connector";
  }
}

// console.proto: the console's web-API logon and logout messages and its page addresses.
#include <gtest/gtest.h>

#include "console.pb.h"
#include "schema_check.h"

using schema_check::bytes;
namespace pb = google::protobuf;

namespace {

const std::string operator_pages = "http://" TOVIK_HOST_OPERATOR_PAGES;
const std::string back_office = "http://" TOVIK_HOST_BACK_OFFICE;
const std::string music_chart = "http://" TOVIK_HOST_MUSIC_CHART;

// The defaults of console::url in field order, as the deployment settings fill them in.
std::vector<schema_check::expected_field> url_fields() {
  // The table serves two tests: one compares it with the schema, the other uses its numbers to
  // find fields by reflection and its texts as expected defaults. The first three rows are
  // required and still have defaults, so a readable value does not mean that the field is set.
  return {
      {1, "required", "string", "prize_url", "/html/console/dist/index.html#/distributePrize?"},
      {2, "required", "string", "words_url", operator_pages + "/service/NetbarComments/index?"},
      {3, "required", "string", "customer_url", operator_pages + "/base/Member/index?"},
      {4, "optional", "string", "login_url", operator_pages + "/user/login/dologin?"},
      {5, "optional", "string", "back_manager_url", back_office + "/user/login/personAutoLogin?"},
      {6, "optional", "string", "report_vaskor_url", music_chart + "/bfrd/json"},
      {7, "optional", "string", "buy_record_url", operator_pages + "/service/Goods/orders?"},
      {8, "optional", "string", "bar_food_url", "/html/console/dist/index.html"},
      {9, "optional", "string", "common_browser_url",
       "http://" TOVIK_HOST_VERSION_SERVICE "/glimmet/tovik_version"},
      {10, "optional", "string", "shift_url", "/html/console/dist/index.html#/dutyStatic?"},
      {11, "optional", "string", "music_vod_url", operator_pages + "/service/Song/index?"},
      {12, "optional", "string", "suggest_url", operator_pages + "/service/Feedback/index?"},
      {13, "optional", "string", "tovik_web_url", "http://" TOVIK_HOST_PRODUCT_SITE "/"},
      {14, "optional", "string", "songlist_url_path", "/html/console/html/songlist.html"},
      {15, "optional", "string", "songlist_top100_url",
       music_chart + "/bfaq/" TOVIK_MUSIC_PARTNER "?type=topMusics&pubkey=" TOVIK_MUSIC_PARTNER
                     "&sign=" TOVIK_MUSIC_SIGN},
      {16, "optional", "string", "wallpaper_url_path", "/html/console/html/wallpaper.html"},
      {17, "optional", "string", "participant_record_url_path", "/html/console/html/activilyRecord.html"},
      {18, "optional", "string", "print_url_path", "/html/console/html/print.html"},
      {19, "optional", "string", "qq_server_url",
       "http://" TOVIK_HOST_WEB_CHAT "/page/webchat.html?nameAccount=" TOVIK_WEBCHAT_ACCOUNT},
      {20, "optional", "string", "back_mgr_wallpaper_url", back_office + "/system/DeskTopConfig/index?"},
      {21, "optional", "string", "blank_url", "/html/console/dist/blank.html"},
      {22, "optional", "string", "setting_url", "/html/console/dist/index.html#/setting"},
      {23, "optional", "string", "index_url_path", "/html/console/dist/index.html#/"},
  };
}

}  // namespace

TEST(ConsoleSchema, MatchesTheSchemaFieldByField) {
  // remote_session_type appears without the console prefix because it is declared in common.proto,
  // which has no package. For the same reason the enum list here is empty: only enums declared in
  // this file are compared.
  schema_check::expect_file_matches({
      "console.proto",
      "console",
      {"common.proto"},
      {
          {"console.abnormal_log",
           {{1, "optional", "int64", "time", ""},
            {2, "optional", "string", "app_type", ""},
            {3, "optional", "string", "content", ""},
            {10, "optional", "remote_session_type", "session_type", "http_session"}}},
          {"console.console_login_ack", {{1, "required", "string", "operator_token", ""}}},
          {"console.login_bar_info",
           {{1, "required", "uint32", "netbar_id", ""},
            {2, "required", "string", "netbar_token", ""},
            {3, "optional", "string", "username", ""},
            {4, "optional", "string", "password", ""}}},
          {"console.login_http_bar_info",
           {{1, "required", "uint32", "netbar_id", ""},
            {2, "required", "string", "netbar_token", ""},
            {3, "required", "string", "operator_token", ""}}},
          {"console.operator_login",
           {{1, "required", "string", "main_ser_ip", ""},
            {2, "required", "string", "user", ""},
            {3, "required", "string", "pwd", ""},
            {4, "optional", "bool", "is_check_pwd", ""}}},
          {"console.operator_logout", {}},
          {"console.logout_bar_info",
           {{1, "required", "string", "url", operator_pages + "/user/login/logout?"}}},
          {"console.url", url_fields()},
      },
      {},
  });
}

// Reflection lets the loops cover each row of url_fields(), so a field added to the table is
// tested here without further code.
TEST(ConsoleSchema, UrlReadsItsDefaultsUntilSetAndAgainAfterClear) {
  console::url msg;
  const pb::Reflection* r = msg.GetReflection();
  const pb::Descriptor* d = msg.GetDescriptor();
  for (const auto& f : url_fields()) {
    EXPECT_EQ(r->GetString(msg, d->FindFieldByNumber(f.number)), f.def) << f.name;
    EXPECT_FALSE(r->HasField(msg, d->FindFieldByNumber(f.number))) << f.name;
  }
  // The three required fields return their default texts, but only the has-bit counts for
  // initialization.
  EXPECT_FALSE(msg.IsInitialized());
  EXPECT_EQ(msg.SerializePartialAsString(), "");

  for (const auto& f : url_fields()) r->SetString(&msg, d->FindFieldByNumber(f.number), "changed");
  EXPECT_EQ(msg.login_url(), "changed");
  *msg.mutable_index_url_path() += "/more";
  // Clear must bring back the declared defaults, not empty strings, and must also drop the
  // has-bits. Each field was changed first so that one it missed would show up below.
  msg.Clear();
  for (const auto& f : url_fields()) {
    EXPECT_EQ(r->GetString(msg, d->FindFieldByNumber(f.number)), f.def) << f.name;
    EXPECT_FALSE(r->HasField(msg, d->FindFieldByNumber(f.number))) << f.name;
  }
  EXPECT_EQ(msg.SerializePartialAsString(), "");

  // mutable access starts from the default text; the shared default stays untouched.
  console::url other;
  other.mutable_blank_url()->append("#x");
  EXPECT_EQ(other.blank_url(), "/html/console/dist/blank.html#x");
  EXPECT_EQ(console::url().blank_url(), "/html/console/dist/blank.html");
}

TEST(ConsoleSchema, RequiredFieldsCountBySetMarkAlone) {
  console::url url;
  // An empty string differs from the default text and still counts as set. Two of the three
  // required fields are set here, so the message becomes complete only with customer_url.
  url.set_prize_url("");
  url.set_words_url("");
  EXPECT_FALSE(url.IsInitialized());
  url.set_customer_url("");
  EXPECT_TRUE(url.IsInitialized());

  console::logout_bar_info logout;
  EXPECT_EQ(logout.url(), operator_pages + "/user/login/logout?");
  EXPECT_FALSE(logout.IsInitialized());
  // Setting the field to the very text it already returns looks like a no-op, but it sets the
  // has-bit. Without it the URL would not be written at all.
  logout.set_url(logout.url());
  EXPECT_TRUE(logout.IsInitialized());
  // 0x0A is the key of field 1 with wire type 2, and the next byte starts the length. Below 128
  // that byte is the whole length; up to 255 it still equals the low byte of the size. A size of
  // 200, for example, is written as C8 01.
  EXPECT_EQ(logout.SerializePartialAsString().substr(0, 2),
            bytes({0x0A, static_cast<unsigned>(logout.url().size())}));

  // The user name and password are optional in this message: id and token alone complete it, while
  // both credentials without the token do not.
  console::login_bar_info venue_only;
  venue_only.set_netbar_id(7);
  venue_only.set_netbar_token("t");
  EXPECT_TRUE(venue_only.IsInitialized());
  console::login_bar_info no_token;
  no_token.set_netbar_id(7);
  no_token.set_username("u");
  no_token.set_password("p");
  EXPECT_FALSE(no_token.IsInitialized());

  console::operator_login login;
  login.set_main_ser_ip("10.0.0.1");
  login.set_user("op");
  // The empty password is set explicitly, since leaving out the call would leave the message
  // incomplete.
  login.set_pwd("");
  EXPECT_TRUE(login.IsInitialized());
  // Unset, the flag reads false, so only has_is_check_pwd() could tell an omitted flag from one
  // sent as false.
  EXPECT_FALSE(login.is_check_pwd());

  console::login_http_bar_info http;
  // Unlike login_bar_info, this message also requires operator_token, so the id and venue token
  // are not enough.
  http.set_netbar_id(1);
  http.set_netbar_token("t");
  EXPECT_FALSE(http.IsInitialized());
  http.set_operator_token("o");
  EXPECT_TRUE(http.IsInitialized());

  EXPECT_TRUE(console::abnormal_log().IsInitialized());
  EXPECT_TRUE(console::operator_logout().IsInitialized());
  EXPECT_FALSE(console::console_login_ack().IsInitialized());
}

TEST(ConsoleSchema, OperatorLoginRoundTripsAndAPartialRecordKeepsWhatWasRead) {
  console::operator_login login;
  login.set_main_ser_ip("192.168.1.2");
  login.set_user("op");
  login.set_pwd("secret");
  login.set_is_check_pwd(true);
  console::operator_login back;
  ASSERT_TRUE(back.ParseFromString(login.SerializePartialAsString()));
  // Comparing the serialized bytes covers each field and its presence at once, including the
  // optional flag.
  EXPECT_EQ(back.SerializePartialAsString(), login.SerializePartialAsString());

  console::operator_login partial;
  // The bytes hold "1.2" and "op" but no field 3. The call returns false for the missing password,
  // yet the fields already read remain in the message, so a false result does not mean it is
  // empty.
  EXPECT_FALSE(partial.ParseFromString(bytes({0x0A, 0x03, '1', '.', '2', 0x12, 0x02, 'o', 'p'})));
  EXPECT_EQ(partial.main_ser_ip(), "1.2");
  EXPECT_EQ(partial.user(), "op");
  EXPECT_FALSE(partial.has_pwd());
}

TEST(ConsoleSchema, AbnormalLogSessionTypeKeepsOnlyDeclaredNumbers) {
  const struct {
    unsigned value;
    bool stored;
  } cases[] = {{0, false}, {22, false}, {12, true}};
  for (const auto& c : cases) {
    console::abnormal_log msg;
    // 0x50 is the key of field 10 with wire type 0. The values used are all below 0x80, so a
    // single byte holds each.
    const std::string wire = bytes({0x50, c.value});
    // Undeclared numbers do not fail this parse because session_type is optional here; in the
    // message session_type the same numbers leave a required field unset.
    ASSERT_TRUE(msg.ParseFromString(wire));
    EXPECT_EQ(msg.has_session_type(), c.stored) << c.value;
    // With nothing stored the getter returns the declared default, http_session, rather than the
    // enum's first value, console_session.
    EXPECT_EQ(msg.session_type(), c.stored ? tallyra_session : http_session) << c.value;
    EXPECT_EQ(msg.GetReflection()->GetUnknownFields(msg).field_count(), c.stored ? 0 : 1) << c.value;
    EXPECT_EQ(msg.SerializePartialAsString(), wire) << c.value;
  }
}

TEST(ConsoleSchema, EveryTypeIsCreatedByItsFullName) {
  const pb::FileDescriptor* file = pb::DescriptorPool::generated_pool()->FindFileByName("console.proto");
  ASSERT_NE(file, nullptr);
  // A message added to the schema must be counted here as well as in the table above; the loop
  // then covers it by its index.
  ASSERT_EQ(file->message_type_count(), 8);
  for (int i = 0; i < file->message_type_count(); ++i) {
    const std::string name = file->message_type(i)->full_name();
    auto msg = schema_check::create_by_name(name);
    ASSERT_NE(msg, nullptr) << name;
    // Descriptors are compared by address: the generated pool holds one descriptor per type, so
    // equal pointers mean the same type.
    EXPECT_EQ(msg->GetDescriptor(), file->message_type(i));
  }
  EXPECT_NE(dynamic_cast<console::url*>(schema_check::create_by_name("console.url").get()), nullptr);
  EXPECT_EQ(schema_check::create_by_name("console.no_such"), nullptr);
  // The lookup does not search packages, so a short name without "console." finds nothing.
  EXPECT_EQ(schema_check::create_by_name("url"), nullptr);
}

// One rule decides what is a credential in every log line: the connector's traffic lines
// (protobuf messages), the translator's error lines (web replies) and the page bridge's call
// lines (free texts).
#include "framework/logger/masked_text.h"

#include <gtest/gtest.h>

#include <string>

#include "console.pb.h"
#include "core.pb.h"
#include "framework/translate/json_translator.h"

namespace {

TEST(CredentialRule, EveryCredentialNamedIsOneAndOrdinaryNamesAreNot) {
  for (const char* name : {"password", "pwd", "opt_pwd", "netbar_token", "operator_token",
                           "center_user_token", "token", "Password", "loginPwd", "accessToken"})
    EXPECT_TRUE(logger::is_credential_name(name)) << name;
  for (const char* name : {"user", "opt_user", "pwd_type", "token_expire", "password_len", "netbar_id", "msg",
                           "status", "tokens", ""})
    EXPECT_FALSE(logger::is_credential_name(name)) << name;
}

TEST(CredentialRule, ProtobufMessagesShowOnlyStringCredentialsMasked) {
  console::operator_login login;
  login.set_main_ser_ip("10.0.0.1");
  login.set_user("op");
  login.set_pwd("hunter2");
  login.set_is_check_pwd(true);  // a flag, no secret: it stays readable
  EXPECT_EQ(logger::masked_short_text(login),
            "main_ser_ip: \"10.0.0.1\" user: \"op\" pwd: \"***\" is_check_pwd: true");
  core::user_info user;
  user.set_center_user_id("42");
  user.set_center_user_token("secret-token");
  EXPECT_EQ(logger::masked_short_text(user), "center_user_id: \"42\" center_user_token: \"***\"");
}

TEST(CredentialRule, WebRepliesInTheTranslatorFollowTheSameRule) {
  EXPECT_EQ(mask_json_credentials(R"({"center_user_token":"t","pwd_type":1,"opt_pwd":"p"})"),
            R"({"center_user_token":"***","pwd_type":1,"opt_pwd":"***"})");
}

TEST(MaskedText, EveryFormOfANameWithItsValue) {
  struct {
    std::string in, out;
  } cases[] = {
      // JSON members, whatever the value's kind; objects and arrays are looked into.
      {R"({"user":"op","password":"s3cr\"et","id":1})", R"({"user":"op","password":"***","id":1})"},
      {R"({"operator_token":"abc","netbar_token": "def"})",
       R"({"operator_token":"***","netbar_token": "***"})"},
      {R"({"opt_pwd":12345,"x":null,"token" : null})", R"({"opt_pwd":"***","x":null,"token" : "***"})"},
      {R"({"Password" : "a b", "x":{"token":{"v":1}}})", R"({"Password" : "***", "x":{"token":{"v":1}}})"},
      {R"({"token":{"password":"p"}})", R"({"token":{"password":"***"}})"},
      {R"({"password":"unterminated)", R"({"password":"***)"},
      // JSON inside a script's string literal, and escaped JSON inside JSON.
      {"set_localStorage('login_http_bar_info','{\"netbar_token\":\"n0\",\"operator_token\":\"t0k\",\"opt_"
       "pwd\":\"p\"}')",
       "set_localStorage('login_http_bar_info','{\"netbar_token\":\"***\",\"operator_token\":\"***\",\"opt_"
       "pwd\":\"***\"}')"},
      {R"({"data":"{\"password\":\"pw\",\"n\":2,\"token\":77}"})",
       R"({"data":"{\"password\":\"***\",\"n\":2,\"token\":\"***\"}"})"},
      // A quote inside a credential of escaped JSON ends nothing.
      {R"({"data":"{\"opt_pwd\":\"p'a\\\"s\\\\s\\nw0rd\",\"n\":2}"})",
       R"({"data":"{\"opt_pwd\":\"***\",\"n\":2}"})"},
      // Script arguments.
      {"set_localStorage('token','t0k')", "set_localStorage('token','***')"},
      {"f('password' : 'x')", "f('password' : '***')"},
      // Queries, on their own or inside an address.
      {"netbar_id=1&netbar_token=xyz&password=md5", "netbar_id=1&netbar_token=***&password=***"},
      {"'http://h/logout?operator_token=abc#top'", "'http://h/logout?operator_token=***#top'"},
      {"password=abc def", "password=*** def"},
      // Text forms.
      {R"(netbar_id: 3 netbar_token: "t0k")", R"(netbar_id: 3 netbar_token: "***")"},
      {"{password:'x', user:'u'}", "{password:'***', user:'u'}"},
      // Ordinary names and values stay byte for byte.
      {R"({"name":"pwd is a word","n":2})", R"({"name":"pwd is a word","n":2})"},
      {R"({"x":"password","pwd_type":"plain","token_expire":9})",
       R"({"x":"password","pwd_type":"plain","token_expire":9})"},
      {R"(["password", {"opt_pwd":"p"}])", R"(["password", {"opt_pwd":"***"}])"},
      {"mypassword=1", "mypassword=***"},
      {"xpassword", "xpassword"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(logger::masked_text(c.in), c.out) << c.in;
}

TEST(MaskedText, AddressesShowNeitherTheirPasswordNorTheirTokens) {
  struct {
    std::string in, out;
  } cases[] = {
      {"http://user:secret@host/list.xml", "http://user:***@host/list.xml"},
      {"https://user:secret@host:8080", "https://user:***@host:8080"},
      {"http://host/f.dll?token=s3cret&v=2", "http://host/f.dll?token=***&v=2"},
      {"http://u:p@h/a?netbar_token=t#x", "http://u:***@h/a?netbar_token=***#x"},
      // Several addresses in one text; an '@' in the user's password or after the authority.
      {"http://a:b@h/?x=1 and ftp://c:d@e/", "http://a:***@h/?x=1 and ftp://c:***@e/"},
      {"http://a:p@ss@h/", "http://a:***@h/"},
      {"http://h/a@b", "http://h/a@b"},
      // An address inside quoted text ends at its quote: what follows is not its user part.
      {R"({"url":"http://host","mail":"op:x@example.net"})",
       R"({"url":"http://host","mail":"op:x@example.net"})"},
      {"load('http://u:pw@h')", "load('http://u:***@h')"},
      {"http://u:pw@[::1]:80/", "http://u:***@[::1]:80/"},
      {"http://user@h/p", "http://user@h/p"},
      {"http://h:80/p", "http://h:80/p"},
      {"http://", "http://"},
      {"://@", "://@"},
      {"no address at all", "no address at all"},
  };
  for (const auto& c : cases) EXPECT_EQ(logger::masked_address(c.in), c.out) << c.in;
}

}  // namespace

// One rule decides what is a credential in every log line: the connector's traffic lines
// (protobuf messages), the translator's error lines (web replies) and the page bridge's call
// lines (free texts).
#include "framework/logger/masked_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
      // A string that ends in a backslash closes at its quote (\\" is no escaped quote): the
      // members after it are read as members, not as the name of an escaped one.
      {R"({"dir":"C:\\","password":"s3cret","note":"token\":1"})",
       R"({"dir":"C:\\","password":"***","note":"token\":1"})"},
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
      // Addresses in a page's parameter, in a web reply and in its JSON-escaped forms (escaped
      // once or more), where "\/" ends the authority.
      {R"({"url": "http://op:s3cret@host/?k=1", "status": 1})",
       R"({"url": "http://op:***@host/?k=1", "status": 1})"},
      {R"({"url":"http:\/\/op:s3cret@host\/x"})", R"({"url":"http:\/\/op:***@host\/x"})"},
      {R"({"data":"{\"url\":\"ftp:\\\/\\\/op:s3cret@h\\\/\"}"})",
       R"({"data":"{\"url\":\"ftp:\\\/\\\/op:***@h\\\/\"}"})"},
      {R"(http:\/\/op:s3cret@host)", R"(http:\/\/op:***@host)"},
      // A port and a ',' end the address: what follows is no password of it. Any other password
      // holding a ',' is hidden.
      {"http://host:8080,mail=a@b.c", "http://host:8080,mail=a@b.c"},
      {"http://op:s3c,ret@host/", "http://op:***@host/"},
      {"http://op:8080x,y@host/", "http://op:***@host/"},
      {"http://op:123456,y@host/", "http://op:***@host/"},
      {"http://op:80@host/", "http://op:***@host/"},
  };
  for (const auto& c : cases) EXPECT_EQ(logger::masked_text(c.in), c.out) << c.in;
}

std::string times(const std::string& piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

// Texts made to cost a rule that searches again from each candidate time that grows with the
// square of their length; here only their results are checked (bench/masked_text measures).
TEST(MaskedText, HostileShapesGiveTheirMaskedText) {
  const int n = 20000;
  struct {
    std::string in, out;
  } cases[] = {
      // Scheme ends after an '@' that belongs to no authority, plain and JSON-escaped.
      {"http://h/p@" + times("://", n), "http://h/p@" + times("://", n)},
      {"@" + times("a://", n), "@" + times("a://", n)},
      {"x@" + times(R"(:\/\/)", n), "x@" + times(R"(:\/\/)", n)},
      // Long runs of '@' in one user part, and many user parts.
      {"http://u:" + times("@", n) + "h/", "http://u:***@h/"},
      {times("://a:b@", n), times("://a:***@", n)},
      {times("@", n) + "://" + times("@", n), times("@", n) + "://" + times("@", n)},
      // Credential names over and over.
      {times("&token=", n), times("&token=***", n)},
      {"?" + times("token=", n), "?token=***"},
      {times(R"("token" )", n), times(R"("token" )", n)},
      // Escaped quotes that all close at the same far quote, with and without a value there.
      {R"(\")" + times(R"(\\\")", n), R"(\")" + times(R"(\\\")", n)},
      {R"(\')" + times(R"(\\\')", n), R"(\')" + times(R"(\\\')", n)},
      {R"(\")" + times(R"(\\\"token)", n) + R"(\":{)", R"(\")" + times(R"(\\\"token)", n) + R"(\":{)"},
      {R"(\")" + times(R"(\\\"token)", n) + R"(\":1)", R"(\")" + times(R"(\\\"token)", n) + R"(\":\"***\")"},
      {R"(")" + times(R"(\")", n), R"(")" + times(R"(\")", n)},
      {R"({"password":")" + times(R"(\"\\)", n) + R"("})", R"({"password":"***"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(logger::masked_text(c.in), c.out) << c.in.substr(0, 40);
}

// A line cut short never shows part of a secret that runs across the cut, wherever the cut
// falls: in the name, in the value, in the user or in the password.
TEST(MaskedCut, NoSecretShowsInPartWhereverTheCutFalls) {
  // Secrets longer than some cuts, so that a cut can fall anywhere in them and before them.
  const std::string pw = "Pa55wd9Q7Hk2Lm4Nq6Rs8Tv0Wx3Yz5Ab7Cd9Ef1";
  const std::string tk = "T0kVal7Z1Jb3Kc5Md7Pf9Qg2Rh4Si6Uj8Vk0Xm2";
  struct {
    std::string text;
    std::vector<std::string> secrets;
  } cases[] = {
      {"load end http://operator:" + pw + "@host.example/x?a=1&netbar_token=" + tk + "&b=2 done", {pw, tk}},
      {R"({"user":"op","password":")" + pw + R"(","url":"http:\/\/op:)" + tk + R"(@h\/"})", {pw, tk}},
      {"set_localStorage('login','{\\\"operator_token\\\":\\\"" + tk + "\\\"}')", {tk}},
      {"ftp://u:Pa@" + pw + "@h/ and http://host:8080/,mail=u:Kx9@b.c", {"Pa@" + pw, pw}},
      {"opt_pwd: '" + pw + "', token=" + tk, {pw, tk}},
  };
  for (const auto& c : cases) {
    const std::string whole = logger::masked_text(c.text);
    for (std::size_t limit = 0; limit <= c.text.size() + 1; ++limit) {
      const std::string shown = logger::masked_cut(c.text, limit, "...");
      const bool cut = c.text.size() > 2 * limit || whole.size() > limit;
      ASSERT_EQ(shown.size() >= 3 && shown.compare(shown.size() - 3, 3, "...") == 0, cut) << shown;
      const std::string line = cut ? shown.substr(0, shown.size() - 3) : shown;
      EXPECT_LE(line.size(), limit);
      if (c.text.size() <= 2 * limit) {
        EXPECT_EQ(line, whole.substr(0, limit)) << limit;
      }
      for (const auto& secret : c.secrets)
        for (std::size_t length = 3; length <= secret.size(); ++length)
          EXPECT_EQ(line.find(secret.substr(0, length)), std::string::npos) << c.text << " cut at " << limit;
    }
  }
  // A text of any length costs the head only; its cut ends with the marker, a password that is
  // still open at the cut shows as "***".
  const std::string page =
      "data:text/html,<a href='http://op:s3cret@h/'>" + times("<a href='#x'>x</a>", 80000);
  EXPECT_EQ(logger::masked_cut(page, 30, "..."), "data:text/html,<a href='http:/...");
  EXPECT_EQ(logger::masked_cut(page, 40), "data:text/html,<a href='http://op:***@h/");
  EXPECT_EQ(logger::masked_cut("http://op:s3cret@h/" + times("x", 100), 12, "..."), "http://op:**...");
  EXPECT_EQ(logger::masked_cut("http://op:s3cret@h/", 8), "http://o");
}

}  // namespace

// http_param_translator_t and url_escape.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>

#include "console.pb.h"
#include "framework/translate/http_param_translator.h"
#include "translate_test.pb.h"

namespace {

// Checks how url_escape turns bytes into %xx and how http_param_translator_t builds a query text
// from protobuf messages. The translator reports failures through a log callback, which capture()
// supplies; the callback appends to the shared list below. Calling capture() empties that list, so
// a test that calls it once can count its own failures by the list's size.
std::vector<std::string> captured;
logger::log_fn_t capture() {
  captured.clear();
  return [](logger::level_t level, const std::string& text) {
    EXPECT_EQ(level, logger::error);
    captured.push_back(text);
  };
}

TEST(url_escape, escapes_exactly_the_unsafe_bytes) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"a b=c&d", "a%20b%3dc%26d"},
      {"AZaz09!'()*-./:_~", "AZaz09!'()*-./:_~"},
      {"\"#$%&+,;<=>?@[\\]^`{|}", "%22%23%24%25%26%2b%2c%3b%3c%3d%3e%3f%40%5b%5c%5d%5e%60%7b%7c%7d"},
      {"\x01\t\n\x1f \x7f\x80\xff", "%01%09%0a%1f%20%7f%80%ff"},
      {"\xc4\xe3\xba\xc3", "%c4%e3%ba%c3"},  // GBK bytes
      {"中", "%e4%b8%ad"},                   // UTF-8 bytes
      {std::string("ab\0cd", 5), "ab"},      // ends at the first NUL
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(url_escape(c.in), c.out) << c.in;

  // Every byte: letters, digits and the eleven marks stay, the rest becomes %xx.
  const std::string keep = "!'()*-./:_~";
  for (int b = 1; b < 256; ++b) {
    // isalnum needs a value that fits an unsigned char, which b from 1 to 255 does; a plain char
    // could be negative here.
    const bool kept = std::isalnum(b) || keep.find(static_cast<char>(b)) != std::string::npos;
    // Room for the percent sign, two lower-case hex digits and the terminator: 10 becomes %0a.
    char expected[4];
    std::snprintf(expected, sizeof expected, "%%%02x", b);
    EXPECT_EQ(url_escape(std::string(1, static_cast<char>(b))),
              kept ? std::string(1, static_cast<char>(b)) : expected)
        << b;
  }
}

TEST(url_escape, escaped_text_holds_at_most_1023_bytes) {
  EXPECT_EQ(url_escape(std::string(1023, 'x')).size(), 1023u);
  // The bound applies after escaping: 340 signs of 3 bytes each make 1020, and abc brings that to
  // 1023. Below, 341 signs make 1023 and the a is one too many.
  EXPECT_EQ(url_escape(std::string(340, '=') + "abc").size(), 1023u);
  for (const std::string& too_long : {std::string(1024, 'x'), std::string(341, '=') + "a"}) {
    try {
      url_escape(too_long);
      ADD_FAILURE() << "no error for " << too_long.size() << " bytes";
    } catch (const std::runtime_error& e) {
      const std::string text = e.what();
      EXPECT_EQ(text.rfind("url encode error: ", 0), 0u) << text;
      EXPECT_EQ(text.find("xxxx"), std::string::npos) << "the value must not be in the text: " << text;
      EXPECT_EQ(text.find("==="), std::string::npos) << text;
    }
  }
}

TEST(to_query, parameters_in_schema_order) {
  http_param_translator_t translator(capture());
  webtest::query_case q;
  q.set_level(-3);
  q.set_on(true);
  q.set_hue(webtest::blue);
  q.set_endpoint("never written");
  q.mutable_inner()->set_a(1);
  q.mutable_inner()->set_b(2);
  q.add_ids(1);
  q.add_ids(2);
  q.add_ids(3);
  q.add_skipped("repeated strings contribute nothing");
  // This is -(2^53 + 1), which a double cannot hold, so a conversion by way of floating point
  // would change the last digit.
  q.set_big(-9007199254740993LL);
  q.set_name("a b=c&d");
  // The nested message becomes a query of its own, a=1&b=2&, and is then escaped as one value.
  // Fields left unset, off and none, still appear, while endpoint is missing although it was set.
  EXPECT_EQ(translator.to_query(q),
            "level=-3&on=1&off=0&hue=7&inner=a%3d1%26b%3d2%26&ids=1,2,3,&none=&big=-9007199254740993&"
            "name=a%20b%3dc%26d&");
  EXPECT_TRUE(captured.empty());

  // Only fields with schema defaults: nothing at all. Repeated messages: each element's own
  // query followed by a comma.
  EXPECT_EQ(translator.to_query(console::logout_bar_info()), "");
  webtest::pair_list list;
  list.add_pairs()->set_a(5);
  list.add_pairs()->set_b(6);
  // Unlike the single nested message above, the elements' queries are not escaped here, and an
  // element's unset field is written as 0.
  EXPECT_EQ(translator.to_query(list), "a=5&b=0&,a=0&b=6&,");
}

TEST(to_query, failures_give_an_empty_text_and_one_log_line) {
  http_param_translator_t translator(capture());
  webtest::with_double d;
  d.set_a(1);
  EXPECT_EQ(translator.to_query(d), "");
  ASSERT_EQ(captured.size(), 1u);
  EXPECT_EQ(captured[0],
            "message[webtest.with_double] translate to http parameters error[invalid map<K, T> key]");

  console::login_bar_info info;
  info.set_netbar_id(7);
  info.set_netbar_token("tok");
  // One byte over the bound even without escaping, so the error of url_escape ends up in the log
  // line.
  info.set_password(std::string(1024, 's'));
  EXPECT_EQ(translator.to_query(info), "");
  ASSERT_EQ(captured.size(), 2u);
  EXPECT_EQ(captured[1].rfind(
                "message[console.login_bar_info] translate to http parameters error[url encode error: ", 0),
            0u)
      << captured[1];
  EXPECT_EQ(captured[1].find("ssss"), std::string::npos) << captured[1];

  // A message type that contains itself is followed to a bound, not for ever.
  EXPECT_EQ(translator.to_query(webtest::tree()), "");
  EXPECT_EQ(captured.size(), 3u);
}

}  // namespace

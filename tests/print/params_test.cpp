// The receipt program's parameter string.
#include <gtest/gtest.h>

#include "print/params.h"

using tovik::print::params_t;
using tovik::print::parse_params;

// The rows also fix the order of conversion. "w=100|h=abc" keeps 100, yet "h=100|w=abc" leaves
// both defaults, 330 and 230: w is converted first wherever it stands in the text, and a failure
// there means h is not taken over. A repeated key takes its last value, and a value ends at a
// second '=', so "url=a=b" gives "a".
TEST(PrintParams, ItemsKeysAndValues) {
  const struct {
    const char* text;
    const char* url;
    const char* title;
    int w, h;
    const char* error;  // "" when nothing is reported
  } cases[] = {
      {"url=http://10.0.0.1:14401/p.html|h=230|w=330|title=T|svr_info=10.0.0.1:80",
       "http://10.0.0.1:14401/p.html", "T", 330, 230, ""},
      {"", "", "Vemora-小票打印", 330, 230, ""},
      {"url=", "", "Vemora-小票打印", 330, 230, ""},
      {"url", "", "Vemora-小票打印", 330, 230, ""},
      {"url=a=b", "a", "Vemora-小票打印", 330, 230, ""},
      {"url==b", "", "Vemora-小票打印", 330, 230, ""},
      {"url=a|url=b", "b", "Vemora-小票打印", 330, 230, ""},
      {"URL=a| url=b", "", "Vemora-小票打印", 330, 230, ""},
      {"||w=100||h=50|", "", "Vemora-小票打印", 100, 50, ""},
      {"w=  +12px|h=-3", "", "Vemora-小票打印", 12, -3, ""},
      {"w=abc|h=100", "", "Vemora-小票打印", 330, 230, "invalid stoi argument"},
      {"w=100|h=abc", "", "Vemora-小票打印", 100, 230, "invalid stoi argument"},
      {"h=100|w=abc", "", "Vemora-小票打印", 330, 230, "invalid stoi argument"},
      {"w=2147483648", "", "Vemora-小票打印", 330, 230, "stoi argument out of range"},
      {"w=-2147483648|h=2147483647", "", "Vemora-小票打印", -2147483647 - 1, 2147483647, ""},
  };
  for (const auto& c : cases) {
    std::string error;
    // The callback overwrites error, so the last report would win; a row that expects "" passes
    // when nothing is reported.
    const params_t p = parse_params(c.text, [&](const std::string& what) { error = what; });
    EXPECT_EQ(p.url, c.url) << c.text;
    EXPECT_EQ(p.title, c.title) << c.text;
    EXPECT_EQ(p.w, c.w) << c.text;
    EXPECT_EQ(p.h, c.h) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

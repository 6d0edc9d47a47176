// What a later start of the message centre hands over to the first one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hubrello/app.h"

namespace {

TEST(HubrelloHandOver, TheCommandLineIsTrimmedAndUnquotedOnce) {
  struct case_t {
    std::vector<std::string> args;
    std::string text;
  };
  const case_t cases[] = {
      {{}, ""},
      {{""}, ""},
      {{"\"one word\""}, "one word"},
      {{"  \"quoted\"  "}, "quoted"},
      {{"\"\"twice\"\""}, "\"twice\""},
      {{"a", "b c"}, "a b c"},
      {{"\"a", "b\""}, "a b"},
      {{"\"only leading"}, "only leading"},
      {{"\""}, ""},
      {{" \t\n"}, ""},
  };
  for (const auto& c : cases) {
    std::vector<char*> argv{const_cast<char*>("hubrello")};
    for (const auto& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
    EXPECT_EQ(tovik::hubrello::hand_over_text(static_cast<int>(argv.size()), argv.data()), c.text)
        << ::testing::PrintToString(c.args);
  }
}

}  // namespace

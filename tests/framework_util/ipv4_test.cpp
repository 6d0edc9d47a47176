#include <gtest/gtest.h>

#include "framework/util/util.h"

namespace {

TEST(is_valid_ipv4, follows_the_typed_address_rules_with_their_odd_cases) {
  struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"192.168.1.10", true}, {"255.255.255.255", true},
      {"1.2.3.4.", true},                          // one trailing empty part does not count
      {"00.0.0.0", true},                          // the zero test compares texts
      {"0.0.0.2", true},      {"1x.2.3.4", true},  // characters after the digits are ignored
      {" 1.+2.3.4", true},    {"-0.1.2.3", true},
      {"0.0.0.0", false},     {"0.0.0.1", false},
      {"1.2.3", false},       {"1.2.3.4.5", false},
      {"1.2.3.4..", false},   {"256.1.1.1", false},
      {"-1.2.3.4", false},    {"4294967296.1.1.1", false},
      {"a.b.c.d", false},     {"1..2.3", false},
      {".1.2.3", false},      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_ipv4(c.text), c.valid) << c.text;
}

}  // namespace

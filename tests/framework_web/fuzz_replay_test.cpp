// A short seeded mutation run of the translators' fuzz bodies, so that every test run (and the
// sanitizer build) fuzzes them a little; the libFuzzer programs under fuzz/ go further.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fuzz/translate/fuzz_bodies.h"

namespace {

const std::vector<std::string> k_reply_seeds = {
    std::string(1, '\0') + R"({"status": 0, "msg": "", "operator_token": "t"})",
    std::string(1, '\1') + R"({"status": 3, "msg": "拒绝"})",
    std::string(1, '\2') +
        R"({"status": 0, "msg": "", "netbar_id": 7, "netbar_token": "x", "username": "u", "password": "p"})",
    std::string(1, '\4') +
        R"({"status":0,"msg":"","main_ser_ip":"1.2.3.4","user":"u","pwd":"p","is_check_pwd":true})",
    std::string(1, '\6') + R"({"status": 0, "msg": "", "type": 1, "x": [1, 2.5, {"a": null}]})",
    std::string(1, '\3') + R"({"status": 0, "msg": "", "prize_url": "\u0000\n\"\\"})",
};

// Makes one to four random edits to its own copy of the text. All choices come from the caller's
// generator, so a failing input comes up again when the same build is rerun.
std::string mutate(std::string text, std::mt19937& random, const std::vector<std::string>& seeds) {
  static const std::string tokens[] = {
      "{",       "}",    "[",    "]",  ",",          ":",     "\"",
      "\\",      "null", "true", "-1", "4294967296", "1e400", "\"password\":",
      "\\u0000", "\xff", "0.5"};
  const int steps = 1 + static_cast<int>(random() % 4);
  for (int s = 0; s < steps; ++s) {
    // May equal the length, which lets insertions append; the bit flip and the erase need a byte
    // at that place and do nothing there.
    const size_t at = text.empty() ? 0 : random() % (text.size() + 1);
    switch (random() % 5) {
      case 0:
        if (!text.empty() && at < text.size()) text[at] = static_cast<char>(text[at] ^ (1 << (random() % 8)));
        break;
      case 1:
        if (at < text.size()) text.erase(at, 1 + random() % 8);
        break;
      case 2:
        text.insert(at, tokens[random() % (sizeof tokens / sizeof tokens[0])]);
        break;
      case 3: {
        const std::string& other = seeds[random() % seeds.size()];
        // Starting at the very end is allowed and splices in nothing; substr throws only beyond
        // it.
        const size_t from = random() % (other.size() + 1);
        text.insert(at, other.substr(from, random() % 40));
        break;
      }
      default:
        text.insert(at, std::string(1 + random() % 3, static_cast<char>(random() % 256)));
    }
  }
  return text;
}

template <typename Body>
void run(Body body, const std::vector<std::string>& seeds, int iterations) {
  std::mt19937 random(1321);
  // The seeds go in unchanged first, so a failure on one of them does not depend on any mutation.
  for (const auto& seed : seeds) body(reinterpret_cast<const uint8_t*>(seed.data()), seed.size());
  for (int i = 0; i < iterations; ++i) {
    // Starts from a fresh seed each time, so edits do not pile up over the iterations.
    const std::string input = mutate(seeds[random() % seeds.size()], random, seeds);
    body(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  }
}

TEST(fuzz_replay, parse_reply_survives_mutated_replies) {
  run(fuzz_bodies::parse_reply_body, k_reply_seeds, 20000);
  // Nesting this deep is out of reach for a few small edits, so it is tried by hand: a parser that
  // recursed without limit on each bracket could run out of stack.
  std::string deep(1, '\0');
  deep += std::string(200000, '[');
  fuzz_bodies::parse_reply_body(reinterpret_cast<const uint8_t*>(deep.data()), deep.size());
}

TEST(fuzz_replay, url_escape_round_trips_mutated_values) {
  run(fuzz_bodies::url_escape_body,
      {"a b=c&d", "\xc4\xe3\xba\xc3", "AZaz09!'()*-./:_~", std::string(340, '='), std::string(1023, 'x'),
       std::string("a\0b", 3)},
      20000);
}

}  // namespace

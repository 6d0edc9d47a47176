// MD5 against RFC 1321's test suite and against Python's hashlib on inputs of every length
// up to 200 bytes (the padding boundaries 55, 56, 63, 64 and 65 among them).

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "framework/translate/md5.h"
#include "standin.h"

namespace {

// Compares md5_hex and md5_hex_string with digests obtained elsewhere: fixed ones first, then
// those a Python script prints for random samples. The two functions are also held against one
// another, since one takes a pointer with a length and the other a std::string.
TEST(md5, rfc1321_test_suite) {
  const struct {
    const char* input;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(md5_hex_string(c.input), c.digest) << '"' << c.input << '"';
    EXPECT_EQ(md5_hex(c.input, static_cast<int>(std::string(c.input).size())), c.digest);
  }
  // A million bytes: many blocks, and a bit count that fills more than three bytes.
  EXPECT_EQ(md5_hex_string(std::string(1000000, 'a')), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(md5, only_the_given_length_counts) {
  // An octal escape takes just the digits 0 to 7, so \0 ends before the d: the text is abc, a NUL
  // and def, 7 bytes ahead of the literal's own terminator.
  const char text[] = "abc\0def";
  EXPECT_EQ(md5_hex(text, 3), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(md5_hex_string(std::string(text, 7)), md5_hex(text, 7));
  EXPECT_NE(md5_hex(text, 7), md5_hex(text, 3));
  // With length 0 the pointer may be null; the digest is that of the empty text.
  EXPECT_EQ(md5_hex(nullptr, 0), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(md5, agrees_with_hashlib_on_every_length_up_to_200) {
  std::mt19937 random(20180308);
  std::string input;
  std::vector<std::string> samples;
  for (int length = 0; length <= 200; ++length) {
    std::string sample(length, '\0');
    for (auto& c : sample) c = static_cast<char>(random() & 0xff);
    samples.push_back(sample);
    // The length goes before the raw bytes because a sample may itself hold a newline: the script
    // reads the number up to the first newline, then takes exactly that many bytes.
    input += std::to_string(length) + "\n" + sample;
  }
  const std::string expected = testbed::run_python(R"(
import hashlib, sys
data = sys.stdin.buffer.read()
pos = 0
while pos < len(data):
    end = data.index(b"\n", pos)
    n = int(data[pos:end])
    print(hashlib.md5(data[end + 1:end + 1 + n]).hexdigest())
    pos = end + 1 + n
)",
                                                   input);
  std::istringstream lines(expected);
  std::string line;
  for (const auto& sample : samples) {
    // Too few output lines end the test here instead of failing again for the remaining samples.
    ASSERT_TRUE(std::getline(lines, line));
    const std::string digest = md5_hex(sample.data(), static_cast<int>(sample.size()));
    EXPECT_EQ(digest, line) << "length " << sample.size();
    EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(digest.size(), 32u);
  }
}

}  // namespace

/*
 * Checks the conversions between GBK, UTF-8 and wide strings, and the number parsers text::stoul
 * and text::stoi. The conversions do not fail on bad input: what has no counterpart becomes '?' in
 * GBK or U+FFFD in Unicode, and the text around it is kept. The number parsers do the opposite and
 * throw, with fixed texts that the tests compare in full. Both are held to 32-bit ranges, whatever
 * the width of the platform's long.
 */
#include "framework/text/text.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(TextConversion, GbkRoundTrip) {
  const std::string gbk = "\xD6\xD0\xCE\xC4";  // two Chinese characters in GBK
  EXPECT_EQ(gbk_to_wstring(gbk), std::wstring(L"\u4E2D\u6587"));
  EXPECT_EQ(wstring_to_gbk(L"\u4E2D\u6587"), gbk);
  // ASCII stays at one byte per character, and each of the four Chinese characters takes two.
  EXPECT_EQ(wstring_to_gbk(L"abc \u8BB0\u4F4F\u5BC6\u7801"), "abc \xBC\xC7\xD7\xA1\xC3\xDC\xC2\xEB");
  EXPECT_EQ(wstring_to_gbk(L"\u20AC"), "\x80");  // code page 936 has the euro sign at 0x80
  EXPECT_EQ(wstring_to_gbk(L""), "");
}

TEST(TextConversion, WhatCannotBeConvertedIsReplacedAndTheRestKept) {
  const std::wstring bad = L"\uFFFD";
  // One wide character holds a whole code point here, also above U+FFFF, so the emoji gives a
  // single '?' and not one for each half of a surrogate pair.
  const struct {
    const char* what;
    std::wstring wide;
    std::string gbk;
  } to_gbk[] = {
      {"emoji", L"ok\U0001F600!", "ok?!"},
      {"Thai", L"\u0E01\u4E2D", "?\xD6\xD0"},
      {"lone surrogate", std::wstring(L"a") + wchar_t(0xD800) + L"b", "a?b"},
      {"beyond Unicode", std::wstring(L"a") + wchar_t(0x110000), "a?"},
  };
  for (const auto& c : to_gbk) EXPECT_EQ(wstring_to_gbk(c.wide), c.gbk) << c.what;

  const std::string bad8 = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
  // After a bad byte the decoder must find its place again. In "\xD6 x" just the lead byte is
  // replaced and the space survives; if it were taken as the second half of a character, plain
  // text would be lost.
  const struct {
    const char* what;
    std::string gbk;
    std::wstring wide;
    std::string utf8;
  } from_gbk[] = {
      {"truncated double-byte character", "ab\xD6", L"ab" + bad, "ab" + bad8},
      {"byte that no character starts with", "\xD6\xD0\xFF\xCE\xC4", L"\u4E2D" + bad + L"\u6587",
       "\xE4\xB8\xAD" + bad8 + "\xE6\x96\x87"},
      {"lead byte before a plain character", "\xD6 x", bad + L" x", bad8 + " x"},
  };
  for (const auto& c : from_gbk) {
    EXPECT_EQ(gbk_to_wstring(c.gbk), c.wide) << c.what;
    EXPECT_EQ(gbk_to_utf8(c.gbk), c.utf8) << c.what;
  }

  // The two bytes are the start of one three-byte character, so they give one replacement and not
  // two.
  EXPECT_EQ(utf8_to_wstring("\xE4\xB8"), bad);                                // truncated UTF-8
  // The literal is split because a hex escape takes every hex digit that follows, and "\xFFb"
  // would be read as one escape.
  EXPECT_EQ(utf8_to_wstring(std::string("a\xFF") + "b"), L"a" + bad + L"b");  // not UTF-8
  EXPECT_EQ(utf8_to_wstring("\xE4\xB8\xAD\xF0\x9F\x98\x80"), std::wstring(L"\u4E2D\U0001F600"));
  // The log-text path: UTF-8 with an emoji into GBK keeps everything else.
  EXPECT_EQ(wstring_to_gbk(utf8_to_wstring("\xE6\x8B\x92\xE7\xBB\x9D\xF0\x9F\x98\x80")), "\xBE\xDC\xBE\xF8?");
}

// Each malformed UTF-8 sequence becomes one U+FFFD and the text around it is kept; nothing
// beyond U+10FFFF comes through, whatever form it is written in.
TEST(TextConversion, Utf8MalformedSequencesBecomeOneReplacementEach) {
  const std::wstring r = L"\uFFFD";
  // The limit lies between F4 8F BF BF, which is U+10FFFF, and F4 90 80 80, which would be
  // U+110000. A five- or six-byte form is replaced as a whole, but lone continuation bytes belong
  // to no sequence and give one replacement each. A sequence cut short by a plain byte does not
  // swallow that byte.
  const struct {
    const char* what;
    std::string utf8;
    std::wstring wide;
  } cases[] = {
      {"last code point",
       "a\xF4\x8F\xBF\xBF"
       "b",
       L"a\U0010FFFF"
       L"b"},
      {"first beyond U+10FFFF",
       "a\xF4\x90\x80\x80"
       "b",
       L"a" + r + L"b"},
      {"largest four-byte form",
       "a\xF7\xBF\xBF\xBF"
       "b",
       L"a" + r + L"b"},
      {"five-byte form",
       "a\xF8\x88\x80\x80\x80"
       "b",
       L"a" + r + L"b"},
      {"six-byte form",
       "a\xFC\x84\x80\x80\x80\x80"
       "b",
       L"a" + r + L"b"},
      {"two in a row", "\xF4\x90\x80\x80\xF8\x88\x80\x80\x80", r + r},
      {"overlong",
       "a\xC0\x80"
       "b",
       L"a" + r + L"b"},
      {"surrogate",
       "a\xED\xA0\x80"
       "b",
       L"a" + r + L"b"},
      {"cut short by a plain byte",
       "\xE4\xB8"
       "a",
       r + L"a"},
      {"lone continuation bytes", "\x80\xBF", r + r},
      {"fe and ff", "\xFE\xFF", r + r},
      {"valid around", "\xE4\xB8\xAD\xF4\x90\x80\x80\xF0\x9F\x98\x80", L"\u4E2D" + r + L"\U0001F600"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_to_wstring(c.utf8), c.wide) << c.what;
}

TEST(TextConversion, ConcurrentCallsAgree) {
  std::vector<std::thread> threads;
  // One counter per thread, so the threads write to different elements and need no lock; they are
  // read after the joins.
  std::vector<int> bad(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        // A converter with state shared between the threads would mix up texts here and be
        // counted.
        if (gbk_to_wstring(wstring_to_gbk(L"\u4E2D\u6587 line")) != L"\u4E2D\u6587 line") ++bad[t];
      }
    });
  for (auto& th : threads) th.join();
  for (int b : bad) EXPECT_EQ(b, 0);
}

TEST(NumberText, Stoul) {
  struct Case {
    const char* text;
    int base;
    std::uint32_t value;
    // Characters read, including leading spaces, sign and prefix: 3 for " 12ab" and 4 for "0x1F".
    // For "0x" just the '0' is a number, so the value is 0 and 1 character is used. "-1" wraps
    // modulo 2^32 to 4294967295.
    std::size_t used;
  } cases[] = {{"0", 10, 0, 1},
               {" 12ab", 10, 12, 3},
               {"+7", 10, 7, 2},
               {"-1", 10, 4294967295u, 2},
               {"4294967295", 10, 4294967295u, 10},
               {"ff", 16, 255, 2},
               {"0x1F", 16, 31, 4},
               {"0x", 16, 0, 1}};
  for (const auto& c : cases) {
    std::size_t used = 0;
    EXPECT_EQ(text::stoul(c.text, &used, c.base), c.value) << c.text;
    EXPECT_EQ(used, c.used) << c.text;
  }
  // Input without a leading number throws instead of giving 0. "x1" and "g" fail because parsing
  // starts at the first character that is not a space.
  for (const char* bad : {"", " ", "-", "x1", "g"}) {
    try {
      text::stoul(bad);
      ADD_FAILURE() << bad;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "invalid stoul argument");
    }
  }
  // The limit applies to the digits before the sign: "-4294967296" is out of range, although it
  // would wrap to 0.
  for (const char* big : {"4294967296", "-4294967296", "99999999999999999999999"}) {
    try {
      text::stoul(big);
      ADD_FAILURE() << big;
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "stoul argument out of range");
    }
  }
}

TEST(NumberText, Stoi) {
  // Text after the number is ignored, so a size with its unit can be passed as it is.
  EXPECT_EQ(text::stoi("330px"), 330);
  EXPECT_EQ(text::stoi("-2147483648"), INT32_MIN);
  EXPECT_EQ(text::stoi("2147483647"), INT32_MAX);
  EXPECT_THROW(text::stoi("2147483648"), std::out_of_range);
  EXPECT_THROW(text::stoi("-2147483649"), std::out_of_range);
  try {
    text::stoi("px");
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "invalid stoi argument");
  }
  try {
    // 3000000000 fits an unsigned 32-bit number but not a signed one, so the signed limit is what
    // refuses it, with a text that names stoi.
    text::stoi("3000000000");
    ADD_FAILURE();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "stoi argument out of range");
  }
}

}  // namespace

// The HTTP client's body buffer: whatever was announced, the body comes out whole and in order,
// and nothing past the cap is taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "framework/http/body_buffer.h"

namespace {

using http::detail::body_buffer_t;

constexpr int64_t k_none = -1;

// 8-byte words counting up: a piece lost, doubled or moved anywhere shows.
std::vector<char> pattern(size_t size) {
  std::vector<char> bytes(size);
  for (size_t p = 0; p < size; ++p) bytes[p] = static_cast<char>((p / 8) >> (8 * (p % 8)));
  return bytes;
}

// Appends `body` in pieces of `piece` bytes; false at the first refused piece.
bool append_all(body_buffer_t& buffer, const std::vector<char>& body, size_t piece) {
  for (size_t at = 0; at < body.size(); at += piece) {
    if (!buffer.append(body.data() + at, std::min(piece, body.size() - at))) return false;
  }
  return true;
}

TEST(body_buffer, gives_the_body_whole_whatever_was_announced) {
  const struct {
    const char* what;
    int64_t announced;
    size_t size;
    size_t piece;
  } cases[] = {
      {"nothing", k_none, 0, 1},
      {"no length, small", k_none, 13, 5},
      {"no length, grown and copied in several steps", k_none, (size_t(3) << 20) + 777, 16381},
      {"no length, one piece larger than the first mapping", k_none, 200000, 200000},
      {"the length announced", 1, 1, 1},
      {"the length announced, large", (int64_t(1) << 20) + 5, (size_t(1) << 20) + 5, 4096},
      {"longer than announced", 100, (size_t(5) << 19) + 3, 7777},
      {"longer than announced, in one piece", 100, 300000, 300000},
      {"shorter than announced", 1000, 10, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    body_buffer_t buffer(uint64_t(64) << 20);
    if (c.announced != k_none) {
      ASSERT_TRUE(buffer.reserve(static_cast<uint64_t>(c.announced)));
    }
    const std::vector<char> body = pattern(c.size);
    ASSERT_TRUE(append_all(buffer, body, c.piece));
    EXPECT_EQ(buffer.size(), c.size);
    const std::vector<char> taken = buffer.take();
    EXPECT_EQ(taken.size(), c.size);
    EXPECT_TRUE(taken == body);
    EXPECT_EQ(buffer.size(), 0u);
  }
}

TEST(body_buffer, takes_nothing_past_the_cap) {
  const uint64_t cap = (uint64_t(1) << 20) + 3;
  {
    body_buffer_t buffer(cap);
    EXPECT_FALSE(buffer.reserve(cap + 1));
    EXPECT_FALSE(buffer.reserve(UINT64_MAX));
    EXPECT_TRUE(buffer.reserve(cap));
  }
  const std::vector<char> whole = pattern(static_cast<size_t>(cap));
  for (int64_t announced : {k_none, int64_t(cap), int64_t(10)}) {
    SCOPED_TRACE(announced);
    body_buffer_t buffer(cap);
    if (announced != k_none) {
      ASSERT_TRUE(buffer.reserve(static_cast<uint64_t>(announced)));
    }
    ASSERT_TRUE(append_all(buffer, whole, 65536));  // up to the cap itself
    const char more[2] = {'x', 'y'};
    EXPECT_FALSE(buffer.append(more, 1));
    EXPECT_FALSE(buffer.append(more, 2));
    EXPECT_TRUE(buffer.append(more, 0));
    EXPECT_EQ(buffer.size(), cap);
    EXPECT_TRUE(buffer.take() == whole);
  }
  // A piece that would pass the cap is refused whole, and the body before it stays.
  body_buffer_t buffer(cap);
  const std::vector<char> start = pattern(100);
  ASSERT_TRUE(buffer.append(start.data(), start.size()));
  EXPECT_FALSE(buffer.append(whole.data(), whole.size()));
  EXPECT_TRUE(buffer.take() == start);
}

}  // namespace

/*
 * Computes an MD5 digest in memory and returns it as hexadecimal text. Both public functions lead
 * to digest_text, which keeps one context on its own stack, so calls share no mutable state. The
 * context must pass through init, then update, then finish. update sends full 64-byte blocks to
 * transform and keeps the remainder, and finish feeds the padding and length through that same
 * path.
 */
#include "framework/translate/md5.h"

#include <cstdint>
#include <cstring>

namespace {

// The working state of one digest: four state words, the bit count modulo 2^64 (low word
// first) and the input not yet processed.
struct md5_context_t {
  uint32_t state[4];
  uint32_t count[2];
  // Between updates only the first (count[0] >> 3) & 0x3f bytes are pending input; the rest is
  // stale or unset.
  unsigned char buffer[64];
};

// The sine-derived constants: floor(abs(sin(i + 1)) * 2^32).
constexpr uint32_t k_sine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// n must stay within 1 to 31: a shift by 32 is undefined for a 32-bit value.
inline uint32_t rotate_left(uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

// Assembling single bytes gives the same word on any host byte order and needs no alignment of p.
// The casts come before the shifts so that a high byte moved by 24 cannot overflow int.
inline uint32_t load_le32(const unsigned char* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// The four auxiliary functions of the rounds.
inline uint32_t round_f(uint32_t x, uint32_t y, uint32_t z) {
  return z ^ (x & (y ^ z));
}
inline uint32_t round_g(uint32_t x, uint32_t y, uint32_t z) {
  return y ^ (z & (x ^ y));
}
inline uint32_t round_h(uint32_t x, uint32_t y, uint32_t z) {
  return x ^ y ^ z;
}
inline uint32_t round_i(uint32_t x, uint32_t y, uint32_t z) {
  return y ^ (x | ~z);
}

// One step: a = b + ((a + fn(b, c, d) + word + constant) <<< shift).
template <uint32_t (*fn)(uint32_t, uint32_t, uint32_t)>
inline void step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t word, uint32_t constant,
                 int shift) {
  a = b + rotate_left(a + fn(b, c, d) + word + constant, shift);
}

// The MD5 transform of one 64-byte block: four rounds of sixteen steps, written out so that
// the compiler keeps the four words in registers.
void transform(uint32_t state[4], const unsigned char block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = load_le32(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  const uint32_t* k = k_sine;

  for (int i = 0; i < 16; i += 4) {
    // The arguments rotate instead of the values: each call updates the word that the next one
    // takes as b. After four calls the roles are back where they began.
    step<round_f>(a, b, c, d, x[i], k[i], 7);
    step<round_f>(d, a, b, c, x[i + 1], k[i + 1], 12);
    step<round_f>(c, d, a, b, x[i + 2], k[i + 2], 17);
    step<round_f>(b, c, d, a, x[i + 3], k[i + 3], 22);
  }
  for (int i = 16; i < 32; i += 4) {
    // Step j reads word (5 * j + 1) % 16, with j = i + 0 to 3 folded into the offsets. For i = 16
    // that is words 1, 6, 11 and 0; the last offset, 16, vanishes in the modulo.
    step<round_g>(a, b, c, d, x[(5 * i + 1) % 16], k[i], 5);
    step<round_g>(d, a, b, c, x[(5 * i + 6) % 16], k[i + 1], 9);
    step<round_g>(c, d, a, b, x[(5 * i + 11) % 16], k[i + 2], 14);
    step<round_g>(b, c, d, a, x[(5 * i) % 16], k[i + 3], 20);
  }
  for (int i = 32; i < 48; i += 4) {
    step<round_h>(a, b, c, d, x[(3 * i + 5) % 16], k[i], 4);
    step<round_h>(d, a, b, c, x[(3 * i + 8) % 16], k[i + 1], 11);
    step<round_h>(c, d, a, b, x[(3 * i + 11) % 16], k[i + 2], 16);
    step<round_h>(b, c, d, a, x[(3 * i + 14) % 16], k[i + 3], 23);
  }
  for (int i = 48; i < 64; i += 4) {
    step<round_i>(a, b, c, d, x[(7 * i) % 16], k[i], 6);
    step<round_i>(d, a, b, c, x[(7 * i + 7) % 16], k[i + 1], 10);
    step<round_i>(c, d, a, b, x[(7 * i + 14) % 16], k[i + 2], 15);
    step<round_i>(b, c, d, a, x[(7 * i + 21) % 16], k[i + 3], 21);
  }
  // Adding to the incoming state chains the blocks, so they must be processed in input order.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

void init(md5_context_t& ctx) {
  ctx.state[0] = 0x67452301;
  ctx.state[1] = 0xefcdab89;
  ctx.state[2] = 0x98badcfe;
  ctx.state[3] = 0x10325476;
  ctx.count[0] = ctx.count[1] = 0;
}

void update(md5_context_t& ctx, const unsigned char* input, size_t length) {
  // Bytes already waiting in the buffer: after 70 bytes the count is 560 bits, and 70 & 0x3f gives
  // 6.
  size_t index = (ctx.count[0] >> 3) & 0x3f;
  // Joined to 64 bits so that a carry out of the low word reaches the high one.
  const uint64_t bits = (uint64_t(ctx.count[1]) << 32 | ctx.count[0]) + uint64_t(length) * 8;
  ctx.count[0] = uint32_t(bits);
  ctx.count[1] = uint32_t(bits >> 32);

  size_t done = 0;
  const size_t room = 64 - index;
  // Equality counts too: a buffer that becomes full is processed at once, so index never exceeds
  // 63 and room is at least 1.
  if (length >= room) {
    std::memcpy(ctx.buffer + index, input, room);
    transform(ctx.state, ctx.buffer);
    // With 6 bytes waiting and 130 new ones, 58 complete the buffer, one block is read straight
    // from input, and 8 bytes remain for the copy below.
    for (done = room; done + 64 <= length; done += 64) transform(ctx.state, input + done);
    index = 0;
  }
  std::memcpy(ctx.buffer + index, input + done, length - done);
}

void finish(md5_context_t& ctx, unsigned char digest[16]) {
  unsigned char bit_count[8];
  // Taken before the padding, because update also adds the padding to count.
  for (int i = 0; i < 8; ++i) bit_count[i] = static_cast<unsigned char>(ctx.count[i / 4] >> (8 * (i % 4)));

  // Pad with 0x80 and zeros to 56 bytes modulo 64, then append the bit count.
  static const unsigned char padding[64] = {0x80};
  const size_t index = (ctx.count[0] >> 3) & 0x3f;
  // The result is 1 to 64, so the padding array always suffices: index 3 gives 53, while index 56
  // gives 64 because the length no longer fits in that block.
  const size_t pad_length = index < 56 ? 56 - index : 120 - index;
  update(ctx, padding, pad_length);
  // These 8 bytes complete the block, so update transforms it and state is final.
  update(ctx, bit_count, 8);

  for (int i = 0; i < 16; ++i) digest[i] = static_cast<unsigned char>(ctx.state[i / 4] >> (8 * (i % 4)));
}

std::string digest_text(const unsigned char* data, size_t length) {
  md5_context_t ctx;
  init(ctx);
  // An empty input skips update, so a null pointer with length 0 never reaches memcpy.
  if (length > 0) update(ctx, data, length);
  unsigned char digest[16];
  finish(ctx, digest);
  // The context held the input's last block: clear it before the stack frame is reused.
  volatile unsigned char* wipe = reinterpret_cast<volatile unsigned char*>(&ctx);
  // Volatile writes are kept even though ctx is not read again; finish has already copied the
  // result to digest.
  for (size_t i = 0; i < sizeof ctx; ++i) wipe[i] = 0;

  static const char hex[] = "0123456789abcdef";
  std::string text(32, '0');
  for (int i = 0; i < 16; ++i) {
    text[2 * i] = hex[digest[i] >> 4];
    text[2 * i + 1] = hex[digest[i] & 0x0f];
  }
  return text;
}

}  // namespace

std::string md5_hex(const void* data, int length) {
  // The sign is tested before the cast, since a negative int would become a huge size_t.
  return digest_text(static_cast<const unsigned char*>(data), length > 0 ? static_cast<size_t>(length) : 0);
}

std::string md5_hex_string(const std::string& text) {
  return digest_text(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

#include "framework/network/frame.h"

#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include <cstring>
#include <limits>
#include <stdexcept>

#include "framework/network/dispatcher.h"

namespace network {

namespace {

void put_u32(char* at, std::uint32_t value) {
  const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                  static_cast<unsigned char>(value >> 16),
                                  static_cast<unsigned char>(value >> 24)};
  std::memcpy(at, bytes, 4);
}

std::uint32_t get_u32(const char* at) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(at);
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

[[noreturn]] void out_of_frame() {
  throw std::out_of_range("sizeof(T) + pos_ > bufLen_");
}

#if defined(__SSE2__)
// Adler-32 sixteen bytes at a time. For a block of K sixteen-byte steps b(k, i) that starts
// from the sums a and b:
//   a' = a + sum(b(k, i))
//   b' = b + 16 K a + 16 sum over k of (the step sums before k) + sum((16 - i) b(k, i))
// Blocks are at most k_block bytes, so no 32-bit lane can overflow before the sums are taken
// modulo 65521.
std::uint32_t adler32_sse2(std::uint32_t adler, const unsigned char* p, std::size_t size) {
  constexpr std::uint32_t k_base = 65521;
  constexpr std::size_t k_block = 5552 / 16 * 16;
  std::uint64_t a = adler & 0xffff, b = adler >> 16;
  const __m128i zero = _mm_setzero_si128();
  const __m128i weights_low = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
  const __m128i weights_high = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  while (size >= 16) {
    const std::size_t n = size < k_block ? size / 16 * 16 : k_block;
    __m128i step_sums = zero;  // sum of the steps so far (in two 64-bit lanes)
    __m128i earlier = zero;    // sum over the steps of step_sums before each
    __m128i weighted = zero;   // sum of (16 - i) b(k, i), in four 32-bit lanes
    for (std::size_t k = 0; k < n; k += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
      earlier = _mm_add_epi32(earlier, step_sums);
      step_sums = _mm_add_epi32(step_sums, _mm_sad_epu8(v, zero));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), weights_low));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), weights_high));
    }
    alignas(16) std::uint32_t lanes[3][4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[0]), step_sums);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[1]), earlier);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[2]), weighted);
    const std::uint64_t sum = std::uint64_t(lanes[0][0]) + lanes[0][2];
    const std::uint64_t before = std::uint64_t(lanes[1][0]) + lanes[1][2];
    const std::uint64_t weight = std::uint64_t(lanes[2][0]) + lanes[2][1] + lanes[2][2] + lanes[2][3];
    b = (b + n * a + 16 * before + weight) % k_base;
    a = (a + sum) % k_base;
    p += n;
    size -= n;
  }
  for (; size > 0; --size) {  // the last bytes, fewer than sixteen
    a += *p++;
    b += a;
  }
  return static_cast<std::uint32_t>((b % k_base) << 16 | (a % k_base));
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#define TOVIK_ADLER32_AVX2 1
// The same thirty-two bytes at a time, for processors with AVX2 (chosen when the program runs);
// the last bytes, fewer than thirty-two, go through the sixteen-byte version.
__attribute__((target("avx2"))) std::uint32_t adler32_avx2(std::uint32_t adler, const unsigned char* p,
                                                           std::size_t size) {
  constexpr std::uint32_t k_base = 65521;
  constexpr std::size_t k_block = 5552 / 32 * 32;
  std::uint64_t a = adler & 0xffff, b = adler >> 16;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16,
                                           15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const __m256i ones = _mm256_set1_epi16(1);
  while (size >= 32) {
    const std::size_t n = size < k_block ? size / 32 * 32 : k_block;
    __m256i step_sums = zero;  // in four 64-bit lanes
    __m256i earlier = zero;    // in four 64-bit lanes
    __m256i weighted = zero;   // in eight 32-bit lanes
    for (std::size_t k = 0; k < n; k += 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k));
      earlier = _mm256_add_epi64(earlier, step_sums);
      step_sums = _mm256_add_epi64(step_sums, _mm256_sad_epu8(v, zero));
      weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(v, weights), ones));
    }
    alignas(32) std::uint64_t sums[4], befores[4];
    alignas(32) std::uint32_t weights_out[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(sums), step_sums);
    _mm256_store_si256(reinterpret_cast<__m256i*>(befores), earlier);
    _mm256_store_si256(reinterpret_cast<__m256i*>(weights_out), weighted);
    std::uint64_t sum = 0, before = 0, weight = 0;
    for (int i = 0; i < 4; ++i) {
      sum += sums[i];
      before += befores[i];
    }
    for (int i = 0; i < 8; ++i) weight += weights_out[i];
    b = (b + n * a + 32 * before + weight) % k_base;
    a = (a + sum) % k_base;
    p += n;
    size -= n;
  }
  return adler32_sse2(static_cast<std::uint32_t>(b << 16 | a), p, size);
}

bool has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#endif

}  // namespace

std::uint32_t adler32_of(const char* data, std::size_t size) {
#if defined(TOVIK_ADLER32_AVX2)
  static const bool avx2 = has_avx2();
  if (avx2) return adler32_avx2(1, reinterpret_cast<const unsigned char*>(data), size);
#endif
#if defined(__SSE2__)
  return adler32_sse2(1, reinterpret_cast<const unsigned char*>(data), size);
#else
  uLong sum = ::adler32(0L, Z_NULL, 0);
  const Bytef* p = reinterpret_cast<const Bytef*>(data);
  while (size > 0) {
    uInt chunk =
        size > std::numeric_limits<uInt>::max() ? std::numeric_limits<uInt>::max() : static_cast<uInt>(size);
    sum = ::adler32(sum, p, chunk);
    p += chunk;
    size -= chunk;
  }
  return static_cast<std::uint32_t>(sum);
#endif
}

std::uint32_t frame_total_length(const char* header) {
  std::uint32_t total = get_u32(header + 4);
  return total > k_frame_length_cap ? 0 : total;
}

frame_plan_t plan_frame(const google::protobuf::Message& message) {
  const std::string& type_name = message.GetDescriptor()->full_name();
  const std::size_t body_size = message.ByteSizeLong();
  if (body_size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    throw std::runtime_error("serialize message error [" + type_name + "]");
  return frame_plan_t{&type_name, body_size, 16 + type_name.size() + body_size};
}

void write_frame(char* at, const google::protobuf::Message& message, const frame_plan_t& plan) {
  const std::string& name = *plan.type_name;
  put_u32(at + 4, static_cast<std::uint32_t>(plan.total));
  put_u32(at + 8, static_cast<std::uint32_t>(name.size()));
  std::memcpy(at + 12, name.data(), name.size());
  char* body = at + 12 + name.size();
  put_u32(body, static_cast<std::uint32_t>(plan.body_size));
  body += 4;
  auto* end = message.SerializeWithCachedSizesToArray(reinterpret_cast<std::uint8_t*>(body));
  if (reinterpret_cast<char*>(end) != body + plan.body_size)
    throw std::runtime_error("serialize message error [" + name + "]");
  put_u32(at, adler32_of(at + k_frame_header_size, plan.total - k_frame_header_size));
}

std::uint32_t frame_reader_t::read_u32() {
  if (m_size - m_pos < 4) out_of_frame();
  std::uint32_t value = get_u32(m_data + m_pos);
  m_pos += 4;
  return value;
}

const char* frame_reader_t::read_sized(std::uint32_t& size) {
  size = read_u32();
  if (size > m_size - m_pos) out_of_frame();
  const char* at = m_data + m_pos;
  m_pos += size;
  return at;
}

std::shared_ptr<std::vector<char>> build_frame(const google::protobuf::Message& message) {
  const frame_plan_t plan = plan_frame(message);
  auto frame = std::make_shared<std::vector<char>>(plan.total);
  write_frame(frame->data(), message, plan);
  return frame;
}

frame_fields_t read_frame(const char* data, std::size_t size) {
  frame_reader_t header(data, size);
  std::uint32_t checksum = header.read_u32();
  std::uint32_t total = header.read_u32();
  // The checksum covers the bytes up to the stated total, which must lie inside the frame.
  if (total < k_frame_header_size || total > size) out_of_frame();
  if (adler32_of(data + k_frame_header_size, total - k_frame_header_size) != checksum) {
    throw std::runtime_error("check sum error");
  }
  frame_reader_t reader(data + k_frame_header_size, total - k_frame_header_size);
  frame_fields_t fields;
  std::uint32_t name_size = 0;
  const char* name = reader.read_sized(name_size);
  fields.type_name = std::string_view(name, name_size);
  fields.body = reader.read_sized(fields.body_size);
  return fields;
}

const google::protobuf::Descriptor& frame_type(const frame_fields_t& fields) {
  const google::protobuf::Descriptor* type = message_type(fields.type_name);
  if (!type) throw std::runtime_error("create message error [" + std::string(fields.type_name) + "]");
  return *type;
}

void parse_body(google::protobuf::Message& message, const frame_fields_t& fields) {
  if (!message.ParsePartialFromArray(fields.body, static_cast<int>(fields.body_size)) ||
      !message.IsInitialized()) {
    throw std::runtime_error("parse message error [" + std::string(fields.type_name) + "] [" +
                             std::to_string(fields.body_size) + "]");
  }
}

std::shared_ptr<google::protobuf::Message> parse_frame(const char* data, std::size_t size) {
  const frame_fields_t fields = read_frame(data, size);
  const google::protobuf::Message* prototype =
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(&frame_type(fields));
  if (!prototype) throw std::runtime_error("create message error [" + std::string(fields.type_name) + "]");
  std::shared_ptr<google::protobuf::Message> message(prototype->New());
  parse_body(*message, fields);
  return message;
}

}  // namespace network

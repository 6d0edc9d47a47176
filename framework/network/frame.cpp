#include "framework/network/frame.h"

#include <zlib.h>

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

}  // namespace

std::uint32_t adler32_of(const char* data, std::size_t size) {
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
}

std::uint32_t frame_total_length(const char* header) {
  std::uint32_t total = get_u32(header + 4);
  return total > k_frame_length_cap ? 0 : total;
}

frame_writer_t::frame_writer_t(std::size_t expected_size) : m_frame(std::make_shared<std::vector<char>>()) {
  m_frame->reserve(expected_size < k_frame_header_size ? k_frame_header_size : expected_size);
  m_frame->resize(k_frame_header_size, 0);
}

void frame_writer_t::write_u32(std::uint32_t value) {
  char bytes[4];
  put_u32(bytes, value);
  m_frame->insert(m_frame->end(), bytes, bytes + 4);
}

void frame_writer_t::write_bytes(const char* data, std::size_t size) {
  m_frame->insert(m_frame->end(), data, data + size);
}

std::shared_ptr<std::vector<char>> frame_writer_t::finish() {
  std::vector<char>& f = *m_frame;
  put_u32(f.data() + 4, static_cast<std::uint32_t>(f.size()));
  put_u32(f.data(), adler32_of(f.data() + k_frame_header_size, f.size() - k_frame_header_size));
  return std::move(m_frame);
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
  const std::string& type_name = message.GetDescriptor()->full_name();
  std::string body;
  if (!message.SerializePartialToString(&body)) {
    throw std::runtime_error("serialize message error [" + type_name + "]");
  }
  frame_writer_t writer(16 + type_name.size() + body.size());
  writer.write_u32(static_cast<std::uint32_t>(type_name.size()));
  writer.write_bytes(type_name.data(), type_name.size());
  writer.write_u32(static_cast<std::uint32_t>(body.size()));
  writer.write_bytes(body.data(), body.size());
  return writer.finish();
}

std::shared_ptr<google::protobuf::Message> parse_frame(const char* data, std::size_t size) {
  frame_reader_t header(data, size);
  std::uint32_t checksum = header.read_u32();
  std::uint32_t total = header.read_u32();
  // The checksum covers the bytes up to the stated total, which must lie inside the frame.
  if (total < k_frame_header_size || total > size) out_of_frame();
  if (adler32_of(data + k_frame_header_size, total - k_frame_header_size) != checksum) {
    throw std::runtime_error("check sum error");
  }
  frame_reader_t reader(data + k_frame_header_size, total - k_frame_header_size);
  std::uint32_t name_size = 0;
  const char* name = reader.read_sized(name_size);
  std::string type_name(name, name_size);
  std::uint32_t body_size = 0;
  const char* body = reader.read_sized(body_size);
  auto message = create_message_by_name(type_name);
  if (!message) throw std::runtime_error("create message error [" + type_name + "]");
  if (!message->ParsePartialFromArray(body, static_cast<int>(body_size)) || !message->IsInitialized()) {
    throw std::runtime_error("parse message error [" + type_name + "] [" + std::to_string(body_size) + "]");
  }
  return message;
}

}  // namespace network

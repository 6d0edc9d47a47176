#pragma once
// The message frame, all integers unsigned 32-bit little-endian:
//
//   offset 0      checksum   Adler-32 of the bytes from offset 8 to the end of the frame
//   offset 4      total      length of the whole frame, these 8 header bytes included
//   offset 8      N          length of the type name
//   offset 12     name       the message's full protobuf type name, no terminator
//   offset 12+N   M          length of the body
//   offset 16+N   body       the message in protobuf binary encoding
//
// A written frame is exactly 16 + N + M bytes; a reader ignores bytes after the body inside
// the stated total. The empty heartbeat frame is 25 bytes.
#include <google/protobuf/message.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace network {

constexpr std::uint32_t k_frame_header_size = 8;
// Stated totals above this count as 0 for the session, which then closes the connection.
constexpr std::uint32_t k_frame_length_cap = 1u << 30;

std::uint32_t adler32_of(const char* data, std::size_t size);

// The session's length function: the total at offset 4, 0 when it exceeds 2^30.
std::uint32_t frame_total_length(const char* header);

// The measure of a message's frame, taken once before the frame is written. Measuring readies
// the message's cached sizes for write_frame, so the message must not change in between.
struct frame_plan_t {
  const std::string* type_name;
  std::size_t body_size;
  std::size_t total;  // 16 + type name + body
};

// Throws std::runtime_error "serialize message error [<type>]" for a body protobuf cannot
// serialise (2 GiB and more).
frame_plan_t plan_frame(const google::protobuf::Message& message);

// Writes the whole frame of the message into the plan.total bytes at `at`: the fields, the body
// serialised in place and the checksum computed in place. Throws as plan_frame when the body
// does not come out at the measured size.
void write_frame(char* at, const google::protobuf::Message& message, const frame_plan_t& plan);

// Reads one incoming frame; each read checks that its bytes lie inside the frame and throws
// std::out_of_range "sizeof(T) + pos_ > bufLen_" otherwise, before anything is allocated.
class frame_reader_t {
 public:
  frame_reader_t(const char* data, std::size_t size) : m_data(data), m_size(size) {}
  std::uint32_t read_u32();
  // A length-prefixed byte string: returns a pointer into the frame and its length.
  const char* read_sized(std::uint32_t& size);
  std::size_t position() const { return m_pos; }

 private:
  const char* m_data;
  std::size_t m_size;
  std::size_t m_pos = 0;
};

// The frame of a message in a vector of its own, exactly as long as the frame. Throws
// std::runtime_error "serialize message error [<type>]" when the message cannot be serialised.
std::shared_ptr<std::vector<char>> build_frame(const google::protobuf::Message& message);

// The message in a received frame. Throws std::runtime_error "check sum error",
// std::out_of_range "sizeof(T) + pos_ > bufLen_", std::runtime_error
// "create message error [<type>]" or "parse message error [<type>] [<body length>]".
std::shared_ptr<google::protobuf::Message> parse_frame(const char* data, std::size_t size);

// parse_frame in its three steps, for a receiver that makes the message itself.
struct frame_fields_t {
  std::string_view type_name;  // inside the frame
  const char* body = nullptr;
  std::uint32_t body_size = 0;
};
// Checks the checksum and that the fields lie inside the frame (the first two texts above).
frame_fields_t read_frame(const char* data, std::size_t size);
// The generated message type the frame names ("create message error [<type>]").
const google::protobuf::Descriptor& frame_type(const frame_fields_t& fields);
// Parses the body into an empty message of the frame's type ("parse message error ...").
void parse_body(google::protobuf::Message& message, const frame_fields_t& fields);

}  // namespace network

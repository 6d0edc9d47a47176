// Writes a file of length-prefixed records (a 4-byte little-endian length, then that many
// bytes; the form record_reader_t reads) as one whole: the records collect in memory and
// commit() puts the file in place atomically. A temporary file beside the target (mode 0600)
// is written complete and synced, then renamed over the target, so a reader finds either the
// old file or the new one, never a part, and a failed write leaves the old file as it was.
#pragma once

#include <string>

namespace google::protobuf {
class Message;
}

namespace tovik {

class record_writer_t {
 public:
  explicit record_writer_t(std::string path);

  // Appends one record holding the message's wire encoding.
  void write_message(const google::protobuf::Message& message);
  // Appends one record holding the bytes.
  void write_string(const std::string& bytes);

  // Puts the file in place. Throws std::runtime_error naming the step that failed; the target
  // is then unchanged and no temporary file stays behind.
  void commit();

 private:
  std::string m_path;
  std::string m_content;
};

}  // namespace tovik

// The update file list: an XML document whose root element "filelist" holds one "file"
// element per program file, with the attributes
//   name  destination: "%root%", one separator and the path below the program directory
//   url   download path relative to the list's base address
//   crc   CRC-32 of the file's bytes, hexadecimal (either case, optional 0x)
//   time, del  hexadecimal numbers, ver  free text (carried, not used)
// A missing attribute reads as empty text; an empty number is 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One entry of a file list.
struct update_file_t {
  std::string name;        // the name attribute, unchanged
  std::string local_path;  // the file it replaces, under the program directory
  std::string relative;    // the same below the program directory ("skin/lang.json")
  std::string temp_name;   // its download file in the download folder (filled in when the
                           // downloads are planned)
  std::string url;         // base address + url attribute
  std::string ver;
  uint32_t crc = 0;
  uint64_t time = 0;
  bool del = false;
};

struct file_list_t {
  std::vector<update_file_t> entries;  // in document order
  std::vector<std::string> refused;    // names that do not stay inside the program directory
  // The XML parser's message when the body is not well-formed XML; empty otherwise.
  std::string parse_error;
};

// The folder under the program directory that holds the downloads of one update run.
constexpr char update_download_folder[] = "UpdateTemp";

// The path below the program directory that an entry's name stands for ("console",
// "skin/lang.json"), or "" when the name is refused: a name must begin with "%root%" and
// one separator; the rest is split at '/' and '\', and an empty, ".", ".." or rooted part
// ("C:") refuses it. The folder macros of other platforms ("%system%", "%program%") are
// refused too, and so are the download folder and everything in it.
std::string update_relative_path(const std::string& name);

// Parses a list body (UTF-8; an encoding named in the XML declaration plays no part). A
// body that is not well-formed XML (parse_error then says why), or whose root is not
// "filelist", gives an empty list.
// A number attribute that does not begin with a hexadecimal digit throws
// std::invalid_argument ("invalid stoul argument"); one beyond 32 bits throws
// std::out_of_range ("stoul argument out of range").
file_list_t parse_file_list(std::string_view body, const std::string& base, const std::string& program_dir);

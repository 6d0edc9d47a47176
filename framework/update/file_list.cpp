/*
 * Turns the body of an update list into entries that each name a file below the program directory.
 * parse_file_list reads the XML, passes every name through update_relative_path and puts a name
 * that fails into refused instead of stopping. A bad number is different: its exception leaves the
 * parser and no list is returned.
 */
#include "framework/update/file_list.h"

#include <pugixml.hpp>

#include "framework/text/text.h"

#include <filesystem>
#include <stdexcept>

namespace {

constexpr char root_macro[] = "%root%";

// A hexadecimal attribute; the empty text is 0.
uint32_t read_hex(const std::string& text) {
  // Empty text is answered here because the conversion throws when it finds no digit.
  return text.empty() ? 0 : text::stoul(text, nullptr, 16);
}

}  // namespace

std::string update_relative_path(const std::string& name) {
  const size_t macro = sizeof(root_macro) - 1;
  // At least one character must follow the separator: "%root%/" alone is refused.
  if (name.compare(0, macro, root_macro) != 0 || name.size() <= macro + 1) return {};
  if (name[macro] != '\\' && name[macro] != '/') return {};
  std::string rel;
  size_t pos = macro + 1;
  for (;;) {
    size_t end = name.find_first_of("/\\", pos);
    std::string part = name.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (part.empty() || part == "." || part == ".." || part.find(':') != std::string::npos ||
        part.find('\0') != std::string::npos) {
      return {};
    }
    // Only the first part is compared, so "skin/UpdateTemp" passes while "UpdateTemp/a" is
    // refused.
    if (rel.empty() && part == update_download_folder) return {};
    if (!rel.empty()) rel += '/';
    rel += part;
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  // "%root%\skin\lang.json" has become "skin/lang.json"; a separator at the end would have left an
  // empty part and refused the name.
  return rel;
}

file_list_t parse_file_list(std::string_view body, const std::string& base, const std::string& program_dir) {
  file_list_t list;
  if (body.empty()) return list;
  pugi::xml_document doc;
  pugi::xml_parse_result parsed =
      doc.load_buffer(body.data(), body.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) {
    list.parse_error = parsed.description();
    return list;
  }
  // One root element, named "filelist". The parser takes several without a word.
  int roots = 0;
  for (pugi::xml_node n : doc.children()) roots += n.type() == pugi::node_element ? 1 : 0;
  if (roots > 1) {
    list.parse_error = "more than one root element";
    return list;
  }
  pugi::xml_node root = doc.document_element();
  if (std::string(root.name()) != "filelist") return list;
  for (pugi::xml_node file : root.children("file")) {
    update_file_t entry;
    entry.name = file.attribute("name").value();
    entry.url = base + file.attribute("url").value();
    entry.ver = file.attribute("ver").value();
    // The numbers are read before the name is judged, so a malformed one throws even for a name
    // that would be refused.
    entry.crc = read_hex(file.attribute("crc").value());
    entry.time = read_hex(file.attribute("time").value());
    entry.del = read_hex(file.attribute("del").value()) != 0;
    const std::string rel = update_relative_path(entry.name);
    if (rel.empty()) {
      list.refused.push_back(entry.name);
      continue;
    }
    entry.local_path = program_dir + rel;
    entry.relative = rel;
    // A second check on the joined path. program_dir must be in normal form and end in '/', since
    // it is joined without a separator and compared as a plain prefix.
    const std::string normal = std::filesystem::path(entry.local_path).lexically_normal().string();
    if (program_dir.empty() || normal.compare(0, program_dir.size(), program_dir) != 0) {
      list.refused.push_back(entry.name);
      continue;
    }
    list.entries.push_back(std::move(entry));
  }
  return list;
}

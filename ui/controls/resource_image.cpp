/*
 * Stores registered bytes in a map keyed by id and type, and decodes one fixed entry from it on
 * request.
 */
#include "ui/controls/resource_image.h"

#include <map>
#include <utility>
#include <vector>

namespace {

std::map<std::pair<int32_t, std::string>, std::vector<uint8_t>>& Resources() {
  // Built on first use, so a registration made during another file's static initialisation already
  // finds the map.
  static std::map<std::pair<int32_t, std::string>, std::vector<uint8_t>> resources;
  return resources;
}

}  // namespace

void UIRegisterResource(int32_t id, const std::string& type, const uint8_t* data, size_t size) {
  Resources()[{id, type}] = std::vector<uint8_t>(data, data + size);
}

std::shared_ptr<UIImage> UILoadResourceImage() {
  const auto& resources = Resources();
  auto it = resources.find({132, "GIF"});
  if (it == resources.end() || it->second.empty()) return nullptr;
  return std::shared_ptr<UIImage>(UIImage::FromPng(it->second.data(), it->second.size()));
}

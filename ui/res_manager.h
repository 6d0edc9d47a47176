// The process-wide image source of the toolkit: skin pictures come from the skin archive
// when one is open, else from loose files. The caller owns every image it gets.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/image.h"

struct ZipHandle;

class UIResManager {
 public:
  // The largest entry the manager will allocate for when it loads a picture.
  static constexpr int32_t kMaxEntryBytes = 64 * 1024 * 1024;

  static UIResManager& Instance();
  ~UIResManager();

  // Opens the archive at the path relative to the program directory ("skin/consoleskin.zip";
  // backslashes are taken as folder separators); false when the file cannot be read or is
  // no valid archive.
  bool LoadSkinZip(const std::string& relative_path);
  std::unique_ptr<UIImage> LoadImage(const std::wstring& name);
  std::unique_ptr<UIImage> LoadImageFromZip(const std::wstring& name);
  std::unique_ptr<UIImage> LoadImageFromFile(const std::wstring& name);
  // A single image, or a strip of the normal, mouse-over and pressed images; empty names
  // are not loaded.
  std::unique_ptr<UIImage> LoadStateImage(const std::wstring& normal, const std::wstring& mouse_over,
                                          const std::wstring& pressed);

  bool has_archive() const { return m_archive != nullptr; }

 private:
  UIResManager() = default;
  void CloseArchive();

  std::string m_archive_path;
  ZipHandle* m_archive = nullptr;
  std::vector<uint8_t> m_archive_bytes;
  // Put in front of a loose image's name; empty, so loose files resolve against the
  // current directory.
  std::string m_base_folder;
};

// A strip of two to four equally sized images side by side; null when the sizes differ.
std::unique_ptr<UIImage> UIComposeStrip(const UIImage* image1, const UIImage* image2, const UIImage* image3,
                                        const UIImage* image4);

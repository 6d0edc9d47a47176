/*
 * Loads skin pictures and joins button states into strips. LoadSkinZip reads an archive into
 * m_archive_bytes and opens m_archive over that memory; while it is open, LoadImage looks there
 * and does not fall back to loose files for a missing name. LoadStateImage loads up to three
 * pictures through LoadImage and hands them to UIComposeStrip, which draws them side by side on a
 * canvas and gives up its bitmap.
 */
#include "ui/res_manager.h"

#include <algorithm>

#include "framework/util/util.h"
#include "ui/canvas.h"
#include "ui/text_util.h"
#include "ui/zip_archive.h"

UIResManager& UIResManager::Instance() {
  static UIResManager instance;
  return instance;
}

UIResManager::~UIResManager() {
  CloseArchive();
}

// The handle is closed before the bytes it was opened over are freed. Calling this with no open
// archive is harmless.
void UIResManager::CloseArchive() {
  if (m_archive) ZipArchive::Close(m_archive);
  m_archive = nullptr;
  m_archive_bytes.clear();
  m_archive_bytes.shrink_to_fit();
}

bool UIResManager::LoadSkinZip(const std::string& relative_path) {
  std::string relative = relative_path;
  std::replace(relative.begin(), relative.end(), '\\', '/');
  // The old archive goes first, so a failed load leaves none open and LoadImage turns to loose
  // files.
  CloseArchive();
  m_archive_path = get_module_dir() + relative;
  auto bytes = UIReadWholeFile(m_archive_path);
  if (!bytes) return false;
  const size_t size = bytes->size() - 1;  // without the terminating zero
  m_archive_bytes.assign(bytes->begin(), bytes->end());
  m_archive = ZipArchive::OpenMemory(m_archive_bytes.data(), size);
  if (!m_archive) {
    m_archive_bytes.clear();
    return false;
  }
  return true;
}

std::unique_ptr<UIImage> UIResManager::LoadImage(const std::wstring& name) {
  return m_archive ? LoadImageFromZip(name) : LoadImageFromFile(name);
}

std::unique_ptr<UIImage> UIResManager::LoadImageFromZip(const std::wstring& name) {
  if (name.empty() || !m_archive) return nullptr;
  int32_t index = -1;
  ZipEntryInfo info;
  if (ZipArchive::FindEntry(m_archive, name, &index, &info) != kZipOk) return nullptr;
  // The size comes from the archive itself, so it is checked before it decides an allocation.
  if (info.uncompressed_size < 0 || info.uncompressed_size > kMaxEntryBytes) return nullptr;
  std::vector<uint8_t> block(static_cast<size_t>(info.uncompressed_size));
  // One read of the whole size, then the read that ends the entry: only a clean end (every
  // byte there and the CRC-32 right) gives a picture.
  const auto size = static_cast<uint32_t>(block.size());
  uint32_t produced = 0;
  int32_t rc = ZipArchive::ExtractEntry(m_archive, index, block.data(), size, &produced);
  if (rc == kZipMoreData) {
    // More data is acceptable only when the buffer is already full; the second call then has to
    // report the end of the entry.
    if (produced != size) return nullptr;
    rc = ZipArchive::ExtractEntry(m_archive, index, block.data(), size, &produced);
  }
  if (rc != kZipOk) return nullptr;
  return UIImage::FromPng(block.data(), block.size());
}

std::unique_ptr<UIImage> UIResManager::LoadImageFromFile(const std::wstring& name) {
  if (name.empty()) return nullptr;
  return UIImage::FromFile(m_base_folder + UIWideToUtf8(name));
}

std::unique_ptr<UIImage> UIResManager::LoadStateImage(const std::wstring& normal,
                                                      const std::wstring& mouse_over,
                                                      const std::wstring& pressed) {
  std::unique_ptr<UIImage> n = normal.empty() ? nullptr : LoadImage(normal);
  std::unique_ptr<UIImage> m = mouse_over.empty() ? nullptr : LoadImage(mouse_over);
  std::unique_ptr<UIImage> p = pressed.empty() ? nullptr : LoadImage(pressed);
  // A lone normal picture is returned as it is, because a strip needs at least its first two
  // images.
  if (n && !m && !p) return n;
  return UIComposeStrip(n.get(), m.get(), p.get(), nullptr);
}

std::unique_ptr<UIImage> UIComposeStrip(const UIImage* image1, const UIImage* image2, const UIImage* image3,
                                        const UIImage* image4) {
  // The first two images are required; image4 is considered only when image3 is present, so the
  // cells have no gaps.
  if (!image1 || !image2) return nullptr;
  const int32_t w = image1->Width();
  const int32_t h = image1->Height();
  auto same_size = [w, h](const UIImage* image) { return image->Width() == w && image->Height() == h; };
  if (!same_size(image2)) return nullptr;
  std::vector<const UIImage*> cells{image1, image2};
  if (image3) {
    if (!same_size(image3)) return nullptr;
    cells.push_back(image3);
    if (image4) {
      if (!same_size(image4)) return nullptr;
      cells.push_back(image4);
    }
  }
  // Computed in 64 bits so the limit check sees the true width. Three images of 100 × 30 give a
  // strip of 300 × 30, with the last cell drawn at x = 200.
  const int64_t strip_width = int64_t{w} * static_cast<int64_t>(cells.size());
  if (!UIImageSizeAllowed(strip_width, h) || w < 1 || h < 1) return nullptr;
  UICanvas canvas(static_cast<int32_t>(strip_width), h);
  for (size_t k = 0; k < cells.size(); ++k)
    canvas.DrawImagePart(cells[k], static_cast<int32_t>(k) * w, 0, w, h, 0, 0, w, h);
  return canvas.DetachBitmap();
}

// A 32-bit ARGB picture of the toolkit: decoded skin images, composed state strips and the
// canvas bitmap. Pixel values read back are straight (not premultiplied) ARGB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class UIImage {
 public:
  // Decoding refuses pictures beyond these sizes before anything is allocated for them.
  static constexpr int32_t kMaxDimension = 8192;
  static constexpr int64_t kMaxPixels = int64_t{4096} * 4096;
  // The largest picture file read.
  static constexpr size_t kMaxFileBytes = size_t{64} << 20;

  ~UIImage();
  UIImage(const UIImage&) = delete;
  UIImage& operator=(const UIImage&) = delete;

  // A new picture cleared to fully transparent; null for an empty or oversized size.
  static std::unique_ptr<UIImage> Create(int32_t width, int32_t height);
  // A PNG picture decoded from bytes; null when they are not a PNG file that decodes.
  static std::unique_ptr<UIImage> FromPng(const uint8_t* data, size_t size);
  // A PNG picture read from a regular file of at most kMaxFileBytes; null when it cannot be
  // read or decoded (a FIFO or device is neither waited for nor read).
  static std::unique_ptr<UIImage> FromFile(const std::string& path);

  int32_t Width() const { return m_width; }
  int32_t Height() const { return m_height; }
  // Straight ARGB value of one pixel; 0 outside the picture.
  uint32_t GetPixel(int32_t x, int32_t y) const;
  // The drawing library's surface behind the picture, for the canvas and the platform layer.
  void* NativeSurface() const { return m_surface; }

 private:
  UIImage(void* surface, int32_t width, int32_t height);

  void* m_surface;
  int32_t m_width;
  int32_t m_height;
};

// True when width × height lies within the decoding limits of UIImage.
bool UIImageSizeAllowed(int64_t width, int64_t height);

// UIImage over Cairo image surfaces (ARGB32, premultiplied inside; straight when read).
#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "framework/util/file_io.h"
#include "ui/image.h"

// Creates, decodes and reads ARGB32 bitmaps, with this size test guarding both ways of making one.
// FromFile passes its bytes to FromPng, which checks the header before Cairo decodes them through
// ReadPng; failures come back as null. Each image owns one surface reference, released by its
// destructor. The sides are limited before the 64-bit product is compared, and zero sizes are
// allowed here.
bool UIImageSizeAllowed(int64_t width, int64_t height) {
  return width >= 0 && height >= 0 && width <= UIImage::kMaxDimension && height <= UIImage::kMaxDimension &&
         width * height <= UIImage::kMaxPixels;
}

// Takes over the caller's surface reference without adding one.
UIImage::UIImage(void* surface, int32_t width, int32_t height)
    : m_surface(surface), m_width(width), m_height(height) {}

UIImage::~UIImage() {
  cairo_surface_destroy(static_cast<cairo_surface_t*>(m_surface));
}

std::unique_ptr<UIImage> UIImage::Create(int32_t width, int32_t height) {
  if (!UIImageSizeAllowed(width, height)) return nullptr;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  // Cairo reports failure through an error surface rather than null, and that surface is still
  // released.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  // A new image surface is already cleared to transparent.
  return std::unique_ptr<UIImage>(new UIImage(surface, width, height));
}

namespace {

// A read position over borrowed bytes, which must outlive the decoding; pos stays at or below
// size.
struct PngReader {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

cairo_status_t ReadPng(void* closure, unsigned char* out, unsigned int length) {
  auto* reader = static_cast<PngReader*>(closure);
  // Comparing with the remaining bytes avoids an overflowing sum. A short read fails as a whole
  // and leaves pos unchanged.
  if (length > reader->size - reader->pos) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, reader->data + reader->pos, length);
  reader->pos += length;
  return CAIRO_STATUS_SUCCESS;
}

// Each byte is widened before shifting, so the top one cannot reach a sign bit; 00 00 01 00 gives
// 256.
uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

}  // namespace

std::unique_ptr<UIImage> UIImage::FromPng(const uint8_t* data, size_t size) {
  // The signature, then the first chunk must be IHDR: its width and height are checked
  // against the limits before the decoder allocates anything for them.
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // 29 bytes cover the signature, the chunk length and type, and the 13 bytes of IHDR data, so the
  // fixed offsets below stay in range.
  if (!data || size < 8 + 8 + 13 || std::memcmp(data, kSignature, 8) != 0) return nullptr;
  if (BigEndian32(data + 8) != 13 || std::memcmp(data + 12, "IHDR", 4) != 0) return nullptr;
  const uint32_t width = BigEndian32(data + 16);
  const uint32_t height = BigEndian32(data + 20);
  if (width == 0 || height == 0 || !UIImageSizeAllowed(width, height)) return nullptr;

  // Starts at 0 because the decoder reads the signature itself.
  PngReader reader{data, size, 0};
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(ReadPng, &reader);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  // Pictures of other formats are turned into ARGB32 so that every image reads the same.
  if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
    cairo_surface_t* converted =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
    cairo_t* cr = cairo_create(converted);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    surface = converted;
    // Drawing on a failed surface does nothing, so one check after the copy also covers its
    // creation.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(surface);
      return nullptr;
    }
  }
  return std::unique_ptr<UIImage>(
      new UIImage(surface, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface)));
}

std::unique_ptr<UIImage> UIImage::FromFile(const std::string& path) {
  std::string bytes;
  if (!read_whole_file(path, bytes, nullptr, kMaxFileBytes)) return nullptr;
  return FromPng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

uint32_t UIImage::GetPixel(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return 0;
  auto* surface = static_cast<cairo_surface_t*>(m_surface);
  // Pending drawing must reach memory before the pixels are read directly.
  cairo_surface_flush(surface);
  const unsigned char* row = cairo_image_surface_get_data(surface) +
                             static_cast<ptrdiff_t>(y) * cairo_image_surface_get_stride(surface);
  uint32_t premultiplied;
  // Cairo stores each pixel as a 32-bit value in native byte order, so the shifts below suit any
  // machine.
  std::memcpy(&premultiplied, row + static_cast<ptrdiff_t>(x) * 4, 4);
  const uint32_t a = premultiplied >> 24;
  if (a == 0) return 0;
  if (a == 255) return premultiplied;
  // Adding a / 2 rounds to nearest: c = 64 with a = 128 gives 128. The cap holds the result within
  // 8 bits if c exceeds a.
  auto unpremultiply = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
  const uint32_t r = unpremultiply((premultiplied >> 16) & 0xFF);
  const uint32_t g = unpremultiply((premultiplied >> 8) & 0xFF);
  const uint32_t b = unpremultiply(premultiplied & 0xFF);
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// Windows BMP files: our own reader and writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/bitmap.h"
#include "core/picture.h"

namespace ormel {

// How a bitmap was stored in its BMP file, so that it can be written back in
// that form.
struct BmpFileForm final : PictureFileForm {
  std::vector<std::uint8_t> infoHeader;    // the information header as read, any size
  std::vector<std::uint8_t> fileBytes;     // the whole file, kept for compressed files
  std::vector<std::uint8_t> colorProfile;  // embedded or linked colour profile of a 124-byte header
  bool compressed = false;
  std::size_t KeptBytes() const override {
    return infoHeader.size() + fileBytes.size() + colorProfile.size();
  }
};

// Reads a BMP file. The bitmap keeps the file's pixel format and colour
// table; `form`, when given, receives the header form. An empty input gives a
// 0 x 0 bitmap. Raises "Bitmap image is not valid" for a wrong signature or
// header and "Stream read error" for a file that ends early.
Bitmap DecodeBmp(std::span<const std::uint8_t> file, BmpFileForm* form = nullptr);

// The same, keeping only the top-left `maxWidth` x `maxHeight` of the picture
// (and no form: the bitmap is not the file's picture): the rest is read and
// checked as DecodeBmp reads it, and dropped.
struct BmpPart {
  Bitmap bitmap;
  std::uint32_t width = 0;  // the picture's own size
  std::uint32_t height = 0;
};
BmpPart DecodeBmpPart(std::span<const std::uint8_t> file, std::uint32_t maxWidth,
                      std::uint32_t maxHeight);

// Writes a bitmap as a BMP file in its own pixel format and colour table.
// With the `form` it was read in: in that header form, and a compressed file
// not drawn into since it was read byte for byte as read. Without one: the
// 40-byte header.
std::vector<std::uint8_t> EncodeBmp(const Bitmap& bitmap, const BmpFileForm* form = nullptr);

}  // namespace ormel

// Windows BMP files: our own reader and writer.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/bitmap.h"

namespace ormel {

// Reads a BMP file. The bitmap keeps the file's pixel format, colour table
// and header form (see BmpFileForm). An empty input gives a 0 x 0 bitmap.
// Raises "Bitmap image is not valid" for a wrong signature or header and
// "Stream read error" for a file that ends early.
Bitmap DecodeBmp(std::span<const std::uint8_t> file);

// Writes a bitmap as a BMP file: in its own pixel format, colour table and
// header form; a compressed file not drawn into since it was read, byte for
// byte as read.
std::vector<std::uint8_t> EncodeBmp(const Bitmap& bitmap);

}  // namespace ormel

// PNG files: reading any PNG into a PngPicture (through libpng), writing one
// back in its own form, and the exact encoder of the LOSP level picture.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "core/bitmap.h"
#include "core/level.h"
#include "core/picture.h"

namespace ormel {

struct PngChunk {
  std::array<char, 4> type{};
  std::vector<std::uint8_t> data;
};

// How a PNG file stored its picture, so that it can be written back with its
// chunks in their order.
struct PngFileForm : PictureFileForm {
  std::vector<PngChunk> chunks;         // every chunk but IDAT, in file order (IHDR first)
  std::size_t imageDataPosition = 0;    // index in `chunks` before which the IDAT run stood
  std::vector<std::uint8_t> imageData;  // the unfiltered scanlines, filter bytes left out
                                        // (pass by pass when interlaced)
  std::size_t KeptBytes() const override;
};

// A PNG file as read: its form, and the pixels it shows.
struct PngPicture : PngFileForm {
  Bitmap display;  // 32 bits per pixel
  // The picture's own size, which a display kept in part is not.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// What DecodePng keeps of a file besides checking all of it.
struct PngReadOptions {
  // The chunks and the unfiltered rows, to write the picture back in its
  // form; without them only the display (and the size) is filled in.
  bool fileForm = true;
  // The display shows at most this top-left part of the picture; the pixels
  // beyond it are decoded and dropped row by row.
  std::uint32_t maxWidth = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t maxHeight = std::numeric_limits<std::uint32_t>::max();
};

// Whether `bytes` start with the PNG signature.
bool HasPngSignature(std::span<const std::uint8_t> bytes);

// Reads a PNG file of any colour type and bit depth, interlaced or not. The
// display bitmap (32 bits) shows the colour channels as stored: 16-bit samples
// by their high byte, grey below 8 bits spread over 0..255, alpha and tRNS not
// applied, gamma ignored. Raises the decoder's own error text for a file it
// refuses, "Image too large ..." above 65535 pixels a side, "Picture too
// large ..." above the pixel cap, and refuses more chunks or ancillary data
// than picture_limits.h allows. Reading stops at the end of the image data:
// compressed data after it is not inflated.
PngPicture DecodePng(std::span<const std::uint8_t> file, const PngReadOptions& options = {});

// The palette indices of a paletted picture (colour type 3, any bit depth),
// one byte a pixel, row by row, interlaced passes put in their places. Raises
// an error for a picture of another colour type.
std::vector<std::uint8_t> PaletteIndicesOf(const PngFileForm& picture);

// The picture's PLTE colours, at most 256; none when it has no PLTE.
std::vector<TColor> PaletteColorsOf(const PngFileForm& picture);

// The picture's chunks in their order, with the image data encoded afresh:
// Sub filter on every row, zlib level 7, IDAT chunks of 65535 bytes.
std::vector<std::uint8_t> EncodePngPicture(const PngFileForm& picture);

// A bitmap as 8-bit RGB PNG: IHDR, IDAT chunks of 65535 bytes, IEND; Sub
// filter on every row; one zlib stream at level 7, 32 KiB window, memory
// level 8, default strategy. An empty (0 x 0) bitmap raises an error: PNG has
// no empty pictures.
std::vector<std::uint8_t> EncodeRgbPng(const Bitmap& bitmap);

// A Liero level as a 504 x 350 paletted PNG, the form of the browser game's
// maps: IHDR (8 bits, colour type 3), PLTE of the 256 entries, the indices
// as image data (Sub filter, zlib level 7, IDAT chunks of 65535 bytes), IEND.
std::vector<std::uint8_t> EncodeIndexedPng(const LevelMap& indices, const Palette& palette);

}  // namespace ormel

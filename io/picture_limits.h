// What reading one layer picture may cost, whatever its file declares. A
// layer is 504 x 350 pixels; a picture far larger than that is no layer, and
// refusing it keeps a hostile file from taking gigabytes or minutes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ormel {

// The most pixels a picture file may hold: 4096 x 4096. Its largest kept
// form, a 16-bit RGBA PNG with its display bitmap, takes 192 MB.
inline constexpr std::uint64_t kMaxPicturePixels = std::uint64_t{1} << 24;
// The longest side a picture may have, as in a PNG file.
inline constexpr std::uint64_t kMaxPictureSide = 65535;

// The largest picture file read: the biggest picture's raw data (8 bytes a
// pixel) with room for its headers, chunks and compression overhead.
inline constexpr std::uint64_t kMaxPictureFileBytes = std::uint64_t{160} << 20;

// PNG chunks other than the image data a file may have, and the bytes they
// may hold together (every chunk but IDAT counts, critical or not).
inline constexpr std::size_t kMaxPngChunks = 4096;
inline constexpr std::uint64_t kMaxPngChunkBytes = std::uint64_t{16} << 20;
// The largest colour profile a BMP file's picture keeps for writing back
// (real profiles take kilobytes); a larger one is left behind like one that
// lies outside the file.
inline constexpr std::uint64_t kMaxBmpProfileBytes = std::uint64_t{16} << 20;
// The longest PLTE chunk: 256 entries of red, green and blue.
inline constexpr std::uint32_t kMaxPngPaletteBytes = 768;

// Raises "Picture too large: W x H pixels, more than ..." for a picture above
// kMaxPicturePixels or with a side above kMaxPictureSide; checked before
// anything of that size is allocated or walked.
void CheckPicturePixels(std::uint64_t width, std::uint64_t height);

}  // namespace ormel

#include "io/picture_cost.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <fstream>

#include "core/level.h"
#include "io/little_endian.h"
#include "io/picture_limits.h"

namespace ormel {

namespace {

constexpr std::uint64_t kShownBytesPerPixel = 4;

std::uint32_t Get32BigEndian(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The first bytes of `file` at `offset`; fewer when it ends first.
std::size_t ReadAt(std::ifstream& in, std::uint64_t offset, std::span<std::uint8_t> out) {
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount()));
}

// Pixels within the limit every reader checks before it allocates.
std::uint64_t Bounded(std::uint64_t width, std::uint64_t height) {
  return std::min(width * height, kMaxPicturePixels);
}

// What a picture of `width` x `height` pixels of `bytesPerPixel` in its file
// keeps once decoded, whole or for the part a layer uses.
std::uint64_t DecodedBytes(std::uint64_t width, std::uint64_t height, std::uint64_t bytesPerPixel,
                           bool usedPart) {
  if (!usedPart) return Bounded(width, height) * (bytesPerPixel + kShownBytesPerPixel);
  const std::uint64_t part =
      std::min<std::uint64_t>(width, kLevelWidth) * std::min<std::uint64_t>(height, kLevelHeight);
  return part * kShownBytesPerPixel + std::min(width, kMaxPictureSide) * bytesPerPixel;
}

// A PNG header (its signature and IHDR): the pixels times the bytes the
// decoded rows keep of each and the shown bitmap; 0 when it is none.
std::uint64_t PngPixelBytes(std::span<const std::uint8_t> header, bool usedPart) {
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (header.size() < 26 ||
      !std::equal(std::begin(kSignature), std::end(kSignature), header.begin()))
    return 0;
  const std::uint64_t width = Get32BigEndian(&header[16]);
  const std::uint64_t height = Get32BigEndian(&header[20]);
  const std::uint64_t depth = header[24];
  std::uint64_t channels = 1;  // grey, or palette indices
  switch (header[25]) {
    case 2:
      channels = 3;
      break;
    case 4:
      channels = 2;
      break;
    case 6:
      channels = 4;
      break;
    default:
      break;
  }
  return DecodedBytes(width, height, (channels * depth + 7) / 8, usedPart);
}

// A BMP header: the pixels in the file's own format and the shown bitmap.
std::uint64_t BmpPixelBytes(std::span<const std::uint8_t> header, bool usedPart) {
  if (header.size() < 30 || header[0] != 'B' || header[1] != 'M') return 0;
  const std::uint32_t size = Get32(header, 14);
  std::uint64_t width = 0, height = 0, bits = 32;
  if (size == 12) {
    width = Get16(header, 18);
    height = Get16(header, 20);
    bits = Get16(header, 24);
  } else {
    const auto w = static_cast<std::int32_t>(Get32(header, 18));
    const auto h = static_cast<std::int32_t>(Get32(header, 22));
    width = static_cast<std::uint64_t>(w < 0 ? -static_cast<std::int64_t>(w) : w);
    height = static_cast<std::uint64_t>(h < 0 ? -static_cast<std::int64_t>(h) : h);
    bits = Get16(header, 28);
  }
  return DecodedBytes(width, height, (std::max<std::uint64_t>(bits, 1) + 7) / 8, usedPart);
}

// An icon: its largest image, shown, as its directory (or the PNG within) declares it.
std::uint64_t IconPixelBytes(std::ifstream& in, std::span<const std::uint8_t> header) {
  if (header.size() < 6 || Get16(header, 0) != 0 ||
      (Get16(header, 2) != 1 && Get16(header, 2) != 2))
    return 0;
  const std::size_t count = std::min<std::size_t>(Get16(header, 4), 256);
  std::uint64_t largest = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::array<std::uint8_t, 16> entry{};
    if (ReadAt(in, 6 + 16 * i, entry) < entry.size()) break;
    const std::uint64_t width = entry[0] == 0 ? 256 : entry[0];
    const std::uint64_t height = entry[1] == 0 ? 256 : entry[1];
    std::uint64_t bytes = Bounded(width, height) * (4 + kShownBytesPerPixel);
    std::array<std::uint8_t, 26> image{};
    const std::size_t got = ReadAt(in, Get32(entry.data() + 12), image);
    bytes = std::max(bytes, PngPixelBytes(std::span(image).first(got), false));
    largest = std::max(largest, bytes);
  }
  return largest;
}

}  // namespace

std::uint64_t PictureReadCost(const std::string& file, bool usedPart) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  const auto fileBytes = static_cast<std::uint64_t>(st.st_size);
  std::ifstream in(file, std::ios::binary);
  std::array<std::uint8_t, 32> header{};
  const std::span<const std::uint8_t> read = std::span(header).first(ReadAt(in, 0, header));
  const std::uint64_t pixels = std::max(
      {PngPixelBytes(read, usedPart), BmpPixelBytes(read, usedPart), IconPixelBytes(in, read)});
  return fileBytes + pixels;
}

std::string MegabytesText(std::uint64_t bytes) {
  return std::to_string((bytes + 500000) / 1000000) + " MB";
}

}  // namespace ormel

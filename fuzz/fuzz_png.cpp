// libFuzzer target for the PNG reader: any input is read or refused with an
// ormel::Error; what is read must write back and read again unchanged.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "core/errors.h"
#include "io/png_codec.h"

namespace {

std::uint32_t GetU32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

// Mutations rarely keep chunk CRCs right, and libpng stops at the first bad
// one; setting them right lets the fuzzer reach the image data.
void SetCrcs(std::vector<std::uint8_t>& file) {
  for (std::size_t pos = 8; pos + 12 <= file.size();) {
    const std::uint32_t length = GetU32(&file[pos]);
    if (length > file.size() - pos - 12) return;
    const std::uint32_t crc =
        static_cast<std::uint32_t>(crc32(0, &file[pos + 4], static_cast<uInt>(length) + 4));
    std::uint8_t* at = &file[pos + 8 + length];
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    pos += 12 + std::size_t{length};
  }
}

}  // namespace

// The last byte chooses: odd fixes the CRCs first, even leaves the file as it is.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> file(data, data + size);
  if (size > 0 && (data[size - 1] & 1)) SetCrcs(file);
  ormel::PngPicture picture;
  try {
    picture = ormel::DecodePng(file);
  } catch (const ormel::Error&) {
    return 0;
  }
  // What we write must read back: an error here is a fault of the writer.
  const ormel::PngPicture again = ormel::DecodePng(ormel::EncodePngPicture(picture));
  if (again.imageData != picture.imageData || again.chunks.size() != picture.chunks.size() ||
      again.display.Pixels() != picture.display.Pixels()) {
    std::abort();
  }
  return 0;
}

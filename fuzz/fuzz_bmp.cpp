// libFuzzer entry for the BMP reader and writer: whatever loads must save and
// load again to the same pixels.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "core/errors.h"
#include "io/bmp_codec.h"

namespace {

// The reader allows 4096 x 4096 pixels, and a few bytes of run-length data can
// ask for that many; the fuzzer stays below 2^22 so that its runs stay quick.
constexpr std::uint64_t kFuzzMaxPixels = std::uint64_t{1} << 22;

std::uint64_t DeclaredPixels(const std::uint8_t* data, std::size_t size) {
  if (size < 26) return 0;
  const auto get16 = [&](std::size_t at) -> std::uint64_t { return data[at] | data[at + 1] << 8; };
  const auto get32 = [&](std::size_t at) -> std::int64_t {
    return static_cast<std::int32_t>(get16(at) | get16(at + 2) << 16);
  };
  if (get16(14) == 12 && get16(16) == 0) return get16(18) * get16(20);
  return static_cast<std::uint64_t>(std::llabs(get32(18))) *
         static_cast<std::uint64_t>(std::llabs(get32(22)));
}

void CheckSamePixels(const ormel::Bitmap& a, const ormel::Bitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.BitsPerPixel() != b.BitsPerPixel()) {
    std::abort();
  }
  for (int y = 0; y < a.Height(); ++y) {
    for (int x = 0; x < a.Width(); ++x) {
      if (a.GetPixel(x, y) != b.GetPixel(x, y)) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (DeclaredPixels(data, size) > kFuzzMaxPixels) return 0;
  std::optional<ormel::Bitmap> bitmap;
  ormel::BmpFileForm form;
  try {
    bitmap = ormel::DecodeBmp(std::span(data, size), &form);
  } catch (const ormel::Error&) {
    return 0;
  }
  // A file we wrote ourselves must load: an error here escapes as a finding.
  CheckSamePixels(*bitmap, ormel::DecodeBmp(ormel::EncodeBmp(*bitmap, &form)));
  return 0;
}

#include "level.h"

#include <span>

#include "errors.h"
#include "file_io.h"

namespace ormel {

void ReadPaletteFile(const std::string& path, Palette& palette) {
  constexpr std::size_t kPaletteBytes = 768;
  InputFile file(path);
  std::uint8_t rgb[kPaletteBytes];
  const std::size_t got = file.ReadSome(rgb);
  // A short file still replaces the entries it holds before the error.
  for (std::size_t i = 0; i < got / 3; ++i)
    palette[i] = {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
  if (got < kPaletteBytes) throw InOutError(kReadBeyondEnd, PaletteSizeDetails(path, got));
}

}  // namespace ormel

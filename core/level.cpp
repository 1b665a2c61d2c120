#include "level.h"

#include <span>

#include "errors.h"
#include "file_io.h"

namespace ormel {

namespace {

constexpr std::size_t kPaletteBytes = 768;

// Stores red, green, blue triples into the palette from entry 0 on, each
// component times `scale` with the low 8 bits kept.
void StoreEntries(std::span<const std::uint8_t> rgb, int scale, Palette& palette) {
  for (std::size_t i = 0; i < rgb.size() / 3; ++i) {
    palette[i] = {static_cast<std::uint8_t>(rgb[3 * i] * scale),
                  static_cast<std::uint8_t>(rgb[3 * i + 1] * scale),
                  static_cast<std::uint8_t>(rgb[3 * i + 2] * scale)};
  }
}

}  // namespace

void ReadPaletteFile(const std::string& path, Palette& palette) {
  InputFile file(path);
  std::uint8_t rgb[kPaletteBytes];
  const std::size_t got = file.ReadSome(rgb);
  // A short file still replaces the entries it holds before the error.
  StoreEntries(std::span(rgb, got), 1, palette);
  if (got < kPaletteBytes) throw InOutError(kReadBeyondEnd);
}

void ReadLevelFile(const std::string& path, LevelMap& level, Palette& palette) {
  InputFile file(path);
  if (file.Size() == kLevelFileWithPaletteSize) {
    file.Seek(kEmbeddedPaletteOffset);
    std::uint8_t sixBit[kPaletteBytes];
    file.Read(sixBit);
    StoreEntries(sixBit, 4, palette);
    file.Seek(0);
  }
  file.Read(level);
}

}  // namespace ormel

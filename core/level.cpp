#include "level.h"

#include <vector>

#include "file_io.h"

namespace ormel {

void ReadPaletteFile(const std::string& path, Palette& palette) {
  InputFile file(path);
  for (PaletteEntry& entry : palette) {
    std::uint8_t rgb[3];
    file.Read(rgb);
    entry = {rgb[0], rgb[1], rgb[2]};
  }
}

void ReadLevelFile(const std::string& path, LevelMap& level, Palette& palette) {
  InputFile file(path);
  if (file.Size() == kLevelFileWithPaletteSize) {
    file.Seek(kEmbeddedPaletteOffset);
    std::uint8_t six[768];
    file.Read(six);
    for (int i = 0; i < 256; ++i) {
      palette[i] = {static_cast<std::uint8_t>(six[i * 3] * 4),
                    static_cast<std::uint8_t>(six[i * 3 + 1] * 4),
                    static_cast<std::uint8_t>(six[i * 3 + 2] * 4)};
    }
    file.Seek(0);
  }
  file.Read(level);
}

}  // namespace ormel

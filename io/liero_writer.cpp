#include "liero_writer.h"

#include <algorithm>
#include <cstring>

namespace ormel {

Palette PowerLevelPalette(const Palette& palette) {
  Palette shown;
  std::transform(palette.begin(), palette.end(), shown.begin(), [](const PaletteEntry& e) {
    return PaletteEntry{static_cast<std::uint8_t>(SixBitComponent(e.red) * 4),
                        static_cast<std::uint8_t>(SixBitComponent(e.green) * 4),
                        static_cast<std::uint8_t>(SixBitComponent(e.blue) * 4)};
  });
  return shown;
}

std::vector<std::uint8_t> EncodeLieroLevel(const LevelMap& indices, const Palette& palette,
                                           bool powerLevel) {
  std::vector<std::uint8_t> bytes(indices.begin(), indices.end());
  if (!powerLevel) return bytes;
  bytes.reserve(kLevelFileWithPaletteSize);
  bytes.insert(bytes.end(), kPowerLevelMark, kPowerLevelMark + std::strlen(kPowerLevelMark));
  for (const PaletteEntry& e : palette) {
    bytes.push_back(SixBitComponent(e.red));
    bytes.push_back(SixBitComponent(e.green));
    bytes.push_back(SixBitComponent(e.blue));
  }
  return bytes;
}

}  // namespace ormel

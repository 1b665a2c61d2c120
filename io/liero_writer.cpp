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

namespace {

void AppendMark(std::vector<std::uint8_t>& bytes, const char* mark) {
  bytes.insert(bytes.end(), mark, mark + std::strlen(mark));
}

// The true-colour block: the colour of every pixel, which of them are shown
// in it, and no colour ramps. Pixels shown in their palette colour carry
// that colour too, so the block reads as the level looks either way.
void AppendTrueColours(std::vector<std::uint8_t>& bytes, const LevelMap& indices,
                       const Palette& palette, const AuthoredColors& display) {
  AppendMark(bytes, kTrueColourMark);
  std::size_t at = bytes.size();
  bytes.resize(at + 5 * kLevelPixels + 1);
  for (std::size_t i = 0; i < kLevelPixels; ++i) {
    const TColor color =
        display[i] != kPaletteColor ? display[i] : PaletteColor(palette, indices[i]);
    bytes[at++] = BlueOf(color);
    bytes[at++] = GreenOf(color);
    bytes[at++] = RedOf(color);
    bytes[at++] = 0xFF;
  }
  for (std::size_t i = 0; i < kLevelPixels; ++i) bytes[at++] = display[i] != kPaletteColor;
  bytes[at] = 0;  // colour ramps
}

}  // namespace

std::vector<std::uint8_t> EncodeLieroLevel(const LevelMap& indices, const Palette& palette,
                                           bool powerLevel, const AuthoredColors& display) {
  std::vector<std::uint8_t> bytes(indices.begin(), indices.end());
  if (powerLevel) {
    AppendMark(bytes, kPowerLevelMark);
    for (const PaletteEntry& e : palette) {
      bytes.push_back(SixBitComponent(e.red));
      bytes.push_back(SixBitComponent(e.green));
      bytes.push_back(SixBitComponent(e.blue));
    }
  }
  if (!display.empty()) AppendTrueColours(bytes, indices, palette, display);
  return bytes;
}

}  // namespace ormel

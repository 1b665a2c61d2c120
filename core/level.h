// The Liero level model: 504 x 350 palette indices, the 256-colour palette
// that gives them their colours, and the colours a level file may author for
// some pixels in their place. The palette reader below stores what it reads
// as it goes, so a failed read leaves its target partly replaced; a level is
// loaded through copies (convert.h), so a failed load leaves the workspace's
// level and palette as they were. Level files are read by io/level_reader.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "color.h"

namespace ormel {

inline constexpr int kLevelWidth = 504;
inline constexpr int kLevelHeight = 350;
inline constexpr int kLevelPixels = kLevelWidth * kLevelHeight;  // 176400
inline constexpr int kEmbeddedPaletteOffset = 176410;
inline constexpr int kLevelFileWithPaletteSize = 177178;

// Row-major palette indices; pixel (x, y) is byte y * 504 + x.
using LevelMap = std::array<std::uint8_t, kLevelPixels>;

struct PaletteEntry {
  std::uint8_t red = 0, green = 0, blue = 0;
};
using Palette = std::array<PaletteEntry, 256>;

inline TColor PaletteColor(const Palette& palette, std::uint8_t index) {
  const PaletteEntry& e = palette[index];
  return MakeColor(e.red, e.green, e.blue);
}

// The colours a level file authors for its pixels, one a pixel in the order
// of LevelMap, kPaletteColor where the pixel shows its index's palette colour;
// empty when the file authors none. Materials always follow the indices.
inline constexpr TColor kPaletteColor = 0xFFFFFFFF;  // never a TColor: its top byte is 0
using AuthoredColors = std::vector<TColor>;

// The colour pixel `i` is shown in: its authored colour, else its palette colour.
inline TColor ShownColor(const LevelMap& level, const Palette& palette,
                         const AuthoredColors& authored, std::size_t i) {
  if (!authored.empty() && authored[i] != kPaletteColor) return authored[i];
  return PaletteColor(palette, level[i]);
}

// Fills `palette` from the first 768 bytes of the file, entry by entry; a
// short file raises "Read beyond end of file" with the entries read so far
// already stored, its details giving the file's length.
void ReadPaletteFile(const std::string& path, Palette& palette);

}  // namespace ormel

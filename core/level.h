// The Liero level model: 504 x 350 palette indices and the 256-colour palette
// that gives them their colours. The readers below store what they read as
// they go, so a failed read leaves its target partly replaced; the workspace
// (workspace.h) reads into copies, so a failed load leaves its level and
// palette as they were.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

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

// Fills `palette` from the first 768 bytes of the file, entry by entry; a
// short file raises "Read beyond end of file" with the entries read so far
// already stored, its details giving the file's length.
void ReadPaletteFile(const std::string& path, Palette& palette);

// Fills `level` from the first 176400 bytes of the file. A file of exactly
// 177178 bytes carries a 6-bit palette at offset 176410, which overwrites
// `palette` (each component times 4, low 8 bits kept). A shorter file raises
// "Read beyond end of file" after its bytes have been stored, its details
// giving its length and, when its first bytes show it, what it is instead.
// Returns a warning when a file that loads starts like another kind of file
// ("cave.lev looks like a PNG picture, not a Liero level"), otherwise "".
std::string ReadLevelFile(const std::string& path, LevelMap& level, Palette& palette);

// What a file that starts with `head` plainly is instead of a Liero level:
// "a PNG picture", "a BMP picture", "a GIF picture", "a ZIP archive", "a
// program", "a LOSP map file"; empty when it is nothing of these.
std::string ForeignFileKind(std::span<const std::uint8_t> head);

}  // namespace ormel

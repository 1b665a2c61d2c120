// The Liero level file written back: 504 x 350 palette indices; for a power
// level the mark and the 6-bit palette that follow them; for a level of true
// colours the block of the free remake's display layer at the end.
#pragma once

#include <cstdint>
#include <vector>

#include "core/level.h"

namespace ormel {

// The mark between the indices and the palette of a power level.
inline constexpr char kPowerLevelMark[] = "POWERLEVEL";

// The mark of the true-colour block: after it an ARGB32 colour a pixel
// (little-endian, alpha 255), a byte a pixel (1: shown in that colour, 0: in
// its palette colour) and the number of colour ramps, none here.
inline constexpr char kTrueColourMark[] = "MODERNLV";

// A palette component as a power level stores it: 0..63, the nearest to
// `component` of the values a reader brings back times 4.
constexpr std::uint8_t SixBitComponent(std::uint8_t component) {
  return static_cast<std::uint8_t>(component >= 252 ? 63 : (component + 2) / 4);
}

// The palette as a reader of the power level sees it: every component
// stored in 6 bits and multiplied by 4.
Palette PowerLevelPalette(const Palette& palette);

// The bytes of a level file: the 176400 indices alone (a plain level, whose
// colours come from the player's palette), or, with `powerLevel`, followed
// by "POWERLEVEL" and `palette` in 6 bits a component (177178 bytes). A
// `display` of a colour a pixel (kPaletteColor where the palette's colour is
// shown) adds the true-colour block at the end (882409 bytes more); an
// empty one adds nothing.
std::vector<std::uint8_t> EncodeLieroLevel(const LevelMap& indices, const Palette& palette,
                                           bool powerLevel, const AuthoredColors& display = {});

}  // namespace ormel

// Which material a Liero palette index stands for, and the flat colours of
// the materials layer.
#pragma once

#include <array>
#include <cstdint>

#include "color.h"

namespace ormel {

enum MaterialClass : std::uint8_t { mcDirt, mcRock, mcBackground, mcSpecialRock };

// The class of every palette index, as a lookup table.
extern const std::array<MaterialClass, 256> kMaterialTable;

inline MaterialClass ClassifyIndex(std::uint8_t index) { return kMaterialTable[index]; }

struct MaterialColorSet {
  TColor Dirt;
  TColor Rock;
  TColor Background;
  TColor SpecialRock;
};

// The built-in colours: dirt 255,160,128; both rocks 255,32,128; background black.
inline constexpr MaterialColorSet kDefaultMaterialColors{0x80A0FF, 0x8020FF, 0x000000, 0x8020FF};

}  // namespace ormel

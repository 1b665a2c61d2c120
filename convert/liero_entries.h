// The entry of every pixel of the road back, with or without dithering.
#pragma once

#include <cstdint>
#include <vector>

#include "convert/liero_colours.h"
#include "core/level.h"

namespace ormel::liero {

// Chooses every pixel's entry, row by row: a rock pixel of a special-rock
// colour takes that entry, any other pixel the nearest entry of its target.
// With `dither`, Floyd-Steinberg error diffusion that keeps to each pixel's
// pool: the error goes only to neighbours of the same pool, their weights
// scaled to the whole.
void ChooseEntries(const std::vector<std::uint8_t>& pools, const std::vector<Rgb>& sources,
                   const Palette& palette, bool dither, LevelMap& indices);

}  // namespace ormel::liero

// A palette fitted to a level's colours, for a power level: each class's
// entries fitted to its pixels by median cut where they hold more colours
// than entries, the background to the open background first and then to
// what a player sees behind dug dirt.
#pragma once

#include <cstdint>
#include <vector>

#include "convert/liero_colours.h"
#include "core/bitmap.h"
#include "core/level.h"

namespace ormel::liero {

// The palette fitted to the pixels of each pool, as the power level's reader
// will see it. Only entries of the pools that the game leaves to the level
// change (FittableEntries): entry 0, the worm-colour and animated entries,
// those the game draws its shells, blood and bullets with, and all others
// keep the given palette's colours.
Palette FitPalette(const std::vector<std::uint8_t>& pools, const std::vector<Rgb>& sources,
                   const Bitmap& stacked, const Palette& given);

}  // namespace ormel::liero

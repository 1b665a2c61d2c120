// The entry of every pixel of the road back, with or without dithering.
#pragma once

#include <cstdint>
#include <vector>

#include "convert/liero_colours.h"
#include "convert/liero_targets.h"
#include "core/level.h"

namespace ormel::liero {

// The entry of a pixel is a function of its pool and its colour alone: the
// entry of exactly its colour where there is one (special rock for rock,
// the pre-drawn shadows 164-167 for background), else the nearest entry of
// its pool; with dithering, one of the nearest few (NearEntries).
class EntryChooser {
 public:
  // `near`: how many of the nearest entries Near finds (1 to kNearCount).
  EntryChooser(const Palette& palette, std::size_t near);

  // The entry of exactly `color` for a pixel of `pool`, or -1.
  int Exact(Pool pool, const Rgb& color) const {
    if (pool == kDirtPool) return -1;
    return (pool == kRockPool ? m_special : m_shadow).Find(WordOfRgb(color));
  }

  // The nearest entries of `pool` to `color`, nearest first.
  const NearEntries& Near(Pool pool, const Rgb& color) { return m_near[pool].Find(color); }

  std::uint8_t Entry(Pool pool, const Rgb& color) {
    const int exact = Exact(pool, color);
    return exact >= 0 ? static_cast<std::uint8_t>(exact) : Near(pool, color).index[0];
  }

 private:
  ExactEntries m_special;
  ExactEntries m_shadow;
  std::vector<NearestEntries> m_near;  // by pool
};

// Chooses every pixel's entry (EntryChooser). With `dither`, Floyd-Steinberg
// error diffusion that keeps to each pixel's pool and to the entries nearest
// its own colour: the pixel takes whichever of those is nearest to its colour
// with the error carried to it, and passes what is left only to neighbours
// of its pool, their weights scaled to the whole. A pixel of an exact colour
// takes its entry and passes no error on.
void ChooseEntries(const std::vector<std::uint8_t>& pools, const std::vector<Rgb>& sources,
                   const Palette& palette, bool dither, LevelMap& indices);

}  // namespace ormel::liero

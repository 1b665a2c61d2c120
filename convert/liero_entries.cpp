#include "convert/liero_entries.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "convert/liero_targets.h"

namespace ormel::liero {

void ChooseEntries(const std::vector<std::uint8_t>& pools, const std::vector<Rgb>& sources,
                   const Palette& palette, bool dither, LevelMap& indices) {
  std::vector<NearestEntry> finders;
  // Shaded pixels line the edges of dirt and rock: few, and a small cache
  // serves them.
  for (int target = 0; target < kTargets; ++target) {
    const bool shaded = target == kShadedDirt || target == kShadedBackground;
    finders.emplace_back(palette, Targets()[target], shaded ? 10 : 14);
  }
  const SpecialRock special(palette);
  struct Share {
    int dx, dy;
    float weight;
  };
  static constexpr Share kShares[] = {{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}};
  std::vector<float> error(dither ? static_cast<std::size_t>(kLevelPixels) * 3 : 0, 0.0f);
  for (int y = 0; y < kLevelHeight; ++y) {
    for (int x = 0; x < kLevelWidth; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * kLevelWidth + x;
      const Rgb& source = sources[i];
      const auto pool = static_cast<Pool>(pools[i]);
      if (pool == kRockPool) {
        const int exact = special.Find(WordOfRgb(source));
        if (exact >= 0) {
          indices[i] = static_cast<std::uint8_t>(exact);
          continue;  // exact: no error to pass on
        }
      }
      NearestEntry& finder = finders[TargetAt(pool, x, y, indices)];
      if (!dither) {
        indices[i] = finder.Find(source);
        continue;
      }
      const auto clamp = [](float v) {
        return static_cast<int>(std::clamp(std::lround(v), 0L, 255L));
      };
      const Rgb wanted{clamp(source.r + error[3 * i]), clamp(source.g + error[3 * i + 1]),
                       clamp(source.b + error[3 * i + 2])};
      const std::uint8_t index = finder.Find(wanted);
      indices[i] = index;
      const Rgb got = RgbOfEntry(palette[index]);
      const float left[3] = {static_cast<float>(wanted.r - got.r),
                             static_cast<float>(wanted.g - got.g),
                             static_cast<float>(wanted.b - got.b)};
      float total = 0;
      for (const Share& share : kShares) {
        const int nx = x + share.dx, ny = y + share.dy;
        if (nx < 0 || nx >= kLevelWidth || ny >= kLevelHeight) continue;
        if (pools[static_cast<std::size_t>(ny) * kLevelWidth + nx] == pool) total += share.weight;
      }
      if (total == 0) continue;
      for (const Share& share : kShares) {
        const int nx = x + share.dx, ny = y + share.dy;
        if (nx < 0 || nx >= kLevelWidth || ny >= kLevelHeight) continue;
        const std::size_t n = static_cast<std::size_t>(ny) * kLevelWidth + nx;
        if (pools[n] != pool) continue;
        for (int c = 0; c < 3; ++c) error[3 * n + c] += left[c] * share.weight / total;
      }
    }
  }
}

}  // namespace ormel::liero

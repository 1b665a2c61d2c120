#include "convert/liero_entries.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace ormel::liero {

namespace {

// The most error a pixel carries in a component, so that what it asks for
// stays near its own colour and its nearest entries.
constexpr float kMaxCarriedError = 48.0f;

// A component asked for, rounded half away from zero (as lround) and kept to
// 0..255: below 0 any rounding gives 0, and at or above 0 adding a half in
// double (exact for any float) and cutting off the fraction is the rounding.
int RoundedComponent(float value) {
  if (value <= 0.0f) return 0;
  return std::min(static_cast<int>(static_cast<double>(value) + 0.5), 255);
}

}  // namespace

EntryChooser::EntryChooser(const Palette& palette, std::size_t near)
    : m_special(SpecialRockEntries(palette)), m_shadow(ShadowEntries(palette)) {
  for (int pool = 0; pool < kPools; ++pool) {
    m_near.emplace_back(palette, PoolEntries()[pool], 14, near);
  }
}

void ChooseEntries(const std::vector<std::uint8_t>& pools, const std::vector<Rgb>& sources,
                   const Palette& palette, bool dither, LevelMap& indices) {
  EntryChooser chooser(palette, dither ? kNearCount : 1);
  if (!dither) {
    for (std::size_t i = 0; i < sources.size(); ++i) {
      indices[i] = chooser.Entry(static_cast<Pool>(pools[i]), sources[i]);
    }
    return;
  }
  struct Share {
    int dx, dy;
    float weight;
  };
  static constexpr Share kShares[] = {{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}};
  std::vector<float> error(static_cast<std::size_t>(kLevelPixels) * 3, 0.0f);
  for (int y = 0; y < kLevelHeight; ++y) {
    for (int x = 0; x < kLevelWidth; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * kLevelWidth + x;
      const Rgb& source = sources[i];
      const auto pool = static_cast<Pool>(pools[i]);
      const int exact = chooser.Exact(pool, source);
      if (exact >= 0) {
        indices[i] = static_cast<std::uint8_t>(exact);
        continue;  // exact: no error to pass on
      }
      const auto wish = [](int own, float carried) {
        const float e = std::clamp(carried, -kMaxCarriedError, kMaxCarriedError);
        return RoundedComponent(static_cast<float>(own) + e);
      };
      const Rgb wanted{wish(source.r, error[3 * i]), wish(source.g, error[3 * i + 1]),
                       wish(source.b, error[3 * i + 2])};
      const NearEntries& near = chooser.Near(pool, source);
      std::uint8_t index = near.index[0];
      int best = Distance2(wanted, RgbOfEntry(palette[index]));
      for (std::size_t k = 1; k < near.count; ++k) {
        const int distance = Distance2(wanted, RgbOfEntry(palette[near.index[k]]));
        if (distance < best) {
          best = distance;
          index = near.index[k];
        }
      }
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

#include "convert/liero_targets.h"

#include "core/bitmap.h"

namespace ormel::liero {

namespace {

// The entries of each target in the order free entries of a fitted palette
// are filled and ties are settled: dirt outside 12-18 first, so that a
// fitted colour serves shaded and plain dirt alike.
std::array<std::vector<std::uint8_t>, kTargets> TargetIndices() {
  std::array<std::vector<std::uint8_t>, kTargets> targets;
  for (const bool shadedRange : {false, true}) {
    for (int i = 0; i < 256; ++i) {
      const auto index = static_cast<std::uint8_t>(i);
      if (!GamePlaysAs(index, mcDirt) || InShadedDirt(i) != shadedRange) continue;
      targets[kDirt].push_back(index);
      if (!shadedRange) targets[kShadedDirt].push_back(index);
    }
  }
  for (int i = 0; i < 256; ++i) {
    const auto index = static_cast<std::uint8_t>(i);
    if (GamePlaysAs(index, mcRock)) targets[kRock].push_back(index);
    if (GamePlaysAs(index, mcBackground)) {
      targets[kBackground].push_back(index);
      if (kGameTable[i].kind == GameKind::kOpenBackground)
        targets[kShadedBackground].push_back(index);
    }
  }
  return targets;
}

}  // namespace

const std::array<std::vector<std::uint8_t>, kTargets>& Targets() {
  static const std::array<std::vector<std::uint8_t>, kTargets> targets = TargetIndices();
  return targets;
}

Target TargetAt(Pool pool, int x, int y, const LevelMap& indices) {
  if (pool == kRockPool) return kRock;
  const std::uint8_t neighbour =
      y >= 3 && x + 3 < kLevelWidth
          ? kGameTable[indices[static_cast<std::size_t>(y - 3) * kLevelWidth + x + 3]].bits
          : std::uint8_t{0};
  if (pool == kDirtPool) return (neighbour & gmRock) ? kShadedDirt : kDirt;
  return (neighbour & (gmDirt | gmSecondDirt | gmRock)) ? kShadedBackground : kBackground;
}

Pool PoolOfMaterial(std::uint32_t word, bool& flat) {
  static const std::uint32_t kFlat[kPools] = {RgbWord(kDefaultMaterialColors.Dirt),
                                              RgbWord(kDefaultMaterialColors.Rock),
                                              RgbWord(kDefaultMaterialColors.Background)};
  flat = true;
  for (int pool = 0; pool < kPools; ++pool) {
    if (word == kFlat[pool]) return static_cast<Pool>(pool);
  }
  flat = false;
  const Rgb color = RgbOfWord(word);
  int best = 0;
  for (int pool = 1; pool < kPools; ++pool) {
    if (Distance2(color, RgbOfWord(kFlat[pool])) < Distance2(color, RgbOfWord(kFlat[best]))) {
      best = pool;
    }
  }
  return static_cast<Pool>(best);
}

}  // namespace ormel::liero

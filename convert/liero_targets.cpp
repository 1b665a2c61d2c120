/*
 * Builds the per-pool entry lists once and derives from them the entries a fitted palette may
 * fill, the exact-colour entries for special rock and pre-drawn shadows, and the nearest-entry
 * search that NearestEntries::Find runs on a cache miss. PoolEntries keeps the lists in a
 * function-local static, so every caller shares one table made on first use. PoolOfMaterial maps a
 * materials colour word to a pool, first by exact flat colour, then by the nearest one.
 */
#include "convert/liero_targets.h"

#include "core/bitmap.h"

namespace ormel::liero {

namespace {

// Dirt is collected in two passes, entries outside the shaded range first and those inside it
// second, so pool order puts dirt outside 12-18 ahead. Rock and background follow in a single pass
// in index order.
std::array<std::vector<std::uint8_t>, kPools> PoolIndices() {
  std::array<std::vector<std::uint8_t>, kPools> pools;
  for (const bool shadedRange : {false, true}) {
    for (int i = 0; i < 256; ++i) {
      const auto index = static_cast<std::uint8_t>(i);
      if (GamePlaysAs(index, mcDirt) && InShadedDirt(i) == shadedRange) {
        pools[kDirtPool].push_back(index);
      }
    }
  }
  for (int i = 0; i < 256; ++i) {
    const auto index = static_cast<std::uint8_t>(i);
    if (GamePlaysAs(index, mcRock)) pools[kRockPool].push_back(index);
    // Only shadowed-kind background joins the pool; open-kind background is reached only on its
    // exact colour, through ShadowEntries.
    if (GamePlaysAs(index, mcBackground) && kGameTable[i].kind == GameKind::kShadowedBackground) {
      pools[kBackgroundPool].push_back(index);
    }
  }
  return pools;
}

}  // namespace

const std::array<std::vector<std::uint8_t>, kPools>& PoolEntries() {
  // A function-local static is initialised once, even with concurrent callers, as the language
  // guarantees.
  static const std::array<std::vector<std::uint8_t>, kPools> pools = PoolIndices();
  return pools;
}

std::vector<std::uint8_t> FittableEntries(Pool pool) {
  std::vector<std::uint8_t> entries;
  for (const std::uint8_t i : PoolEntries()[pool]) {
    if (GameLeavesColor(i)) entries.push_back(i);
  }
  return entries;
}

NearEntries NearestEntries::Search(const Rgb& color) const {
  // m_entries is sorted by green, so start is the first entry whose green is at least the
  // colour's. The upward walk begins there and the downward walk at the entry before it, so no
  // entry is visited twice.
  const auto start = std::lower_bound(m_entries.begin(), m_entries.end(), color.g,
                                      [](const Entry& e, int green) { return e.color.g < green; });
  struct Kept {
    const Entry* entry;
    int distance;
  };
  std::array<Kept, kNearCount> kept{};
  std::size_t count = 0;
  const auto before = [](const Kept& a, const Kept& b) {
    return a.distance < b.distance || (a.distance == b.distance && a.entry->order < b.entry->order);
  };
  // Keeps the entry among the nearest; false once green alone puts every
  // entry beyond it farther than the last one kept.
  const auto consider = [&](const Entry& e) {
    const int dg = e.color.g - color.g;
    // Once the list is full, an entry whose weighted green difference alone exceeds the worst kept
    // distance ends the walk in that direction, because entries further along differ even more in
    // green. The bound holds as long as Distance2 is never less than kGreenWeight * dg * dg.
    if (count == m_count && kGreenWeight * dg * dg > kept[count - 1].distance) return false;
    const Kept candidate{&e, Distance2(color, e.color)};
    if (count == m_count) {
      // A candidate that is not strictly before the worst kept one is dropped, but the walk goes
      // on.
      if (!before(candidate, kept[count - 1])) return true;
      --count;
    }
    std::size_t at = count++;
    // Insertion keeps kept ordered by distance, then by pool order. For example, with distances
    // {4, 9, 16}, a 9 of lower order than the kept 9 lands at place 1 and the 16 falls out.
    for (; at > 0 && before(candidate, kept[at - 1]); --at) kept[at] = kept[at - 1];
    kept[at] = candidate;
    return true;
  };
  for (auto up = start; up != m_entries.end() && consider(*up); ++up) {
  }
  for (auto down = start; down != m_entries.begin() && consider(*(down - 1)); --down) {
  }
  NearEntries near;
  // count is below m_count when the pool holds fewer entries than asked for.
  near.count = static_cast<std::uint8_t>(count);
  for (std::size_t i = 0; i < count; ++i) near.index[i] = kept[i].entry->index;
  return near;
}

ExactEntries SpecialRockEntries(const Palette& palette) {
  // Special rock entries whose colour some rock-pool entry already holds are left out by
  // ExactEntries, so the pool entry takes that colour.
  return ExactEntries(palette, PoolEntries()[kRockPool],
                      [](std::uint8_t i) { return GamePlaysAs(i, mcSpecialRock); });
}

ExactEntries ShadowEntries(const Palette& palette) {
  return ExactEntries(palette, PoolEntries()[kBackgroundPool], [](std::uint8_t i) {
    return GamePlaysAs(i, mcBackground) && kGameTable[i].kind == GameKind::kOpenBackground;
  });
}

// kFlat follows the order of Pool, so its index is the pool. An exact match sets flat; otherwise
// the nearest flat colour wins, and because the comparison is strict, a tie goes to the lower
// pool, with dirt first.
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

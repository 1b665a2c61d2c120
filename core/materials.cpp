/*
 * Builds two 256-entry lookup tables once, at static initialisation, from lists of index ranges,
 * and answers questions by combining them. The class table starts as special rock everywhere, and
 * each range assigns its class. The game table first assigns material bits, then derives each
 * entry's kind from those bits. After that it ORs in the colour flags and the draw flags.
 * GameOpensEntry and GamePlaysAs read the kind, the colour flags and the class together.
 */
#include "materials.h"

namespace ormel {

namespace {

struct IndexRange {
  int first, last;
  MaterialClass cls;
};

// The ranges do not overlap. Any index none of them names, such as 0, 77 or 130, stays special
// rock.
constexpr IndexRange kRanges[] = {
    {1, 2, mcDirt},     {12, 18, mcDirt},         {55, 58, mcDirt},   {82, 84, mcDirt},
    {88, 90, mcDirt},   {94, 103, mcDirt},        {120, 122, mcDirt}, {176, 180, mcDirt},
    {19, 29, mcRock},   {59, 61, mcRock},         {85, 87, mcRock},   {91, 93, mcRock},
    {123, 125, mcRock}, {160, 167, mcBackground},
};

constexpr std::array<MaterialClass, 256> BuildTable() {
  std::array<MaterialClass, 256> table{};
  table.fill(mcSpecialRock);
  for (const IndexRange& r : kRanges) {
    for (int i = r.first; i <= r.last; ++i) table[i] = r.cls;
  }
  return table;
}

struct BitRange {
  int first, last;
  std::uint8_t bits;
};

// The game's Materials table: every entry not named has no bit.
constexpr BitRange kGameBits[] = {
    {1, 1, 9},     {2, 2, 10},    {12, 18, 1},    {19, 29, 4},   {30, 38, 32},
    {55, 58, 1},   {59, 61, 4},   {77, 79, 9},    {82, 84, 1},   {85, 87, 4},
    {88, 90, 1},   {91, 93, 4},   {94, 97, 2},    {98, 103, 1},  {120, 122, 1},
    {123, 125, 4}, {130, 130, 8}, {160, 163, 24}, {164, 167, 8}, {176, 180, 1},
};

// Flags are ORed in, so 129-131 and 133-135, listed both as worm colours and as animated, end up
// with both flags (3).
struct FlagRange {
  int first, last;
  std::uint8_t flag;
};

constexpr FlagRange kGameColors[] = {
    {0, 0, gcScreen},
    // The worms' colours, with the default worm settings.
    {30, 34, gcWormColor},
    {39, 43, gcWormColor},
    {88, 93, gcWormColor},
    {120, 125, gcWormColor},
    {129, 131, gcWormColor},
    {133, 135, gcWormColor},
    // The colour animation.
    {129, 131, gcAnimated},
    {133, 136, gcAnimated},
    {152, 159, gcAnimated},
    {168, 171, gcAnimated},
};

struct DrawnEntries {
  std::uint8_t flag;
  // Zero slots are skipped, not read as an end, so entry 0 can never carry a draw flag.
  std::array<std::uint8_t, 11> entries;  // 0 ends a shorter list
};

constexpr DrawnEntries kGameDraws[] = {
    {gdBlood, {80, 81}},
    {gdRope, {62, 63, 64}},
    {gdBullet, {10, 17, 25, 54, 67, 68, 75, 82, 101, 104}},
    {gdSplinter, {54, 66, 67, 75, 114}},
    {gdMenuText, {6, 7, 10, 48}},
    // Seen in play: hole rims, landed shells, blood on the ground.
    {gdIntoLevel, {1, 2, 56, 57, 58, 77, 78, 79, 82, 83, 84}},
};

// The order of tests matters. Entry 1 (bits 9, dirt plus background) is kOpenDirt; 160 (bits 24)
// is kShadowedBackground; 130 (bits 8) is kOpenBackground.
constexpr GameKind KindOfBits(std::uint8_t bits) {
  if (bits & gmWorm) return GameKind::kWorm;
  const bool dirt = (bits & (gmDirt | gmSecondDirt)) != 0;
  if (bits & gmBackground) {
    if (dirt) return GameKind::kOpenDirt;
    return (bits & gmShadow) ? GameKind::kShadowedBackground : GameKind::kOpenBackground;
  }
  if (dirt) return GameKind::kDirt;
  if (bits & gmRock) return GameKind::kRock;
  return GameKind::kNone;
}

constexpr std::array<GameEntry, 256> BuildGameTable() {
  std::array<GameEntry, 256> table{};
  for (const BitRange& r : kGameBits) {
    for (int i = r.first; i <= r.last; ++i) table[i].bits = r.bits;
  }
  // Kinds are derived only after all bit ranges are assigned, since each depends on the entry's
  // final bits.
  for (GameEntry& entry : table) entry.kind = KindOfBits(entry.bits);
  for (const FlagRange& r : kGameColors) {
    for (int i = r.first; i <= r.last; ++i) table[i].color |= r.flag;
  }
  for (const DrawnEntries& d : kGameDraws) {
    for (const std::uint8_t entry : d.entries) {
      if (entry != 0) table[entry].draws |= d.flag;
    }
  }
  return table;
}

}  // namespace

const std::array<MaterialClass, 256> kMaterialTable = BuildTable();

const std::array<GameEntry, 256> kGameTable = BuildGameTable();

bool GameOpensEntry(std::uint8_t index) {
  const GameKind kind = kGameTable[index].kind;
  // 164-167 are open background but already class background, so this yields true only for 1-2,
  // 77-79 and 130.
  return kMaterialTable[index] != mcBackground &&
         (kind == GameKind::kOpenDirt || kind == GameKind::kOpenBackground);
}

bool GamePlaysAs(std::uint8_t index, MaterialClass cls) {
  const GameEntry& entry = kGameTable[index];
  // Any colour flag disqualifies the entry. For example, 88 has dirt bits but is overwritten by
  // worm colours, so it is false for dirt.
  if (entry.color != 0) return false;
  switch (cls) {
    case mcDirt:
      return entry.kind == GameKind::kDirt;
    case mcRock:
      return entry.kind == GameKind::kRock;
    case mcBackground:
      // 130 is open background but lies outside 160-167, so it is excluded here.
      return entry.kind == GameKind::kShadowedBackground ||
             (entry.kind == GameKind::kOpenBackground && index >= 160 && index <= 167);
    case mcSpecialRock:
      return entry.kind == GameKind::kNone;
  }
  return false;
}

}  // namespace ormel

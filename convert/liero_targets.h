// The entries a pixel of the road back may take: the pools of the materials
// layer and their entries, the nearest entries of a pool to a colour, the
// entries taken only on their exact colour (special rock, pre-drawn
// shadows), and the colours moved off entries the game does not play as
// their class.
#pragma once

#include <algorithm>
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "convert/liero_colours.h"
#include "core/level.h"
#include "core/materials.h"

namespace ormel::liero {

// The classes a materials pixel can give: rock stands for rock and special
// rock alike, which the materials layer paints in one colour.
enum Pool : std::uint8_t { kDirtPool, kRockPool, kBackgroundPool };
constexpr int kPools = 3;

// The entries a pixel of each pool may take: only entries that the game
// plays as the class and shows in their own colour (GamePlaysAs), never 1-2
// or 77-79, which worms walk through, nor a worm-colour, animated or screen
// entry. Which one depends on the pixel's colour alone, never on where it
// lies: the game shades a level itself when it loads it (background on
// 160-163 under dirt or rock becomes 164-167, dirt on 12-18 under rock two
// entries darker), so a level holds its pixels unshaded, as a Liero level
// does. Background takes 160-163, the entries the game draws again wherever
// it digs, shoots or spawns a worm; 164-167 only on exactly their colour
// (ShadowEntries).
//
// The entries of each pool, in the order free entries of a fitted palette
// are filled and ties are settled: dirt outside 12-18 first, as the game's
// shadow darkens 12-18 by two entries and a fitted colour there would shade
// to a stranger.
const std::array<std::vector<std::uint8_t>, kPools>& PoolEntries();

// The entries of a pool that a fitted palette may give colours of the
// level's: those the game draws none of its own things with (GameLeavesColor).
std::vector<std::uint8_t> FittableEntries(Pool pool);

// The pool of a materials pixel; `flat` tells whether its colour was one of
// the flat colours, otherwise the nearest flat colour decides.
Pool PoolOfMaterial(std::uint32_t word, bool& flat);

// The entries of a pool nearest to a colour: at most kNearCount, nearest
// first (the first in pool order among equals). Dithering spreads a pixel's
// error only among these, so no pixel lands far from its own colour.
constexpr int kNearCount = 3;

struct NearEntries {
  std::array<std::uint8_t, kNearCount> index{};
  std::uint8_t count = 0;
};

// The nearest entries of a pool to a colour, remembered in a small cache: a
// level holds few colours, and a dithered one mostly repeats them. The
// entries are searched outward by green, the heaviest channel, and the
// search stops where green alone is farther than the last entry kept.
class NearestEntries {
 public:
  // `cacheBits`: the cache holds 2^cacheBits colours; `count`: how many of
  // the nearest to find, at most kNearCount.
  NearestEntries(const Palette& palette, const std::vector<std::uint8_t>& indices, int cacheBits,
                 std::size_t count)
      : m_cacheBits(cacheBits),
        m_count(count),
        m_keys(std::size_t{1} << cacheBits, 0),
        m_values(std::size_t{1} << cacheBits) {
    for (std::size_t order = 0; order < indices.size(); ++order) {
      m_entries.push_back({RgbOfEntry(palette[indices[order]]), order, indices[order]});
    }
    std::sort(m_entries.begin(), m_entries.end(),
              [](const Entry& a, const Entry& b) { return a.color.g < b.color.g; });
  }

  const NearEntries& Find(const Rgb& color) {
    const std::uint32_t key =
        (static_cast<std::uint32_t>(color.r) << 16 | static_cast<std::uint32_t>(color.g) << 8 |
         static_cast<std::uint32_t>(color.b)) +
        1;
    const std::size_t slot = (key * 2654435761u) >> (32 - m_cacheBits);
    if (m_keys[slot] != key) {
      m_keys[slot] = key;
      m_values[slot] = Search(color);
    }
    return m_values[slot];
  }

 private:
  struct Entry {
    Rgb color;
    std::size_t order;  // its place in the pool
    std::uint8_t index;
  };

  NearEntries Search(const Rgb& color) const;

  int m_cacheBits;
  std::size_t m_count;
  std::vector<Entry> m_entries;       // by green
  std::vector<std::uint32_t> m_keys;  // colour + 1; 0: empty
  std::vector<NearEntries> m_values;
};

// A quick answer for most colours looked up in a set of colour words: a bit
// for the hash of each word held, so a clear bit says the word is not held.
class WordFilter {
 public:
  void Add(std::uint32_t word) { m_bits.set(Slot(word)); }
  bool MayHold(std::uint32_t word) const { return m_bits.test(Slot(word)); }

 private:
  static std::size_t Slot(std::uint32_t word) { return (word * 2654435761u) >> 20; }
  std::bitset<4096> m_bits;
};

// Entries a pixel takes only on exactly their colour, and only where no
// entry of its pool holds that colour. Special rock: entries without a
// material bit stop worms but let shots and ropes through; the materials
// layer paints them as rock, so a rock pixel goes to one only on its exact
// colour, and any other rock pixel stops shots as rock does. Shadows:
// 164-167, to which the game shades 160-163 when it loads a level but which
// it never draws itself, hold a background pixel only on exactly their
// colour (a real level's pre-drawn shadow).
class ExactEntries {
 public:
  template <typename Takes>
  ExactEntries(const Palette& palette, const std::vector<std::uint8_t>& pool, Takes takes) {
    std::vector<std::uint32_t> held;
    for (const std::uint8_t i : pool) held.push_back(WordOfEntry(palette[i]));
    for (int i = 0; i < 256; ++i) {
      const auto index = static_cast<std::uint8_t>(i);
      if (!takes(index)) continue;
      const std::uint32_t word = WordOfEntry(palette[index]);
      if (std::find(held.begin(), held.end(), word) != held.end()) continue;
      m_entries.push_back({word, index});
    }
    // Sorted by colour; among equal colours the first entry first.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const Item& a, const Item& b) { return a.word < b.word; });
    for (const Item& item : m_entries) m_filter.Add(item.word);
  }

  // The entry of exactly this colour, or -1.
  int Find(std::uint32_t word) const {
    if (!m_filter.MayHold(word)) return -1;
    const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), word,
                                     [](const Item& e, std::uint32_t w) { return e.word < w; });
    return it != m_entries.end() && it->word == word ? it->index : -1;
  }

 private:
  struct Item {
    std::uint32_t word;
    std::uint8_t index;
  };
  std::vector<Item> m_entries;
  WordFilter m_filter;
};

// Special rock for the rock pool; shadows 164-167 for the background pool.
ExactEntries SpecialRockEntries(const Palette& palette);
ExactEntries ShadowEntries(const Palette& palette);

// Why a colour was moved: it is the colour of an entry that the class table
// gives the pixel's class but the game does not play so (in the palette the
// level is made with), and of no entry the game does.
enum Moved : std::uint8_t { kNotMoved, kMovedWorm, kMovedAnimated, kMovedScreen, kMovedOpen };

class MovedColors {
 public:
  explicit MovedColors(const Palette& palette) {
    for (int pool = 0; pool < kPools; ++pool) {
      std::vector<Item>& items = m_items[pool];
      for (int i = 0; i < 256; ++i) {
        const auto index = static_cast<std::uint8_t>(i);
        if (PoolOfClass(ClassifyIndex(index)) != pool || Plays(index, pool)) continue;
        items.push_back({WordOfEntry(palette[index]), ReasonOf(index)});
      }
      std::stable_sort(items.begin(), items.end(),
                       [](const Item& a, const Item& b) { return a.word < b.word; });
      // A colour the game plays in the class is no reason to move.
      std::erase_if(items, [&](const Item& item) {
        for (int i = 0; i < 256; ++i) {
          const auto index = static_cast<std::uint8_t>(i);
          if (Plays(index, pool) && WordOfEntry(palette[index]) == item.word) return true;
        }
        return false;
      });
      for (const Item& item : items) m_filters[pool].Add(item.word);
    }
  }

  Moved Find(int pool, std::uint32_t word) const {
    if (!m_filters[pool].MayHold(word)) return kNotMoved;
    const std::vector<Item>& items = m_items[pool];
    const auto it = std::lower_bound(items.begin(), items.end(), word,
                                     [](const Item& e, std::uint32_t w) { return e.word < w; });
    return it != items.end() && it->word == word ? it->reason : kNotMoved;
  }

 private:
  struct Item {
    std::uint32_t word;
    Moved reason;
  };

  static int PoolOfClass(MaterialClass cls) {
    return cls == mcDirt ? kDirtPool : cls == mcBackground ? kBackgroundPool : kRockPool;
  }

  static bool Plays(std::uint8_t index, int pool) {
    return pool == kDirtPool ? GamePlaysAs(index, mcDirt)
           : pool == kBackgroundPool
               ? GamePlaysAs(index, mcBackground)
               : GamePlaysAs(index, mcRock) || GamePlaysAs(index, mcSpecialRock);
  }

  static Moved ReasonOf(std::uint8_t index) {
    const GameEntry& entry = kGameTable[index];
    if ((entry.color & gcWormColor) || entry.kind == GameKind::kWorm) return kMovedWorm;
    if (entry.color & gcAnimated) return kMovedAnimated;
    if (entry.color & gcScreen) return kMovedScreen;
    return kMovedOpen;
  }

  std::array<std::vector<Item>, kPools> m_items;
  std::array<WordFilter, kPools> m_filters;
};

}  // namespace ormel::liero

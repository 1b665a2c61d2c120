// The entries a pixel of the road back may take: the pools of the materials
// layer, the targets within them, the nearest entry of a target, the exact
// special-rock colours, and the colours moved off entries the game does not
// play as their class.
#pragma once

#include <algorithm>
#include <array>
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

// The entries a pixel may take, by its pool and by whether the game shades
// it when it loads the level. Only entries that the game plays as the class
// and shows in their own colour are targets (GamePlaysAs): never 1-2 or
// 77-79, which worms walk through, nor a worm-colour, animated or screen
// entry.
//
// The game's shadows change two kinds of pixels by their neighbour 3 right
// and 3 up: background on 160-163 becomes 164-167 under dirt or rock, and
// dirt on 12-18 becomes 2 entries darker under rock. Such a pixel is kept
// off the entries that would change: background there takes only 164-167
// and dirt only entries outside 12-18, which show as written whether the
// player's shadow option is on or off. The neighbour is the entry already
// written there (rows go top to bottom); one outside the level (the top 3
// rows, the right 3 columns) shades nothing, as seen in the game.
enum Target : std::uint8_t { kDirt, kShadedDirt, kRock, kBackground, kShadedBackground };
constexpr int kTargets = 5;

constexpr bool InShadedDirt(int i) { return i >= 12 && i <= 18; }

// The entries of each target, in the order free entries of a fitted palette
// are filled and ties are settled: dirt outside 12-18 first.
const std::array<std::vector<std::uint8_t>, kTargets>& Targets();

// The target of a pixel of `pool` at (x, y), given the entries written in
// the rows above.
Target TargetAt(Pool pool, int x, int y, const LevelMap& indices);

// The pool of a materials pixel; `flat` tells whether its colour was one of
// the flat colours, otherwise the nearest flat colour decides.
Pool PoolOfMaterial(std::uint32_t word, bool& flat);

// The nearest entry of a pool to a colour (the first in pool order among
// equals), remembered in a small cache: a level holds few colours, and a
// dithered one mostly repeats them. The entries are searched outward by
// green, the heaviest channel, and the search stops where green alone is
// farther than the best entry found.
class NearestEntry {
 public:
  // `cacheBits`: the cache holds 2^cacheBits colours.
  NearestEntry(const Palette& palette, const std::vector<std::uint8_t>& indices, int cacheBits)
      : m_cacheBits(cacheBits),
        m_keys(std::size_t{1} << cacheBits, 0),
        m_values(std::size_t{1} << cacheBits, 0) {
    for (std::size_t order = 0; order < indices.size(); ++order) {
      m_entries.push_back({RgbOfEntry(palette[indices[order]]), order, indices[order]});
    }
    std::sort(m_entries.begin(), m_entries.end(),
              [](const Entry& a, const Entry& b) { return a.color.g < b.color.g; });
  }

  std::uint8_t Find(const Rgb& color) {
    const std::uint32_t key =
        (static_cast<std::uint32_t>(color.r) << 16 | static_cast<std::uint32_t>(color.g) << 8 |
         static_cast<std::uint32_t>(color.b)) +
        1;
    const std::size_t slot = (key * 2654435761u) >> (32 - m_cacheBits);
    if (m_keys[slot] == key) return m_values[slot];
    m_keys[slot] = key;
    m_values[slot] = Search(color);
    return m_values[slot];
  }

 private:
  struct Entry {
    Rgb color;
    std::size_t order;  // its place in the pool
    std::uint8_t index;
  };

  std::uint8_t Search(const Rgb& color) const {
    const auto start =
        std::lower_bound(m_entries.begin(), m_entries.end(), color.g,
                         [](const Entry& e, int green) { return e.color.g < green; });
    const Entry* best = nullptr;
    int bestDistance = 0;
    const auto consider = [&](const Entry& e) {
      const int dg = e.color.g - color.g;
      if (best != nullptr && kGreenWeight * dg * dg > bestDistance) return false;
      const int distance = Distance2(color, e.color);
      if (best == nullptr || distance < bestDistance ||
          (distance == bestDistance && e.order < best->order)) {
        best = &e;
        bestDistance = distance;
      }
      return true;
    };
    for (auto up = start; up != m_entries.end() && consider(*up); ++up) {
    }
    for (auto down = start; down != m_entries.begin() && consider(*(down - 1)); --down) {
    }
    return best->index;
  }

  int m_cacheBits;
  std::vector<Entry> m_entries;       // by green
  std::vector<std::uint32_t> m_keys;  // colour + 1; 0: empty
  std::vector<std::uint8_t> m_values;
};

// Special rock: entries without a material bit stop worms but let shots and
// ropes through. The materials layer paints them as rock, so a rock pixel
// goes to one only where its colour is exactly that entry's and no rock
// entry's; any other rock pixel stops shots as rock does.
class SpecialRock {
 public:
  explicit SpecialRock(const Palette& palette) {
    std::vector<std::uint32_t> rock;
    for (const std::uint8_t i : Targets()[kRock]) rock.push_back(WordOfEntry(palette[i]));
    for (int i = 0; i < 256; ++i) {
      const auto index = static_cast<std::uint8_t>(i);
      if (!GamePlaysAs(index, mcSpecialRock)) continue;
      const std::uint32_t word = WordOfEntry(palette[index]);
      if (std::find(rock.begin(), rock.end(), word) != rock.end()) continue;
      m_entries.push_back({word, index});
    }
    // Sorted by colour; among equal colours the first entry first.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const Item& a, const Item& b) { return a.word < b.word; });
  }

  // The special-rock entry of exactly this colour, or -1.
  int Find(std::uint32_t word) const {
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
};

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
    }
  }

  Moved Find(int pool, std::uint32_t word) const {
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
};

}  // namespace ormel::liero

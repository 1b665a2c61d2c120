#include "convert/liero_level.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "io/liero_writer.h"

namespace ormel {

namespace {

constexpr int kRedWeight = 3;
constexpr int kGreenWeight = 4;
constexpr int kBlueWeight = 2;

struct Rgb {
  int r = 0, g = 0, b = 0;
};

Rgb RgbOfWord(std::uint32_t word) {
  return {static_cast<int>((word >> 16) & 0xFF), static_cast<int>((word >> 8) & 0xFF),
          static_cast<int>(word & 0xFF)};
}

Rgb RgbOfEntry(const PaletteEntry& e) { return {e.red, e.green, e.blue}; }

int Distance2(const Rgb& a, const Rgb& b) {
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return kRedWeight * dr * dr + kGreenWeight * dg * dg + kBlueWeight * db * db;
}

double ErrorOf(const Rgb& a, const Rgb& b) { return std::sqrt(Distance2(a, b) / 9.0); }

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

const std::array<std::vector<std::uint8_t>, kTargets>& Targets() {
  static const std::array<std::vector<std::uint8_t>, kTargets> targets = TargetIndices();
  return targets;
}

// The target of a pixel of `pool` at (x, y), given the entries written in
// the rows above.
Target TargetAt(Pool pool, int x, int y, const LevelMap& indices) {
  if (pool == kRockPool) return kRock;
  const std::uint8_t neighbour =
      y >= 3 && x + 3 < kLevelWidth
          ? kGameTable[indices[static_cast<std::size_t>(y - 3) * kLevelWidth + x + 3]].bits
          : std::uint8_t{0};
  if (pool == kDirtPool) return (neighbour & gmRock) ? kShadedDirt : kDirt;
  return (neighbour & (gmDirt | gmSecondDirt | gmRock)) ? kShadedBackground : kBackground;
}

// The pool of a materials pixel; `flat` tells whether its colour was one of
// the flat colours, otherwise the nearest flat colour decides.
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

// A colour as a power level stores it, as a key of 18 bits.
std::uint32_t SixBitKey(const Rgb& c) {
  return std::uint32_t{SixBitComponent(static_cast<std::uint8_t>(c.r))} << 12 |
         std::uint32_t{SixBitComponent(static_cast<std::uint8_t>(c.g))} << 6 |
         SixBitComponent(static_cast<std::uint8_t>(c.b));
}

Rgb RgbOfSixBitKey(std::uint32_t key) {
  return {static_cast<int>((key >> 12) & 63) * 4, static_cast<int>((key >> 6) & 63) * 4,
          static_cast<int>(key & 63) * 4};
}

PaletteEntry EntryOf(const Rgb& c) {
  return {static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g),
          static_cast<std::uint8_t>(c.b)};
}

struct ColorCount {
  std::uint32_t key;    // SixBitKey
  std::uint32_t count;  // pixels of that colour
};

int Channel(const Rgb& c, int channel) { return channel == 0 ? c.r : channel == 1 ? c.g : c.b; }

// A box of median cut: a run of the colours, and how much it asks to be split.
struct Box {
  std::size_t begin, end;
  long long spread;  // the widest weighted channel range, squared
  int channel;       // that channel
};

Box MakeBox(const std::vector<ColorCount>& colors, std::size_t begin, std::size_t end) {
  static constexpr int kWeights[3] = {kRedWeight, kGreenWeight, kBlueWeight};
  Box box{begin, end, 0, 0};
  for (int channel = 0; channel < 3; ++channel) {
    int low = 255, high = 0;
    for (std::size_t i = begin; i < end; ++i) {
      const int v = Channel(RgbOfSixBitKey(colors[i].key), channel);
      low = std::min(low, v);
      high = std::max(high, v);
    }
    const long long spread = static_cast<long long>(high - low) * (high - low) * kWeights[channel];
    if (spread > box.spread) box = {begin, end, spread, channel};
  }
  return box;
}

// `slots` colours for more distinct colours than slots, by median cut: the
// box of the widest spread is split at its pixel median until there are as
// many boxes as slots; each box gives the mean of its pixels.
std::vector<Rgb> MedianCut(std::vector<ColorCount>& colors, std::size_t slots) {
  std::vector<Box> boxes{MakeBox(colors, 0, colors.size())};
  while (boxes.size() < slots) {
    const auto widest = std::max_element(
        boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.spread < b.spread; });
    if (widest->spread == 0) break;  // every box holds a single colour
    const Box box = *widest;
    const auto valueOf = [&](const ColorCount& c) {
      return Channel(RgbOfSixBitKey(c.key), box.channel);
    };
    // The pixel median of the channel, from a histogram of its 64 values.
    std::array<std::uint64_t, 256> pixels{};
    std::uint64_t total = 0;
    for (std::size_t i = box.begin; i < box.end; ++i) {
      pixels[valueOf(colors[i])] += colors[i].count;
      total += colors[i].count;
    }
    int median = 0;
    for (std::uint64_t below = 0; 2 * (below + pixels[median]) < total; ++median) {
      below += pixels[median];
    }
    const auto first = colors.begin() + static_cast<std::ptrdiff_t>(box.begin);
    const auto last = colors.begin() + static_cast<std::ptrdiff_t>(box.end);
    // The median's colours go below the cut, unless nothing would be above it.
    auto cut =
        std::partition(first, last, [&](const ColorCount& c) { return valueOf(c) <= median; });
    if (cut == last)
      cut = std::partition(first, last, [&](const ColorCount& c) { return valueOf(c) < median; });
    const auto split = static_cast<std::size_t>(cut - colors.begin());
    *widest = MakeBox(colors, box.begin, split);
    boxes.push_back(MakeBox(colors, split, box.end));
  }
  std::vector<Rgb> means;
  for (const Box& box : boxes) {
    double sum[3] = {0, 0, 0};
    double count = 0;
    for (std::size_t i = box.begin; i < box.end; ++i) {
      const Rgb c = RgbOfSixBitKey(colors[i].key);
      const double n = colors[i].count;
      sum[0] += c.r * n;
      sum[1] += c.g * n;
      sum[2] += c.b * n;
      count += n;
    }
    const auto six = [&](double total) {
      return static_cast<int>(
                 SixBitComponent(static_cast<std::uint8_t>(std::lround(total / count)))) *
             4;
    };
    means.push_back({six(sum[0]), six(sum[1]), six(sum[2])});
  }
  return means;
}

// Fits the entries of one pool to the colours of its pixels (each as a power
// level stores it). With no more colours than entries, every colour gets an
// entry of its own: the one that holds it already where there is one, so a
// level's own palette stays where it was; otherwise the next free entry.
void FitPool(const std::vector<std::uint8_t>& indices, std::vector<ColorCount> colors,
             Palette& palette) {
  if (colors.empty()) return;
  if (colors.size() > indices.size()) {
    const std::vector<Rgb> fitted = MedianCut(colors, indices.size());
    for (std::size_t i = 0; i < fitted.size(); ++i) palette[indices[i]] = EntryOf(fitted[i]);
    return;
  }
  std::vector<bool> taken(indices.size(), false);
  std::vector<std::uint32_t> homeless;
  for (const ColorCount& color : colors) {
    bool placed = false;
    for (std::size_t i = 0; i < indices.size() && !placed; ++i) {
      if (!taken[i] && SixBitKey(RgbOfEntry(palette[indices[i]])) == color.key) {
        taken[i] = placed = true;
      }
    }
    if (!placed) homeless.push_back(color.key);
  }
  std::size_t next = 0;
  for (const std::uint32_t key : homeless) {
    while (taken[next]) ++next;
    taken[next] = true;
    palette[indices[next]] = EntryOf(RgbOfSixBitKey(key));
  }
}

// The colour of a palette entry as a key that compares colours exactly.
std::uint32_t WordOfEntry(const PaletteEntry& e) {
  return std::uint32_t{e.red} << 16 | std::uint32_t{e.green} << 8 | e.blue;
}

std::uint32_t WordOfRgb(const Rgb& c) {
  return static_cast<std::uint32_t>(c.r) << 16 | static_cast<std::uint32_t>(c.g) << 8 |
         static_cast<std::uint32_t>(c.b);
}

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

// The distinct colours of the level's pixels where `take` says so (each the
// colour `colorAt` gives), as a power level stores them, with their pixel
// counts. `counts` is all zero before and after.
template <typename Take, typename ColorAt>
std::vector<ColorCount> CountColors(Take take, ColorAt colorAt,
                                    std::vector<std::uint32_t>& counts) {
  std::vector<std::uint32_t> keys;
  for (std::size_t i = 0; i < static_cast<std::size_t>(kLevelPixels); ++i) {
    if (!take(i)) continue;
    const std::uint32_t key = SixBitKey(colorAt(i));
    if (counts[key]++ == 0) keys.push_back(key);
  }
  std::vector<ColorCount> colors;
  colors.reserve(keys.size());
  for (const std::uint32_t key : keys) {
    colors.push_back({key, counts[key]});
    counts[key] = 0;
  }
  return colors;
}

// A background colour as the game's shadow shows it: the Liero palette's
// 164-167 are 70-75 % of 160-163, so three quarters of each component.
Rgb Shadow(const Rgb& c) {
  const auto dark = [](int v) {
    return static_cast<int>(SixBitComponent(static_cast<std::uint8_t>(v * 3 / 4))) * 4;
  };
  return {dark(c.r), dark(c.g), dark(c.b)};
}

// 160-163 fitted to what a player sees behind dug dirt: the background
// layer under dirt and the open background alike; 164-167 their shadows.
// Colours that 160-167 hold already (a level in its own palette) leave them
// as they are. Fewer than four colours fill 160-163 in turn, so a dug hole
// never shows a colour foreign to the level.
void FitBackground(std::vector<ColorCount> colors, Palette& palette) {
  if (colors.empty()) return;
  const bool held = std::all_of(colors.begin(), colors.end(), [&](const ColorCount& c) {
    for (int i = 160; i <= 167; ++i) {
      if (SixBitKey(RgbOfEntry(palette[i])) == c.key) return true;
    }
    return false;
  });
  if (held) return;
  std::vector<Rgb> fitted;
  if (colors.size() > 4) {
    fitted = MedianCut(colors, 4);
  } else {
    std::sort(colors.begin(), colors.end(),
              [](const ColorCount& a, const ColorCount& b) { return a.count > b.count; });
    for (const ColorCount& c : colors) fitted.push_back(RgbOfSixBitKey(c.key));
  }
  for (int k = 0; k < 4; ++k) {
    const Rgb& color = fitted[static_cast<std::size_t>(k) % fitted.size()];
    palette[160 + k] = EntryOf(color);
    palette[164 + k] = EntryOf(Shadow(color));
  }
}

// The palette fitted to the pixels of each pool, as the power level's reader
// will see it. Only target entries change: entry 0, the worm-colour and
// animated entries and all others keep the given palette's colours.
Palette FitPalette(const std::vector<std::uint8_t>& pools, const std::vector<Rgb>& sources,
                   const Bitmap& stacked, const Palette& given) {
  Palette palette = PowerLevelPalette(given);
  const SpecialRock special(palette);
  std::vector<std::uint32_t> counts(std::size_t{1} << 18, 0);
  const auto source = [&](std::size_t i) { return sources[i]; };
  FitPool(Targets()[kDirt],
          CountColors([&](std::size_t i) { return pools[i] == kDirtPool; }, source, counts),
          palette);
  FitPool(Targets()[kRock],
          CountColors(
              [&](std::size_t i) {
                return pools[i] == kRockPool && special.Find(WordOfRgb(sources[i])) < 0;
              },
              source, counts),
          palette);
  // What is seen behind dirt once dug, and the open background.
  const auto behind = [&](std::size_t i) {
    const int x = static_cast<int>(i % kLevelWidth), y = static_cast<int>(i / kLevelWidth);
    return RgbOfWord(reinterpret_cast<const std::uint32_t*>(stacked.Row(kBackgroundTop + y))[x]);
  };
  FitBackground(CountColors([&](std::size_t i) { return pools[i] != kRockPool; }, behind, counts),
                palette);
  return palette;
}

// A picture of at least 504 x 1050 in plain 32 bits: `stacked` itself, or a
// copy of it on white.
const Bitmap& PlainStacked(const Bitmap& stacked, std::unique_ptr<Bitmap>& copy) {
  if (stacked.IsPlain32() && stacked.Width() >= kLevelWidth && stacked.Height() >= kFinalHeight) {
    return stacked;
  }
  copy = std::make_unique<Bitmap>(kLevelWidth, kFinalHeight);
  CopyBlock(*copy, 0, 0, stacked, 0, 0, kLevelWidth, kFinalHeight);
  return *copy;
}

std::uint32_t WordAt(const Bitmap& bitmap, int x, int y) {
  return reinterpret_cast<const std::uint32_t*>(bitmap.Row(y))[x];
}

// Chooses every pixel's entry, row by row: a rock pixel of a special-rock
// colour takes that entry, any other pixel the nearest entry of its target.
// With `dither`, Floyd-Steinberg error diffusion that keeps to each pixel's
// pool: the error goes only to neighbours of the same pool, their weights
// scaled to the whole.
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

// The true colours of a level: each pixel's source colour where its index
// shows another colour, counted in the report.
void KeepOwnColours(const std::vector<Rgb>& sources, MadeLieroLevel& level) {
  level.display.assign(kLevelPixels, kPaletteColor);
  std::size_t own = 0;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const Rgb& source = sources[i];
    const PaletteEntry& shown = level.palette[level.indices[i]];
    if (source.r == shown.red && source.g == shown.green && source.b == shown.blue) continue;
    level.display[i] =
        MakeColor(static_cast<std::uint8_t>(source.r), static_cast<std::uint8_t>(source.g),
                  static_cast<std::uint8_t>(source.b));
    ++own;
  }
  level.report.ownColourPixels = own;
}

}  // namespace

double ColorError(TColor a, TColor b) {
  return ErrorOf({RedOf(a), GreenOf(a), BlueOf(a)}, {RedOf(b), GreenOf(b), BlueOf(b)});
}

MadeLieroLevel MakeLieroLevel(const Bitmap& stackedPicture, const Palette& palette,
                              const LieroChoices& choices) {
  std::unique_ptr<Bitmap> copy;
  const Bitmap& stacked = PlainStacked(stackedPicture, copy);

  MadeLieroLevel level;
  std::vector<std::uint8_t> pools(kLevelPixels);
  std::vector<Rgb> sources(kLevelPixels);
  for (int y = 0; y < kLevelHeight; ++y) {
    for (int x = 0; x < kLevelWidth; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * kLevelWidth + x;
      bool flat = true;
      const Pool pool = PoolOfMaterial(WordAt(stacked, x, kMaterialsTop + y), flat);
      if (!flat) ++level.report.offMaterialPixels;
      pools[i] = pool;
      sources[i] = RgbOfWord(WordAt(stacked, x, pool == kBackgroundPool ? kBackgroundTop + y : y));
    }
  }

  level.powerLevel = choices.fittedPalette || choices.carryPalette;
  level.report.fittedPalette = choices.fittedPalette;
  level.palette = choices.fittedPalette  ? FitPalette(pools, sources, stacked, palette)
                  : choices.carryPalette ? PowerLevelPalette(palette)
                                         : palette;
  ChooseEntries(pools, sources, level.palette, choices.dither, level.indices);

  // The moves are judged in the palette the pixels' colours came from.
  const MovedColors moved(choices.fittedPalette ? PowerLevelPalette(palette) : level.palette);
  double sum = 0;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const std::uint8_t index = level.indices[i];
    ++level.report.pixels[ClassifyIndex(index)];
    const double error = ErrorOf(sources[i], RgbOfEntry(level.palette[index]));
    sum += error;
    level.report.largestError = std::max(level.report.largestError, error);
    const Moved why = moved.Find(pools[i], WordOfRgb(sources[i]));
    if (why != kNotMoved) ++level.report.movedOff[why - 1];
  }
  level.report.meanError = sum / kLevelPixels;
  if (choices.trueColours) KeepOwnColours(sources, level);
  return level;
}

Bitmap StackLayers(const Workspace& ws) {
  Bitmap stacked(kLevelWidth, kFinalHeight);
  for (const LayerIdentity& layer : kLayers) {
    (ws.*layer.holder).ReadPixels([&](const Bitmap& from) {
      CopyBlock(stacked, 0, layer.top, from, 0, 0, kLevelWidth, kLevelHeight);
    });
  }
  return stacked;
}

std::string LieroReportLine(const LieroReport& report) {
  char text[256];
  std::snprintf(text, sizeof text,
                "%zu dirt, %zu rock, %zu background, %zu special rock; colour error mean %.1f, "
                "largest %.1f",
                report.pixels[mcDirt], report.pixels[mcRock], report.pixels[mcBackground],
                report.pixels[mcSpecialRock], report.meanError, report.largestError);
  std::string line = text;
  if (report.offMaterialPixels > 0) {
    line += "; " + std::to_string(report.offMaterialPixels) +
            " pixels of no material colour took the nearest";
  }
  if (report.ownColourPixels) {
    line += "; " + std::to_string(*report.ownColourPixels) + " pixels carry a colour of their own";
  }
  return line;
}

std::vector<std::string> LieroReportNotes(const LieroReport& report) {
  std::vector<std::string> notes;
  if (report.ownPaletteDropped) {
    notes.push_back(
        "the level had a palette of its own; it is written in the Options palette instead");
  }
  if (report.meanError >= kVisibleColorError) {
    char text[200];
    // With true colours only the games that ignore them show the difference.
    std::snprintf(
        text, sizeof text, "the colours are visibly off%s (mean error %.1f)%s",
        report.ownColourPixels ? " where the true colours are not shown" : "", report.meanError,
        report.fittedPalette
            ? " even in a fitted palette"
            : ": a fitted palette (--power-level, or \"Fit the palette to the level\" in the "
              "window) follows them closer");
    notes.push_back(text);
  }
  static const char* const kWhat[] = {"worm-colour entries", "entries the game animates",
                                      "entry 0, the black of the game's screen",
                                      "entries worms walk through"};
  for (std::size_t i = 0; i < report.movedOff.size(); ++i) {
    if (report.movedOff[i] == 0) continue;
    notes.push_back(std::to_string(report.movedOff[i]) + " pixels moved off " + kWhat[i]);
  }
  return notes;
}

std::string LieroReportText(const LieroReport& report) {
  std::string text = LieroReportLine(report);
  for (const std::string& note : LieroReportNotes(report)) text += "\n" + note;
  return text;
}

}  // namespace ormel

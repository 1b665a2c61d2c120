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

// The palette indices of each pool, in the order free entries of a fitted
// palette are filled and ties are settled: rock before special rock.
std::array<std::vector<std::uint8_t>, kPools> PoolIndices() {
  std::array<std::vector<std::uint8_t>, kPools> pools;
  for (const MaterialClass wanted : {mcDirt, mcRock, mcBackground, mcSpecialRock}) {
    for (int i = 0; i < 256; ++i) {
      if (kMaterialTable[i] != wanted) continue;
      const Pool pool = wanted == mcDirt         ? kDirtPool
                        : wanted == mcBackground ? kBackgroundPool
                                                 : kRockPool;
      pools[pool].push_back(static_cast<std::uint8_t>(i));
    }
  }
  return pools;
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
  NearestEntry(const Palette& palette, const std::vector<std::uint8_t>& indices)
      : m_keys(kCacheSize, 0), m_values(kCacheSize, 0) {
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
    const std::size_t slot = (key * 2654435761u) >> (32 - kCacheBits);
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

  static constexpr int kCacheBits = 14;
  static constexpr std::size_t kCacheSize = std::size_t{1} << kCacheBits;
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

// The palette fitted to the pixels of each pool, as the power level's reader
// will see it.
Palette FitPalette(const std::vector<std::uint8_t>& pools, const std::vector<Rgb>& sources,
                   const std::array<std::vector<std::uint8_t>, kPools>& poolIndices,
                   const Palette& given) {
  Palette palette = PowerLevelPalette(given);
  std::vector<std::uint32_t> counts(std::size_t{1} << 18, 0);
  for (int pool = 0; pool < kPools; ++pool) {
    std::vector<std::uint32_t> keys;
    for (std::size_t i = 0; i < sources.size(); ++i) {
      if (pools[i] != pool) continue;
      const std::uint32_t key = SixBitKey(sources[i]);
      if (counts[key]++ == 0) keys.push_back(key);
    }
    std::vector<ColorCount> colors;
    colors.reserve(keys.size());
    for (const std::uint32_t key : keys) {
      colors.push_back({key, counts[key]});
      counts[key] = 0;
    }
    FitPool(poolIndices[pool], std::move(colors), palette);
  }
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

// Floyd-Steinberg error diffusion that keeps to each pixel's pool: the error
// goes only to neighbours of the same pool, their weights scaled to the whole.
void DitherWithinPools(const std::vector<std::uint8_t>& pools, const std::vector<Rgb>& sources,
                       const Palette& palette, std::vector<NearestEntry>& finders,
                       LevelMap& indices) {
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
      const auto clamp = [](float v) {
        return static_cast<int>(std::clamp(std::lround(v), 0L, 255L));
      };
      const Rgb wanted{clamp(source.r + error[3 * i]), clamp(source.g + error[3 * i + 1]),
                       clamp(source.b + error[3 * i + 2])};
      const std::uint8_t index = finders[pools[i]].Find(wanted);
      indices[i] = index;
      const Rgb got = RgbOfEntry(palette[index]);
      const float left[3] = {static_cast<float>(wanted.r - got.r),
                             static_cast<float>(wanted.g - got.g),
                             static_cast<float>(wanted.b - got.b)};
      float total = 0;
      for (const Share& share : kShares) {
        const int nx = x + share.dx, ny = y + share.dy;
        if (nx < 0 || nx >= kLevelWidth || ny >= kLevelHeight) continue;
        if (pools[static_cast<std::size_t>(ny) * kLevelWidth + nx] == pools[i])
          total += share.weight;
      }
      if (total == 0) continue;
      for (const Share& share : kShares) {
        const int nx = x + share.dx, ny = y + share.dy;
        if (nx < 0 || nx >= kLevelWidth || ny >= kLevelHeight) continue;
        const std::size_t n = static_cast<std::size_t>(ny) * kLevelWidth + nx;
        if (pools[n] != pools[i]) continue;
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
  static const std::array<std::vector<std::uint8_t>, kPools> kPoolIndices = PoolIndices();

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

  level.powerLevel = choices.fittedPalette;
  level.palette =
      choices.fittedPalette ? FitPalette(pools, sources, kPoolIndices, palette) : palette;

  std::vector<NearestEntry> finders;
  for (const auto& indices : kPoolIndices) finders.emplace_back(level.palette, indices);
  if (choices.dither) {
    DitherWithinPools(pools, sources, level.palette, finders, level.indices);
  } else {
    for (std::size_t i = 0; i < sources.size(); ++i) {
      level.indices[i] = finders[pools[i]].Find(sources[i]);
    }
  }

  double sum = 0;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const std::uint8_t index = level.indices[i];
    ++level.report.pixels[ClassifyIndex(index)];
    const double error = ErrorOf(sources[i], RgbOfEntry(level.palette[index]));
    sum += error;
    level.report.largestError = std::max(level.report.largestError, error);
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

}  // namespace ormel

#include "convert/liero_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "convert/liero_targets.h"
#include "core/workspace.h"
#include "io/liero_writer.h"

namespace ormel::liero {

namespace {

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
// level stores it). Colours that an entry of the pool the fit leaves alone
// holds already need no entry. With no more colours than entries, every
// colour gets an entry of its own: the one that holds it already where there
// is one, so a level's own palette stays where it was; otherwise the next
// free entry. Median cut only where there are more colours than entries.
void FitPool(Pool pool, std::vector<ColorCount> colors, Palette& palette) {
  const std::vector<std::uint8_t> indices = FittableEntries(pool);
  std::vector<std::uint32_t> kept;
  for (const std::uint8_t i : PoolEntries()[pool]) {
    if (!GameLeavesColor(i)) kept.push_back(SixBitKey(RgbOfEntry(palette[i])));
  }
  std::erase_if(colors, [&](const ColorCount& c) {
    return std::find(kept.begin(), kept.end(), c.key) != kept.end();
  });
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

// At most `slots` colours for `colors`: each of them, the most pixels
// first, or by median cut where there are more colours than slots.
std::vector<Rgb> FitColors(std::vector<ColorCount> colors, std::size_t slots) {
  if (colors.size() > slots) return MedianCut(colors, slots);
  std::stable_sort(colors.begin(), colors.end(),
                   [](const ColorCount& a, const ColorCount& b) { return a.count > b.count; });
  std::vector<Rgb> fitted;
  for (const ColorCount& c : colors) fitted.push_back(RgbOfSixBitKey(c.key));
  return fitted;
}

// 160-163 fitted to the background a player sees: the open background,
// seen from the start, first. The layer behind dirt, seen once dug, only
// adds colours where entries are left, and only where it holds more than one
// colour or there is no open background: one flat colour behind dirt is a
// layer nobody painted (the black of a LOSP level made without background
// behind dirt), and the game draws 160-163 into every hole. 164-167 are
// their shadows. Colours that 160-167 hold already (a level in its own
// palette) leave them all as they are. Fewer than four colours fill 160-163
// in turn, so a hole never shows a colour foreign to the level.
void FitBackground(const std::vector<ColorCount>& open, std::vector<ColorCount> behind,
                   Palette& palette) {
  constexpr std::size_t kSlots = 4;
  // Behind dirt only counts where the open background leaves entries (it
  // has fewer colours than them, so the search below is short).
  if (open.size() >= kSlots || (behind.size() == 1 && !open.empty())) behind.clear();
  std::erase_if(behind, [&](const ColorCount& c) {
    return std::any_of(open.begin(), open.end(),
                       [&](const ColorCount& o) { return o.key == c.key; });
  });
  if (open.empty() && behind.empty()) return;
  const auto held = [&](const ColorCount& c) {
    for (int i = 160; i <= 167; ++i) {
      if (SixBitKey(RgbOfEntry(palette[i])) == c.key) return true;
    }
    return false;
  };
  if (std::all_of(open.begin(), open.end(), held) &&
      std::all_of(behind.begin(), behind.end(), held)) {
    return;
  }
  std::vector<Rgb> fitted = FitColors(open, kSlots);
  if (fitted.size() < kSlots && !behind.empty()) {
    for (const Rgb& c : FitColors(std::move(behind), kSlots - fitted.size())) fitted.push_back(c);
  }
  for (std::size_t k = 0; k < kSlots; ++k) {
    const Rgb& color = fitted[k % fitted.size()];
    palette[160 + k] = EntryOf(color);
    palette[164 + k] = EntryOf(Shadow(color));
  }
}

}  // namespace

Palette FitPalette(const std::vector<std::uint8_t>& pools, const std::vector<Rgb>& sources,
                   const Bitmap& stacked, const Palette& given) {
  Palette palette = PowerLevelPalette(given);
  const ExactEntries special = SpecialRockEntries(palette);
  std::vector<std::uint32_t> counts(std::size_t{1} << 18, 0);
  const auto source = [&](std::size_t i) { return sources[i]; };
  FitPool(kDirtPool,
          CountColors([&](std::size_t i) { return pools[i] == kDirtPool; }, source, counts),
          palette);
  FitPool(kRockPool,
          CountColors(
              [&](std::size_t i) {
                return pools[i] == kRockPool && special.Find(WordOfRgb(sources[i])) < 0;
              },
              source, counts),
          palette);
  // The open background (its colour is the background layer's), then what
  // is seen behind dirt once dug.
  const auto behind = [&](std::size_t i) {
    const int x = static_cast<int>(i % kLevelWidth), y = static_cast<int>(i / kLevelWidth);
    return RgbOfWord(reinterpret_cast<const std::uint32_t*>(stacked.Row(kBackgroundTop + y))[x]);
  };
  FitBackground(
      CountColors([&](std::size_t i) { return pools[i] == kBackgroundPool; }, source, counts),
      CountColors([&](std::size_t i) { return pools[i] == kDirtPool; }, behind, counts), palette);
  return palette;
}

}  // namespace ormel::liero

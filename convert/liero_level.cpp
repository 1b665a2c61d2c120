/*
 * Turns a picture of the three stacked layers into a Liero level. Each pixel gets a pool from the
 * materials rows and a source colour from the level or background rows. Then the palette is
 * chosen, given, carried or fitted, before entries are picked from it. Error figures, off colours
 * and true colours are measured last against the final indices. CountGameClassChanges compares two
 * maps through the game table. StackLayers builds the stacked picture that MakeLieroLevel reads.
 */
#include "convert/liero_level.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "convert/liero_colours.h"
#include "convert/liero_entries.h"
#include "convert/liero_fit.h"
#include "convert/liero_targets.h"
#include "io/liero_writer.h"

namespace ormel {

namespace {

using namespace liero;

// A picture of at least 504 x 1050 in plain 32 bits: `stacked` itself, or a
// copy of it on white.
const Bitmap& PlainStacked(const Bitmap& stacked, std::unique_ptr<Bitmap>& copy) {
  // The picture is used as it is only when it is plain 32-bit and covers the whole layout, since
  // WordAt reads rows as 32-bit words. Otherwise the top-left 504 x 1050 is copied into a bitmap
  // owned by `copy`, so the returned reference lives as long as the caller's `copy`.
  if (stacked.IsPlain32() && stacked.Width() >= kLevelWidth && stacked.Height() >= kFinalHeight) {
    return stacked;
  }
  copy = std::make_unique<Bitmap>(kLevelWidth, kFinalHeight);
  CopyBlock(*copy, 0, 0, stacked, 0, 0, kLevelWidth, kFinalHeight);
  return *copy;
}

std::uint32_t WordAt(const Bitmap& bitmap, int x, int y) {
  // There is no bounds check: x and y must lie inside a plain 32-bit bitmap, as PlainStacked
  // provides.
  return reinterpret_cast<const std::uint32_t*>(bitmap.Row(y))[x];
}

// The true colours of a level: each pixel's source colour where its index
// shows another colour, counted in the report.
void KeepOwnColours(const std::vector<Rgb>& sources, MadeLieroLevel& level) {
  // Every pixel starts as kPaletteColor, so only pixels whose source differs from their entry get
  // a colour.
  level.display.assign(kLevelPixels, kPaletteColor);
  std::size_t own = 0;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const Rgb& source = sources[i];
    const PaletteEntry& shown = level.palette[level.indices[i]];
    // The full 8-bit source is compared with the entry; a source red of 130 against an entry red
    // of 128 keeps its own colour.
    if (source.r == shown.red && source.g == shown.green && source.b == shown.blue) continue;
    level.display[i] =
        MakeColor(static_cast<std::uint8_t>(source.r), static_cast<std::uint8_t>(source.g),
                  static_cast<std::uint8_t>(source.b));
    ++own;
  }
  level.report.ownColourPixels = own;
}

// The colours of at least 1 % of the level's pixels (as a power level
// stores them: colours that differ below that count as one) whose pixels
// come out with a mean error of at least kVisibleColorError, the most
// pixels first; each named by its first pixel's colour.
std::vector<OffColor> FindOffColors(const std::vector<Rgb>& sources, const MadeLieroLevel& level,
                                    const ErrorRoots& roots) {
  // A key is pushed exactly when its count reaches 1 % (integer division), so each key enters
  // `many` once. At most 100 keys can reach it, which lets `slot` hold int16 indices.
  constexpr std::uint32_t kMany = kLevelPixels / 100;
  std::vector<std::uint32_t> counts(std::size_t{1} << 18, 0);
  std::vector<std::uint32_t> many;
  for (const Rgb& source : sources) {
    const std::uint32_t key = SixBitKey(source);
    if (++counts[key] == kMany) many.push_back(key);
  }
  if (many.empty()) return {};
  // The colours of many pixels, by their place in `many` (at most 100).
  struct Sum {
    OffColor off;
    double error = 0, r = 0, g = 0, b = 0;
    int index = -1;
  };
  std::vector<Sum> sums(many.size());
  // Maps each frequent key to its place in `sums`, and every other key to -1, so the second pass
  // skips rarer colours.
  std::vector<std::int16_t> slot(std::size_t{1} << 18, -1);
  for (std::size_t k = 0; k < many.size(); ++k) slot[many[k]] = static_cast<std::int16_t>(k);
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const std::uint32_t key = SixBitKey(sources[i]);
    if (slot[key] < 0) continue;
    Sum& sum = sums[static_cast<std::size_t>(slot[key])];
    const std::uint8_t index = level.indices[i];
    const PaletteEntry& shown = level.palette[index];
    // The first pixel of a key names the colour and takes its full count from the first pass. A
    // later pixel with another entry marks it mixed, so `shown` is a mean.
    if (sum.index < 0) {
      sum.off.color = MakeColor(static_cast<std::uint8_t>(sources[i].r),
                                static_cast<std::uint8_t>(sources[i].g),
                                static_cast<std::uint8_t>(sources[i].b));
      sum.off.pixels = counts[key];
    } else if (sum.index != index) {
      sum.off.mixed = true;
    }
    sum.index = index;
    sum.error += roots(Distance2(sources[i], RgbOfEntry(shown)));
    sum.r += shown.red;
    sum.g += shown.green;
    sum.b += shown.blue;
  }
  std::vector<OffColor> colors;
  for (Sum& sum : sums) {
    const double n = static_cast<double>(sum.off.pixels);
    sum.off.error = sum.error / n;
    // The mean is the summed per-pixel error over the count: 2000 pixels summing to 24000 give 12,
    // kept only if it reaches kVisibleColorError.
    if (sum.off.error < kVisibleColorError) continue;
    const auto mean = [&](double total) {
      return static_cast<std::uint8_t>(std::lround(total / n));
    };
    sum.off.shown = MakeColor(mean(sum.r), mean(sum.g), mean(sum.b));
    colors.push_back(sum.off);
  }
  // The stable sort keeps first-seen order among equal counts.
  std::stable_sort(colors.begin(), colors.end(),
                   [](const OffColor& a, const OffColor& b) { return a.pixels > b.pixels; });
  return colors;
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
  // Both vectors are indexed y * kLevelWidth + x, matching level.indices.
  std::vector<std::uint8_t> pools(kLevelPixels);
  std::vector<Rgb> sources(kLevelPixels);
  for (int y = 0; y < kLevelHeight; ++y) {
    for (int x = 0; x < kLevelWidth; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * kLevelWidth + x;
      bool flat = true;
      // PoolOfMaterial clears `flat` for a colour that is none of the three flat material colours;
      // the report counts such pixels.
      const Pool pool = PoolOfMaterial(WordAt(stacked, x, kMaterialsTop + y), flat);
      if (!flat) ++level.report.offMaterialPixels;
      pools[i] = pool;
      // Background pixels read the background layer at kBackgroundTop + y, and all others the
      // level layer at y.
      sources[i] = RgbOfWord(WordAt(stacked, x, pool == kBackgroundPool ? kBackgroundTop + y : y));
    }
  }

  // Either choice makes a power level. When both are set, the fitted palette wins in the choice
  // below.
  level.powerLevel = choices.fittedPalette || choices.carryPalette;
  level.report.fittedPalette = choices.fittedPalette;
  level.palette = choices.fittedPalette  ? FitPalette(pools, sources, stacked, palette)
                  : choices.carryPalette ? PowerLevelPalette(palette)
                                         : palette;
  // Entries are chosen only once level.palette is final, since ChooseEntries picks from it.
  ChooseEntries(pools, sources, level.palette, choices.dither, level.indices);

  // The moves are judged in the palette the pixels' colours came from.
  const MovedColors moved(choices.fittedPalette ? PowerLevelPalette(palette) : level.palette);
  const ErrorRoots roots;
  double sum = 0;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const std::uint8_t index = level.indices[i];
    // Each pixel counts under its entry's class. A Moved reason other than kNotMoved counts at
    // movedOff[why - 1], so reasons start at 1.
    ++level.report.pixels[ClassifyIndex(index)];
    const double error = roots(Distance2(sources[i], RgbOfEntry(level.palette[index])));
    sum += error;
    level.report.largestError = std::max(level.report.largestError, error);
    const Moved why = moved.Find(pools[i], WordOfRgb(sources[i]));
    if (why != kNotMoved) ++level.report.movedOff[why - 1];
  }
  level.report.meanError = sum / kLevelPixels;
  level.report.offColors = FindOffColors(sources, level, roots);
  level.report.powerLevel = level.powerLevel;
  // This runs last, as it needs the final indices and palette.
  if (choices.trueColours) KeepOwnColours(sources, level);
  return level;
}

void CountGameClassChanges(const LevelMap& original, const LevelMap& written, LieroReport& report) {
  std::size_t solid = 0, still = 0;
  for (std::size_t i = 0; i < original.size(); ++i) {
    const GameEntry& was = kGameTable[original[i]];
    const GameEntry& is = kGameTable[written[i]];
    // kGameTable is indexed by entry. Losing open dirt counts as made solid, and losing gcAnimated
    // as made static.
    if (was.kind == GameKind::kOpenDirt && is.kind != GameKind::kOpenDirt) ++solid;
    if ((was.color & gcAnimated) && !(is.color & gcAnimated)) ++still;
  }
  report.madeSolid = solid;
  report.madeStatic = still;
}

Bitmap StackLayers(const Workspace& ws) {
  Bitmap stacked(kLevelWidth, kFinalHeight);
  for (const LayerIdentity& layer : kLayers) {
    (ws.*layer.holder).ReadPixels([&](const Bitmap& from) {
      // Each holder, reached through a pointer-to-member of Workspace, gives its top-left 504 x
      // 350 to rows starting at layer.top.
      CopyBlock(stacked, 0, layer.top, from, 0, 0, kLevelWidth, kLevelHeight);
    });
  }
  return stacked;
}

}  // namespace ormel

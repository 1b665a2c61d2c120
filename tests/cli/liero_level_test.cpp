// The road back: Liero levels made from the three layers, checked by taking
// levels forward as the window does and back again, and from pictures whose
// materials say each pixel's class.
#include "convert/liero_level.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "core/workspace.h"
#include "io/level_reader.h"
#include "io/liero_writer.h"
#include "io/png_codec.h"
#include "shared_samples.h"
#include "test_support.h"

namespace ormel {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::TempFolder;

constexpr TColor kDirt = kDefaultMaterialColors.Dirt;
constexpr TColor kRock = kDefaultMaterialColors.Rock;
constexpr TColor kBack = kDefaultMaterialColors.Background;

std::string SharedLevel() { return std::string(ORMEL_SHARED_DIR) + "/levels/modern_test.lev"; }
std::string LieroPalette() { return std::string(ORMEL_BIN_DIR) + "/Liero.act"; }

// The palette of a power level: 6-bit components, each used by one entry
// only, so that every index has a colour of its own.
Bytes PowerLevelBytes() {
  Bytes bytes = test::PatternLevelBytes(kLevelFileWithPaletteSize);
  std::copy(kPowerLevelMark, kPowerLevelMark + 10, bytes.begin() + kLevelPixels);
  for (int i = 0; i < 256; ++i) {
    bytes[kEmbeddedPaletteOffset + 3 * i] = static_cast<std::uint8_t>(i % 64);
    bytes[kEmbeddedPaletteOffset + 3 * i + 1] = static_cast<std::uint8_t>(i / 64 * 16 + i % 7);
    bytes[kEmbeddedPaletteOffset + 3 * i + 2] = static_cast<std::uint8_t>(63 - i % 50);
  }
  return bytes;
}

// The class a pixel comes back with: its own, except that a special-rock
// pixel whose colour a rock entry also holds comes back as rock (the
// materials layer paints both alike, so only the colour tells them apart).
MaterialClass ClassBack(std::uint8_t index, const Palette& palette) {
  const MaterialClass cls = ClassifyIndex(index);
  if (cls != mcSpecialRock) return cls;
  for (int i = 0; i < 256; ++i) {
    if (ClassifyIndex(static_cast<std::uint8_t>(i)) == mcRock &&
        PaletteColor(palette, static_cast<std::uint8_t>(i)) == PaletteColor(palette, index)) {
      return mcRock;
    }
  }
  return cls;
}

struct RoundTripCase {
  std::string label;
  std::string level;  // file name in the temporary folder, or a path
  bool fitted;
  bool dither;
  bool ownPalette = false;  // back in the level's own palette, not Liero's
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.label; }

// Rock and special rock as one: the materials layer paints them alike.
MaterialClass Pool(MaterialClass cls) { return cls == mcSpecialRock ? mcRock : cls; }

class RoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

// Whether the game shades the pixel at `i` of the written level: its
// neighbour 3 right and 3 up holds `bits` (outside the level: nothing, as
// the game's top rows and right columns stay unshaded).
bool ShadedBy(const LevelMap& level, int i, std::uint8_t bits) {
  const int x = i % kLevelWidth, y = i / kLevelWidth;
  if (y < 3 || x + 3 >= kLevelWidth) return false;
  return (kGameTable[level[(y - 3) * kLevelWidth + x + 3]].bits & bits) != 0;
}

// Whether the game plays the original entry `was` of pixel `i` as its class
// and in its own colour where the written level puts it, so the pixel can
// come back exactly: not on 1-2 or 77-79, which worms walk through, not on
// an entry the game overwrites or animates, not on a 160-163 or 12-18 entry
// that the game's shadow changes there.
bool PlaysAsItWas(std::uint8_t was, MaterialClass cls, const LevelMap& written, int i) {
  if (!GamePlaysAs(was, cls)) return false;
  if (was >= 160 && was <= 163) return !ShadedBy(written, i, gmDirt | gmSecondDirt | gmRock);
  if (was >= 12 && was <= 18) return !ShadedBy(written, i, gmRock);
  return true;
}

// Forward as the window goes (calculated background, materials, Create
// Level) and back: every pixel keeps its class group (dirt, rock with
// special rock, background), and in the given palette every pixel whose
// original entry the game plays as its class keeps its colour too. The
// others are the pixels the report counts as moved: their colour is that of
// an entry the game overwrites, animates or opens, and of none it plays.
// A fitted palette keeps the given palette's entry 0, worm-colour and
// animated entries and comes close in colour.
TEST_P(RoundTripTest, KeepsClassAndTheColourOfEveryPixelThatPlays) {
  const RoundTripCase& c = GetParam();
  TempFolder tmp;
  tmp.Write("pattern.lev", test::PatternLevelBytes(kLevelPixels));
  tmp.Write("power.lev", PowerLevelBytes());
  const std::string level = c.level.find('/') == std::string::npos ? tmp / c.level : c.level;
  ORMEL_GTEST_NEEDS_SHARED(level);

  Workspace ws;
  LoadLieroLevel(ws, LieroPalette(), level, OtherKinds::kLoadWithWarning);
  RenderBackgroundLayer(ws, false);
  RenderMaterialLayer(ws);
  ComposeFinalImage(ws);
  Palette given = ws.palette;
  if (!c.ownPalette) ReadPaletteFile(LieroPalette(), given);
  const MadeLieroLevel back =
      MakeLieroLevel(*ws.Image3.Picture().Shown(), given, {c.fitted, c.dither, c.ownPalette});

  EXPECT_EQ(back.powerLevel, c.fitted || c.ownPalette);
  // A level in colours of its own (the remake's true colours) keeps the
  // class of every pixel; one in its palette's colours keeps the colours too.
  const bool ownColors = std::any_of(ws.levelColors.begin(), ws.levelColors.end(),
                                     [](TColor color) { return color != kPaletteColor; });
  std::size_t moved = 0, exact = 0;
  for (int i = 0; i < kLevelPixels; ++i) {
    const std::uint8_t was = ws.levelMap[i];
    const std::uint8_t is = back.indices[i];
    const MaterialClass want = ClassBack(was, ws.palette);
    ASSERT_EQ(Pool(ClassifyIndex(is)), Pool(want))
        << "pixel " << i << ": index " << int{was} << " came back as " << int{is};
    ASSERT_TRUE(GamePlaysAs(is, ClassifyIndex(is)))
        << "pixel " << i << ": index " << int{was} << " came back as " << int{is};
    // Dithering spreads the error of moved pixels to their neighbours.
    if (ownColors || c.fitted || c.dither) continue;
    const TColor color = PaletteColor(ws.palette, was);
    if (PlaysAsItWas(was, want, back.indices, i)) {
      ASSERT_EQ(PaletteColor(back.palette, is), color)
          << "pixel " << i << ": index " << int{was} << " came back as " << int{is};
      ++exact;
    }
    // No entry the game plays as the class group holds the colour.
    bool held = false;
    for (int e = 0; e < 256 && !held; ++e) {
      const auto entry = static_cast<std::uint8_t>(e);
      held = PaletteColor(ws.palette, entry) == color &&
             (Pool(want) == mcRock ? GamePlaysAs(entry, mcRock) || GamePlaysAs(entry, mcSpecialRock)
                                   : GamePlaysAs(entry, want));
    }
    if (!held) ++moved;
  }
  if (!ownColors && !c.fitted && !c.dither) {
    std::size_t counted = 0;
    for (const std::size_t n : back.report.movedOff) counted += n;
    EXPECT_EQ(counted, moved);
    EXPECT_GT(exact, static_cast<std::size_t>(kLevelPixels) / 2);
  }
  if (c.fitted) {
    const Palette kept = PowerLevelPalette(given);
    for (int e = 0; e < 256; ++e) {
      if (!GameKeepsColor(static_cast<std::uint8_t>(e))) {
        EXPECT_EQ(PaletteColor(back.palette, static_cast<std::uint8_t>(e)),
                  PaletteColor(kept, static_cast<std::uint8_t>(e)))
            << "entry " << e;
      }
    }
    if (!ownColors) {
      EXPECT_LT(back.report.meanError, kVisibleColorError);
    }
  }
  EXPECT_EQ(back.report.offMaterialPixels, 0u);
  std::size_t total = 0;
  for (const std::size_t n : back.report.pixels) total += n;
  EXPECT_EQ(total, static_cast<std::size_t>(kLevelPixels));
}

INSTANTIATE_TEST_SUITE_P(
    Levels, RoundTripTest,
    ::testing::Values(RoundTripCase{"every_index", "pattern.lev", false, false},
                      RoundTripCase{"every_index_dithered", "pattern.lev", false, true},
                      RoundTripCase{"power_level_own_palette", "power.lev", false, false, true},
                      RoundTripCase{"power_level_fitted", "power.lev", true, false, true},
                      RoundTripCase{"power_level_fitted_dithered", "power.lev", true, true, true},
                      RoundTripCase{"shared_sample", SharedLevel(), false, false},
                      RoundTripCase{"shared_sample_fitted", SharedLevel(), true, true}),
    [](const auto& info) { return info.param.label; });

// Levels painted in colours that the old rule put on entries the game plays
// otherwise: each pixel must land on an entry the game plays as its class and
// shows in its colour, and a fitted palette must leave the game's own
// entries alone.
struct GameRuleCase {
  const char* label;
  TColor topMaterial, topColor;        // rows 0-174: materials colour, level colour
  TColor bottomMaterial, bottomColor;  // rows 175-349
  TColor behind;                       // the background layer everywhere
  bool fitted;
  std::vector<int> never;  // entries no pixel may take
  int only = -1;           // the one entry every top pixel must take, if any
};

void PrintTo(const GameRuleCase& c, std::ostream* os) { *os << c.label; }

class GameRuleTest : public ::testing::TestWithParam<GameRuleCase> {};

TEST_P(GameRuleTest, PixelsPlayAsTheirClass) {
  const GameRuleCase& c = GetParam();
  Bitmap stacked(kLevelWidth, kFinalHeight);
  for (int y = 0; y < kLevelHeight; ++y) {
    const bool top = y < 175;
    for (int x = 0; x < kLevelWidth; ++x) {
      const TColor material = top ? c.topMaterial : c.bottomMaterial;
      stacked.SetPixel(x, y, material == kBack ? 0 : top ? c.topColor : c.bottomColor);
      stacked.SetPixel(x, kBackgroundTop + y,
                       material == kBack ? (top ? c.topColor : c.bottomColor) : c.behind);
      stacked.SetPixel(x, kMaterialsTop + y, material);
    }
  }
  Palette options;
  ReadPaletteFile(LieroPalette(), options);
  for (const bool dither : {false, true}) {
    const MadeLieroLevel level = MakeLieroLevel(stacked, options, {c.fitted, dither});
    for (int i = 0; i < kLevelPixels; ++i) {
      const std::uint8_t index = level.indices[i];
      const TColor material = i / kLevelWidth < 175 ? c.topMaterial : c.bottomMaterial;
      const MaterialClass cls = material == kDirt   ? mcDirt
                                : material == kBack ? mcBackground
                                                    : mcRock;
      ASSERT_TRUE(GamePlaysAs(index, cls) || (cls == mcRock && GamePlaysAs(index, mcSpecialRock)))
          << "pixel " << i << " on " << int{index} << (dither ? ", dithered" : "");
      ASSERT_EQ(std::count(c.never.begin(), c.never.end(), index), 0)
          << "pixel " << i << " on " << int{index} << (dither ? ", dithered" : "");
      if (c.only >= 0 && i / kLevelWidth < 175) {
        ASSERT_EQ(index, c.only) << "pixel " << i;
      }
    }
    const Palette kept = c.fitted ? PowerLevelPalette(options) : options;
    for (int e = 0; e < 256; ++e) {
      const auto entry = static_cast<std::uint8_t>(e);
      if (!GameKeepsColor(entry)) {
        ASSERT_EQ(PaletteColor(level.palette, entry), PaletteColor(kept, entry)) << "entry " << e;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, GameRuleTest,
                         ::testing::Values(
                             // Entry 1's colour: worms would walk through the wall.
                             GameRuleCase{"dark_dirt",
                                          kDirt,
                                          MakeColor(108, 56, 0),
                                          kDirt,
                                          MakeColor(108, 80, 0),
                                          0,
                                          false,
                                          {1, 2}},
                             GameRuleCase{"dark_dirt_fitted",
                                          kDirt,
                                          MakeColor(108, 56, 0),
                                          kDirt,
                                          MakeColor(108, 80, 0),
                                          0,
                                          true,
                                          {1, 2}},
                             // The first worm's colours.
                             GameRuleCase{"blue_dirt",
                                          kDirt,
                                          MakeColor(80, 80, 192),
                                          kDirt,
                                          MakeColor(0, 0, 255),
                                          0,
                                          false,
                                          {88, 89, 90, 91, 92, 93}},
                             GameRuleCase{"blue_dirt_fitted",
                                          kDirt,
                                          MakeColor(80, 80, 192),
                                          kDirt,
                                          MakeColor(0, 0, 255),
                                          0,
                                          true,
                                          {88, 89, 90, 91, 92, 93}},
                             // The second worm's colours, as dirt and as rock.
                             GameRuleCase{"green_dirt_and_rock",
                                          kDirt,
                                          MakeColor(60, 172, 60),
                                          kRock,
                                          MakeColor(60, 172, 60),
                                          0,
                                          false,
                                          {120, 121, 122, 123, 124, 125}},
                             GameRuleCase{"green_dirt_and_rock_fitted",
                                          kDirt,
                                          MakeColor(60, 172, 60),
                                          kRock,
                                          MakeColor(112, 188, 112),
                                          0,
                                          true,
                                          {120, 121, 122, 123, 124, 125}},
                             // Black rock: never the game's screen entry.
                             GameRuleCase{"black_rock", kRock, 0, kBack, 0, 0, false, {0}},
                             // A power level all but black: entry 0 stays, and no pixel takes it.
                             GameRuleCase{"near_entry_0_fitted",
                                          kRock,
                                          MakeColor(4, 4, 4),
                                          kBack,
                                          MakeColor(0, 0, 4),
                                          MakeColor(4, 0, 0),
                                          true,
                                          {0}},
                             // Rock in exactly the colour of a special-rock entry (3, which no
                             // rock entry holds) keeps that entry, as a level from Liero does.
                             GameRuleCase{"special_rock_colour",
                                          kRock,
                                          MakeColor(164, 148, 128),
                                          kDirt,
                                          MakeColor(120, 64, 8),
                                          0,
                                          false,
                                          {},
                                          3},
                             // Animated greys as background: only 160-167.
                             GameRuleCase{"grey_background",
                                          kBack,
                                          MakeColor(156, 156, 156),
                                          kBack,
                                          MakeColor(252, 252, 252),
                                          0,
                                          false,
                                          {152, 168, 169, 170, 171}}),
                         [](const auto& info) { return std::string(info.param.label); });

// The game shades a pixel by its neighbour 3 right and 3 up when it loads
// the level: background on 160-163 under dirt or rock turns to 164-167,
// dirt on 12-18 under rock turns darker. Such pixels keep off the entries
// that change; the others, and the right 3 columns, which the game leaves,
// take the entry of their colour.
TEST(ShadowTest, ShadedPixelsKeepOffEntriesTheShadowChanges) {
  Palette options;
  ReadPaletteFile(LieroPalette(), options);
  const TColor dirt = PaletteColor(options, 14), back = PaletteColor(options, 161);
  Bitmap stacked(kLevelWidth, kFinalHeight);
  for (int y = 0; y < kLevelHeight; ++y) {
    for (int x = 0; x < kLevelWidth; ++x) {
      const TColor material = y < 100 ? kRock : y < 200 ? kDirt : kBack;
      stacked.SetPixel(x, y, y < 100 ? MakeColor(100, 100, 100) : y < 200 ? dirt : 0);
      stacked.SetPixel(x, kBackgroundTop + y, back);
      stacked.SetPixel(x, kMaterialsTop + y, material);
    }
  }
  for (const bool dither : {false, true}) {
    const MadeLieroLevel level = MakeLieroLevel(stacked, options, {false, dither});
    for (int y = 100; y < kLevelHeight; ++y) {
      for (int x = 0; x < kLevelWidth; ++x) {
        const std::uint8_t index = level.indices[y * kLevelWidth + x];
        const bool edge = x + 3 >= kLevelWidth;
        const bool shaded = !edge && (y - 100 < 3 || (y >= 200 && y - 200 < 3));
        if (shaded && y < 200) {
          ASSERT_TRUE(index < 12 || index > 18) << "dirt (" << x << ", " << y << ")";
        } else if (shaded) {
          ASSERT_TRUE(index >= 164 && index <= 167) << "background (" << x << ", " << y << ")";
        } else if (!dither) {
          ASSERT_EQ(index, y < 200 ? 14 : 161) << "(" << x << ", " << y << ")";
        }
      }
    }
  }
}

// A one-colour background in a fitted palette: dug dirt shows 160-163, so
// all four hold that colour, and 164-167 its shadow, not Liero's browns.
TEST(FittedPaletteTest, OneColourBackgroundFillsTheDugDirtEntries) {
  const TColor blue = MakeColor(0, 40, 200);
  Bitmap stacked(kLevelWidth, kFinalHeight);
  for (int y = 0; y < kLevelHeight; ++y) {
    for (int x = 0; x < kLevelWidth; ++x) {
      const bool dirt = y < 175;
      stacked.SetPixel(x, y, dirt ? MakeColor(120, 64, 8) : 0);
      stacked.SetPixel(x, kBackgroundTop + y, blue);
      stacked.SetPixel(x, kMaterialsTop + y, dirt ? kDirt : kBack);
    }
  }
  Palette options;
  ReadPaletteFile(LieroPalette(), options);
  const MadeLieroLevel level = MakeLieroLevel(stacked, options, {true, false});
  for (int e = 160; e <= 163; ++e) {
    EXPECT_EQ(PaletteColor(level.palette, static_cast<std::uint8_t>(e)), blue) << e;
    const TColor shadow = PaletteColor(level.palette, static_cast<std::uint8_t>(e + 4));
    EXPECT_EQ(RedOf(shadow), 0) << e + 4;
    EXPECT_LT(BlueOf(shadow), BlueOf(blue)) << e + 4;
    EXPECT_GT(BlueOf(shadow), BlueOf(blue) / 2) << e + 4;
  }
  // The open background shows blue, or its shadow right under the dirt.
  for (int i = 180 * kLevelWidth; i < kLevelPixels; ++i) {
    if (i % kLevelWidth + 3 >= kLevelWidth) continue;
    ASSERT_EQ(PaletteColor(level.palette, level.indices[i]), blue) << "pixel " << i;
  }
}

// Three layers drawn as pictures are: smooth colour gradients over the level
// and background, materials in bands of the three flat colours, with a
// strip of colours near but not equal to them.
Bitmap PictureLayers(std::size_t& offMaterial) {
  Bitmap stacked(kLevelWidth, kFinalHeight);
  offMaterial = 0;
  for (int y = 0; y < kLevelHeight; ++y) {
    for (int x = 0; x < kLevelWidth; ++x) {
      stacked.SetPixel(x, y, MakeColor(x / 2, y * 255 / 349, (x + y) % 256));
      stacked.SetPixel(x, kBackgroundTop + y, MakeColor(y % 64, x % 80, 40 + x / 4));
      const TColor flat[] = {kDirt, kRock, kBack};
      TColor material = flat[(x / 37 + y / 23) % 3];
      if (y >= 300 && x < 60) {
        // Off by a little from a flat colour: it takes that colour's class.
        material = material == kBack ? MakeColor(20, 10, 0) : material - 0x030303;
        ++offMaterial;
      }
      stacked.SetPixel(x, kMaterialsTop + y, material);
    }
  }
  return stacked;
}

MaterialClass FlatClassAt(const Bitmap& stacked, int x, int y) {
  const TColor m = stacked.GetPixel(x, kMaterialsTop + y);
  if (m == kDirt || m == kDirt - 0x030303) return mcDirt;
  if (m == kRock || m == kRock - 0x030303) return mcRock;
  return mcBackground;
}

class PictureClassTest : public ::testing::TestWithParam<LieroChoices> {};

// Every pixel takes the class its materials colour says (rock and special
// rock both answer to the rock colour), however it is coloured or dithered.
TEST_P(PictureClassTest, EveryPixelHasTheClassOfItsMaterial) {
  std::size_t offMaterial = 0;
  const Bitmap stacked = PictureLayers(offMaterial);
  Palette palette;
  ReadPaletteFile(LieroPalette(), palette);
  const MadeLieroLevel level = MakeLieroLevel(stacked, palette, GetParam());
  for (int y = 0; y < kLevelHeight; ++y) {
    for (int x = 0; x < kLevelWidth; ++x) {
      ASSERT_EQ(Pool(ClassifyIndex(level.indices[y * kLevelWidth + x])), FlatClassAt(stacked, x, y))
          << "pixel (" << x << ", " << y << ")";
    }
  }
  EXPECT_EQ(level.report.offMaterialPixels, offMaterial);
  EXPECT_GT(level.report.meanError, 0.0);
  EXPECT_GE(level.report.largestError, level.report.meanError);
}

INSTANTIATE_TEST_SUITE_P(Choices, PictureClassTest,
                         ::testing::Values(LieroChoices{false, false}, LieroChoices{false, true},
                                           LieroChoices{true, false}, LieroChoices{true, true}));

// A fitted palette follows the pictures' colours far closer than the Liero
// palette can, and where a class has no more colours than entries, each
// colour is reproduced as exactly as a power level's 6 bits allow.
TEST(FittedPaletteTest, FitsManyColoursAndKeepsFewExactly) {
  std::size_t offMaterial = 0;
  const Bitmap many = PictureLayers(offMaterial);
  Palette palette;
  ReadPaletteFile(LieroPalette(), palette);
  const double given = MakeLieroLevel(many, palette, {false, false}).report.meanError;
  const double fitted = MakeLieroLevel(many, palette, {true, false}).report.meanError;
  EXPECT_LT(fitted, given / 2) << "Liero palette " << given << ", fitted " << fitted;

  // 22 dirt colours, 17 rock colours and 4 background colours, none of
  // them in the Liero palette: one entry each, as many as the game plays as
  // each class (dirt outside 12-18, which the game's shadow may darken).
  Bitmap few(kLevelWidth, kFinalHeight);
  // Distinct in 6 bits, and each 1 above what 6 bits hold.
  const auto colorOf = [](int kind, int n) {
    return MakeColor(static_cast<std::uint8_t>(4 * (kind * 20 + n % 6) + 1),
                     static_cast<std::uint8_t>(4 * (n / 6) + 1),
                     static_cast<std::uint8_t>(4 * (5 + n % 11) + 1));
  };
  const auto sixBits = [](TColor source) {
    return MakeColor(SixBitComponent(RedOf(source)) * 4, SixBitComponent(GreenOf(source)) * 4,
                     SixBitComponent(BlueOf(source)) * 4);
  };
  for (int y = 0; y < kLevelHeight; ++y) {
    for (int x = 0; x < kLevelWidth; ++x) {
      const int kind = y % 3;  // 0 dirt, 1 rock, 2 background
      const int count = kind == 0 ? 22 : kind == 1 ? 17 : 4;
      const TColor color = colorOf(kind, (x + y) % count);
      // What is seen behind dug dirt is the background's colours too.
      few.SetPixel(x, kBackgroundTop + y, colorOf(2, (x + y) % 4));
      few.SetPixel(x, kind == 2 ? kBackgroundTop + y : y, color);
      few.SetPixel(x, kMaterialsTop + y, kind == 0 ? kDirt : kind == 1 ? kRock : kBack);
    }
  }
  const MadeLieroLevel level = MakeLieroLevel(few, palette, {true, false});
  const Palette stored = PowerLevelPalette(level.palette);
  for (int y = 0; y < kLevelHeight; ++y) {
    for (int x = 0; x < kLevelWidth; ++x) {
      const int kind = y % 3;
      const TColor want = sixBits(few.GetPixel(x, kind == 2 ? kBackgroundTop + y : y));
      const std::uint8_t index = level.indices[y * kLevelWidth + x];
      ASSERT_EQ(PaletteColor(stored, index), PaletteColor(level.palette, index))
          << "what the file holds differs";
      ASSERT_EQ(PaletteColor(level.palette, index), want) << "pixel (" << x << ", " << y << ")";
    }
  }
  // 164-167 are the shadows of 160-163: darker, none of them black.
  for (int k = 0; k < 4; ++k) {
    const TColor lit = PaletteColor(level.palette, static_cast<std::uint8_t>(160 + k));
    const TColor shadow = PaletteColor(level.palette, static_cast<std::uint8_t>(164 + k));
    EXPECT_LE(RedOf(shadow), RedOf(lit));
    EXPECT_LE(GreenOf(shadow), GreenOf(lit));
    EXPECT_LE(BlueOf(shadow), BlueOf(lit));
    EXPECT_NE(shadow, lit);
    EXPECT_NE(shadow, 0u);
  }
}

// A fitted palette holds 6 bits a component: each is rounded to the nearest
// multiple of 4, halfway (4k + 2) and above (4k + 3) upwards, and 253 to 255
// down to 252, the largest a power level holds.
TEST(FittedPaletteTest, RoundsEachComponentToTheNearestSixBitValue) {
  const struct {
    std::uint8_t given;
    std::uint8_t stored;
  } cases[] = {{0, 0},     {1, 0},     {2, 4},     {3, 4},     {5, 4},     {6, 8},
               {7, 8},     {129, 128}, {130, 132}, {131, 132}, {249, 248}, {250, 252},
               {251, 252}, {253, 252}, {254, 252}, {255, 252}};
  constexpr int kCases = sizeof cases / sizeof cases[0];
  Bitmap picture(kLevelWidth, kFinalHeight);
  for (int y = 0; y < kLevelHeight; ++y) {
    for (int x = 0; x < kLevelWidth; ++x) {
      const std::uint8_t given = cases[x % kCases].given;
      // Green sets each case apart from the others, so that none is nearer another's entry.
      const auto green = static_cast<std::uint8_t>(12 * (x % kCases) + 1);
      picture.SetPixel(x, y, MakeColor(given, green, 53));
      picture.SetPixel(x, kMaterialsTop + y, kDirt);
    }
  }
  Palette palette;
  ReadPaletteFile(LieroPalette(), palette);
  const MadeLieroLevel level = MakeLieroLevel(picture, palette, {true, false});
  for (int x = 0; x < kCases; ++x) {
    const auto& c = cases[x];
    EXPECT_EQ(PaletteColor(level.palette, level.indices[x]),
              MakeColor(c.stored, static_cast<std::uint8_t>(12 * x), 52))
        << "component " << int(c.given);
  }
}

// Dithering carries no error over a class border: dirt in a colour of the
// palette stays that one entry beside rock in a colour between two entries.
TEST(DitherTest, KeepsErrorWithinItsClass) {
  Palette palette;
  ReadPaletteFile(LieroPalette(), palette);
  const TColor dirtColor = PaletteColor(palette, 176);  // no shadow changes it
  const TColor between = MakeColor(80, 80, 80);         // between rock greys 19 and 20
  Bitmap stacked(kLevelWidth, kFinalHeight);
  for (int y = 0; y < kLevelHeight; ++y) {
    for (int x = 0; x < kLevelWidth; ++x) {
      const bool dirt = (x / 3 + y / 3) % 2 == 0;  // a fine checkerboard of borders
      stacked.SetPixel(x, y, dirt ? dirtColor : between);
      stacked.SetPixel(x, kMaterialsTop + y, dirt ? kDirt : kRock);
    }
  }
  const MadeLieroLevel level = MakeLieroLevel(stacked, palette, {false, true});
  std::array<int, 256> rockUse{};
  for (int y = 0; y < kLevelHeight; ++y) {
    for (int x = 0; x < kLevelWidth; ++x) {
      const std::uint8_t index = level.indices[y * kLevelWidth + x];
      if ((x / 3 + y / 3) % 2 == 0) {
        ASSERT_EQ(PaletteColor(palette, index), dirtColor) << "pixel (" << x << ", " << y << ")";
      } else {
        ++rockUse[index];
      }
    }
  }
  // The rock between two greys is dithered: more than one entry serves it.
  int used = 0;
  for (const int n : rockUse) used += n > 0 ? 1 : 0;
  EXPECT_GE(used, 2);
}

struct TrueColourCase {
  std::string label;
  std::string level;  // forward from this level file; "" for painted layers
  bool fitted;
  bool dither;
};

void PrintTo(const TrueColourCase& c, std::ostream* os) { *os << c.label; }

class TrueColourTest : public ::testing::TestWithParam<TrueColourCase> {};

// With true colours the file, read back by the level reader, shows every
// pixel in the colour of the layers it was made from, with the indices (and
// so the classes) the level has without them. A level taken forward and back
// shows its own colours again, authored ones included.
TEST_P(TrueColourTest, ReadsBackAsTheLayersLook) {
  const TrueColourCase& c = GetParam();
  TempFolder tmp;
  tmp.Write("power.lev", PowerLevelBytes());
  Palette given;
  ReadPaletteFile(LieroPalette(), given);
  Workspace ws;
  Bitmap stacked(kLevelWidth, kFinalHeight);
  if (c.level.empty()) {
    std::size_t offMaterial = 0;
    stacked = PictureLayers(offMaterial);
  } else {
    const std::string level = c.level.find('/') == std::string::npos ? tmp / c.level : c.level;
    ORMEL_GTEST_NEEDS_SHARED(level);
    LoadLieroLevel(ws, LieroPalette(), level, OtherKinds::kLoadWithWarning);
    RenderBackgroundLayer(ws, false);
    RenderMaterialLayer(ws);
    stacked = StackLayers(ws);
  }

  const MadeLieroLevel level = MakeLieroLevel(stacked, given, {c.fitted, c.dither, false, true});
  const MadeLieroLevel classic = MakeLieroLevel(stacked, given, {c.fitted, c.dither, false, false});
  EXPECT_TRUE(level.indices == classic.indices);
  EXPECT_TRUE(classic.display.empty());
  EXPECT_FALSE(classic.report.ownColourPixels);

  const Bytes bytes =
      EncodeLieroLevel(level.indices, level.palette, level.powerLevel, level.display);
  EXPECT_EQ(bytes.size(), (c.fitted ? kLevelFileWithPaletteSize : kLevelPixels) + std::size_t{8} +
                              5 * std::size_t{kLevelPixels} + 1);
  const std::string file = tmp.Write("true.lev", bytes);
  LevelMap read{};
  Palette readPalette = given;  // the player's palette where the file has none
  AuthoredColors colors;
  const LevelFileContents contents =
      ReadLevelFile(file, read, readPalette, colors, OtherKinds::kRefuse);
  EXPECT_TRUE(read == level.indices);
  EXPECT_EQ(contents.ownPalette, c.fitted);

  std::size_t own = 0;
  for (int y = 0; y < kLevelHeight; ++y) {
    for (int x = 0; x < kLevelWidth; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * kLevelWidth + x;
      const bool background = ClassifyIndex(read[i]) == mcBackground;
      const TColor want = stacked.GetPixel(x, background ? kBackgroundTop + y : y);
      ASSERT_EQ(ShownColor(read, readPalette, colors, i), want)
          << "pixel (" << x << ", " << y << ")";
      if (!colors.empty() && colors[i] != kPaletteColor) ++own;
      if (!c.level.empty()) {
        ASSERT_EQ(ShownColor(read, readPalette, colors, i),
                  ShownColor(ws.levelMap, ws.palette, ws.levelColors, i))
            << "pixel (" << x << ", " << y << ")";
      }
    }
  }
  ASSERT_TRUE(level.report.ownColourPixels);
  EXPECT_EQ(*level.report.ownColourPixels, own);
  const std::string line = LieroReportLine(level.report);
  EXPECT_TRUE(line.ends_with("; " + std::to_string(own) + " pixels carry a colour of their own"))
      << line;
}

INSTANTIATE_TEST_SUITE_P(
    Levels, TrueColourTest,
    ::testing::Values(TrueColourCase{"painted", "", false, false},
                      TrueColourCase{"painted_fitted_dithered", "", true, true},
                      TrueColourCase{"painted_dithered", "", false, true},
                      TrueColourCase{"power_level", "power.lev", false, false},
                      TrueColourCase{"power_level_fitted", "power.lev", true, false},
                      TrueColourCase{"shared_sample", SharedLevel(), false, false},
                      TrueColourCase{"shared_sample_fitted_dithered", SharedLevel(), true, true}),
    [](const auto& info) { return info.param.label; });

TEST(LieroFileTest, PlainAndPowerLevelsLoadBack) {
  TempFolder tmp;
  const Bytes pattern = test::PatternLevelBytes(kLevelPixels);
  LevelMap indices;
  std::copy(pattern.begin(), pattern.end(), indices.begin());
  const Palette palette = test::PaletteFromBytes(test::DistinctPaletteBytes());

  const std::string plain = tmp.Write("plain.lev", EncodeLieroLevel(indices, palette, false));
  const std::string power = tmp.Write("power.lev", EncodeLieroLevel(indices, palette, true));
  EXPECT_EQ(fs::file_size(plain), static_cast<std::uintmax_t>(kLevelPixels));
  ASSERT_EQ(fs::file_size(power), static_cast<std::uintmax_t>(kLevelFileWithPaletteSize));
  const Bytes bytes = test::ReadBytes(power);
  EXPECT_EQ(std::string(bytes.begin() + kLevelPixels, bytes.begin() + kEmbeddedPaletteOffset),
            "POWERLEVEL");

  LevelMap read{};
  Palette readPalette{};
  AuthoredColors colors;
  ReadLevelFile(plain, read, readPalette, colors, OtherKinds::kRefuse);
  EXPECT_TRUE(read == indices);
  ReadLevelFile(power, read, readPalette, colors, OtherKinds::kRefuse);
  EXPECT_TRUE(read == indices);
  EXPECT_TRUE(test::SamePalette(readPalette, PowerLevelPalette(palette)));
  // 255 is stored as 63, the nearest a power level holds, not wrapped to 0.
  EXPECT_EQ(SixBitComponent(255), 63);
  EXPECT_EQ(SixBitComponent(253), 63);
  EXPECT_EQ(SixBitComponent(2), 1);
  EXPECT_EQ(SixBitComponent(1), 0);
}

// The paletted PNG holds the indices as its pixels and the palette as PLTE.
TEST(LieroFileTest, IndexedPngHoldsIndicesAndPalette) {
  const Bytes pattern = test::PatternLevelBytes(kLevelPixels);
  LevelMap indices;
  std::copy(pattern.begin(), pattern.end(), indices.begin());
  const Palette palette = test::PaletteFromBytes(test::DistinctPaletteBytes());
  const PngPicture png = DecodePng(EncodeIndexedPng(indices, palette));
  ASSERT_EQ(png.display.Width(), kLevelWidth);
  ASSERT_EQ(png.display.Height(), kLevelHeight);
  ASSERT_EQ(png.imageData.size(), static_cast<std::size_t>(kLevelPixels));
  EXPECT_TRUE(std::equal(indices.begin(), indices.end(), png.imageData.begin()));
  bool hasPalette = false;
  for (const PngChunk& chunk : png.chunks) {
    if (std::string(chunk.type.data(), 4) == "IHDR") {
      EXPECT_EQ(chunk.data[9], 3);  // paletted
    }
    if (std::string(chunk.type.data(), 4) != "PLTE") continue;
    hasPalette = true;
    ASSERT_EQ(chunk.data.size(), 768u);
    EXPECT_TRUE(test::SamePalette(test::PaletteFromBytes(chunk.data), palette));
  }
  EXPECT_TRUE(hasPalette);
  for (int i = 0; i < kLevelPixels; i += 997) {
    ASSERT_EQ(png.display.GetPixel(i % kLevelWidth, i / kLevelWidth),
              PaletteColor(palette, indices[i]));
  }
}

}  // namespace
}  // namespace ormel

// The road back: Liero levels made from the three layers, checked by taking
// levels forward as the window does and back again, and from pictures whose
// materials say each pixel's class.
#include "convert/liero_level.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <set>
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

// The entries the game plays as the class group of `cls` (rock and special
// rock as one).
bool PlaysInGroup(std::uint8_t entry, MaterialClass cls) {
  return Pool(cls) == mcRock ? GamePlaysAs(entry, mcRock) || GamePlaysAs(entry, mcSpecialRock)
                             : GamePlaysAs(entry, cls);
}

// Forward as the window goes (calculated background, materials, Create
// Level) and back: every pixel keeps its class group (dirt, rock with
// special rock, background), and in the given palette every pixel whose
// original entry the game plays as its class keeps its colour too, wherever
// it lies, and its very entry where no other entry of its class group has
// that colour. The others are the pixels the report counts as moved: their
// colour is that of an entry the game overwrites, animates or opens, and of
// none it plays.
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
    if (GamePlaysAs(was, want)) {
      ASSERT_EQ(PaletteColor(back.palette, is), color)
          << "pixel " << i << ": index " << int{was} << " came back as " << int{is};
      bool shared = false;
      for (int e = 0; e < 256 && !shared; ++e) {
        const auto entry = static_cast<std::uint8_t>(e);
        shared =
            entry != was && PaletteColor(ws.palette, entry) == color && PlaysInGroup(entry, want);
      }
      if (!shared) {
        ASSERT_EQ(is, was) << "pixel " << i;
      }
      ++exact;
    }
    // No entry the game plays as the class group holds the colour.
    bool held = false;
    for (int e = 0; e < 256 && !held; ++e) {
      const auto entry = static_cast<std::uint8_t>(e);
      held = PaletteColor(ws.palette, entry) == color && PlaysInGroup(entry, want);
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
      if (!GameLeavesColor(static_cast<std::uint8_t>(e))) {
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
      if (!GameLeavesColor(entry)) {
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

// A pixel's entry depends on its class and colour alone: the game shades
// the level itself when it loads it. A cave painted blue behind brown dirt
// and under a rock bar, in the Options palette: every background pixel on
// one entry of 160-163, which the game draws again wherever it digs (never
// 164-167, which it only shades to), every dirt pixel on the one entry of
// its colour, under the rock bar as elsewhere.
TEST(WhereItLiesTest, SameColourSameEntryAnywhere) {
  Palette options;
  ReadPaletteFile(LieroPalette(), options);
  const TColor dirt = PaletteColor(options, 14), rock = PaletteColor(options, 20);
  const TColor blue = MakeColor(40, 60, 200);
  Bitmap stacked(kLevelWidth, kFinalHeight);
  for (int y = 0; y < kLevelHeight; ++y) {
    for (int x = 0; x < kLevelWidth; ++x) {
      const bool bar = y >= 100 && y < 120 && x >= 100 && x < 400;
      const TColor material = bar ? kRock : y < 200 ? kDirt : kBack;
      stacked.SetPixel(x, y, bar ? rock : y < 200 ? dirt : 0);
      stacked.SetPixel(x, kBackgroundTop + y, blue);
      stacked.SetPixel(x, kMaterialsTop + y, material);
    }
  }
  for (const bool dither : {false, true}) {
    const MadeLieroLevel level = MakeLieroLevel(stacked, options, {false, dither});
    const std::uint8_t cave = level.indices[300 * kLevelWidth];
    for (int y = 0; y < kLevelHeight; ++y) {
      for (int x = 0; x < kLevelWidth; ++x) {
        const std::uint8_t index = level.indices[y * kLevelWidth + x];
        const bool bar = y >= 100 && y < 120 && x >= 100 && x < 400;
        if (bar) {
          ASSERT_EQ(index, 20) << "(" << x << ", " << y << ")";
        } else if (y < 200) {
          ASSERT_EQ(index, 14) << "(" << x << ", " << y << ")";
        } else {
          ASSERT_TRUE(index >= 160 && index <= 163) << "(" << x << ", " << y << "): " << int{index};
          if (!dither) {
            ASSERT_EQ(index, cave) << "(" << x << ", " << y << ")";
          }
        }
      }
    }
  }
}

// A Liero level with shadows drawn into it, taken forward as the window
// takes it and back in its own palette, comes back entry for entry: the
// shadows on 164-167 (whose colours none of 160-163 holds) stay, and dirt on
// 12-18 under rock stays as it was.
TEST(WhereItLiesTest, PreDrawnShadowsComeBack) {
  LevelMap original;
  for (int y = 0; y < kLevelHeight; ++y) {
    for (int x = 0; x < kLevelWidth; ++x) {
      std::uint8_t index = y < 100 ? static_cast<std::uint8_t>(12 + (x + y) % 7) : 160 + x % 4;
      if (y < 20 && x >= 200 && x < 300) index = 19 + x % 3;          // a rock over dirt
      if (y >= 100 && y < 103 && x < 501) index = 164 + (x / 3) % 4;  // its shadow, drawn
      original[static_cast<std::size_t>(y) * kLevelWidth + x] = index;
    }
  }
  TempFolder tmp;
  const std::string file = tmp.Write("shadowed.lev", Bytes(original.begin(), original.end()));
  Workspace ws;
  LoadLieroLevel(ws, LieroPalette(), file, OtherKinds::kRefuse);
  RenderBackgroundLayer(ws, false);
  RenderMaterialLayer(ws);
  for (const bool dither : {false, true}) {
    const MadeLieroLevel back = MakeLieroLevel(StackLayers(ws), ws.palette, {false, dither});
    for (int i = 0; i < kLevelPixels; ++i) {
      ASSERT_EQ(back.indices[i], original[i]) << "pixel " << i << (dither ? ", dithered" : "");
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

// Three layers as a test paints them: dirt in rows 0-199, open background
// below; each layer's colour from a function of the place.
template <typename Level, typename Behind>
Bitmap PaintedLayers(Level levelColor, Behind backgroundColor) {
  Bitmap stacked(kLevelWidth, kFinalHeight);
  for (int y = 0; y < kLevelHeight; ++y) {
    for (int x = 0; x < kLevelWidth; ++x) {
      const bool dirt = y < 200;
      stacked.SetPixel(x, y, dirt ? levelColor(x, y) : 0);
      stacked.SetPixel(x, kBackgroundTop + y, backgroundColor(x, y));
      stacked.SetPixel(x, kMaterialsTop + y, dirt ? kDirt : kBack);
    }
  }
  return stacked;
}

// A LOSP level made without background behind dirt holds black there. Its
// fitted palette gives 160-163 the open background's colours, which a
// player sees from the start: a hole dug in dirt shows them, never black,
// and the open background keeps its colours exactly (water of a power
// level included).
TEST(FittedPaletteTest, OpenBackgroundComesFirst) {
  const TColor blue = MakeColor(40, 60, 200), water = MakeColor(60, 60, 220);
  const Bitmap stacked = PaintedLayers([](int, int) { return MakeColor(120, 64, 8); },
                                       [&](int x, int y) {
                                         return y < 200 ? TColor{0} : x < 252 ? blue : water;
                                       });
  Palette options;
  ReadPaletteFile(LieroPalette(), options);
  const MadeLieroLevel level = MakeLieroLevel(stacked, options, {true, false});
  std::set<TColor> dug;
  for (int e = 160; e <= 163; ++e)
    dug.insert(PaletteColor(level.palette, static_cast<std::uint8_t>(e)));
  EXPECT_EQ(dug, (std::set<TColor>{blue, water}));
  for (int i = 200 * kLevelWidth; i < kLevelPixels; ++i) {
    ASSERT_EQ(PaletteColor(level.palette, level.indices[i]), i % kLevelWidth < 252 ? blue : water)
        << "pixel " << i;
  }
  EXPECT_TRUE(level.report.offColors.empty());

  // A background behind dirt of more than one colour fills the entries the
  // open background leaves: here three of them.
  const TColor stone[] = {MakeColor(80, 80, 80), MakeColor(100, 100, 100), MakeColor(120, 120, 120),
                          MakeColor(140, 140, 140)};
  const Bitmap textured =
      PaintedLayers([](int, int) { return MakeColor(120, 64, 8); },
                    [&](int x, int y) { return y < 200 ? stone[x % 4] : blue; });
  const MadeLieroLevel behind = MakeLieroLevel(textured, options, {true, false});
  std::set<TColor> entries;
  for (int e = 160; e <= 163; ++e) {
    entries.insert(PaletteColor(behind.palette, static_cast<std::uint8_t>(e)));
  }
  EXPECT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries.count(blue), 1u);
  EXPECT_EQ(entries.count(0), 0u);
}

// A level in its own palette whose background colours 160-167 hold already,
// a pre-drawn shadow's included: the fitted palette leaves all eight as they
// are, and does not make 164-167 shadows of its own.
TEST(FittedPaletteTest, LeavesTheBackgroundEntriesThatHoldTheColours) {
  Palette options;
  ReadPaletteFile(LieroPalette(), options);
  const TColor lit = PaletteColor(options, 161), shade = PaletteColor(options, 166);
  const Bitmap stacked = PaintedLayers([&](int, int) { return PaletteColor(options, 14); },
                                       [&](int x, int) { return x % 2 ? lit : shade; });
  const MadeLieroLevel level = MakeLieroLevel(stacked, options, {true, false});
  for (int e = 160; e <= 167; ++e) {
    EXPECT_EQ(PaletteColor(level.palette, static_cast<std::uint8_t>(e)),
              PaletteColor(options, static_cast<std::uint8_t>(e)))
        << e;
  }
  for (int i = 200 * kLevelWidth; i < kLevelPixels; ++i) {
    ASSERT_EQ(level.indices[i], i % 2 ? 161 : 166) << "pixel " << i;
  }
}

// Dithering a brown level spreads the error only among the entries nearest
// each pixel's own colour: no pixel lands on an entry farther than the
// third nearest of its class (the reds of 82-84 along the edges), and its
// error stays small.
TEST(DitherTest, StaysNearEachPixelsColour) {
  const auto brown = [](int x, int y) {
    return MakeColor(static_cast<std::uint8_t>(110 + x / 6), static_cast<std::uint8_t>(60 + y / 5),
                     static_cast<std::uint8_t>(10 + (x * 7 + y * 3) % 30));
  };
  const Bitmap stacked = PaintedLayers(brown, [](int, int) { return TColor{0}; });
  Palette options;
  ReadPaletteFile(LieroPalette(), options);
  const MadeLieroLevel level = MakeLieroLevel(stacked, options, {false, true});
  std::set<std::uint8_t> used;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < kLevelWidth; ++x) {
      const TColor color = brown(x, y);
      const std::uint8_t index = level.indices[y * kLevelWidth + x];
      const double error = ColorError(color, PaletteColor(options, index));
      int nearer = 0;
      for (int e = 0; e < 256; ++e) {
        const auto entry = static_cast<std::uint8_t>(e);
        if (GamePlaysAs(entry, mcDirt) && ColorError(color, PaletteColor(options, entry)) < error) {
          ++nearer;
        }
      }
      ASSERT_LT(nearer, 3) << "(" << x << ", " << y << ") on " << int{index};
      ASSERT_FALSE(index >= 82 && index <= 84) << "(" << x << ", " << y << ")";
      used.insert(index);
    }
  }
  EXPECT_GE(used.size(), 3u);  // dithered, not one flat entry
}

// A colour of at least 1 % of the level that comes out visibly off is named,
// however small the mean error: water in the Options palette.
TEST(ReportTest, NamesAColourOfManyPixelsVisiblyOff) {
  Palette options;
  ReadPaletteFile(LieroPalette(), options);
  const TColor water = MakeColor(60, 60, 220);
  const Bitmap stacked = PaintedLayers(
      [&](int, int) { return PaletteColor(options, 14); },
      [&](int x, int y) { return y >= 300 && x < 100 ? water : PaletteColor(options, 160); });
  const MadeLieroLevel level = MakeLieroLevel(stacked, options, {false, false});
  ASSERT_LT(level.report.meanError, kVisibleColorError);
  ASSERT_EQ(level.report.offColors.size(), 1u);
  const OffColor& off = level.report.offColors[0];
  EXPECT_EQ(off.color, water);
  EXPECT_EQ(off.pixels, 50u * 100u);
  EXPECT_EQ(off.shown, PaletteColor(options, level.indices[349 * kLevelWidth]));
  EXPECT_GE(off.error, kVisibleColorError);
  const std::string text = LieroReportText(level.report);
  EXPECT_THAT(text, ::testing::HasSubstr("\n5000 pixels in 60, 60, 220 come out as "));
  EXPECT_THAT(text, ::testing::HasSubstr("\na fitted palette (--power-level"));
  // Under 1 % of the level it is not named.
  const Bitmap few = PaintedLayers(
      [&](int, int) { return PaletteColor(options, 14); },
      [&](int x, int y) { return y >= 340 && x < 100 ? water : PaletteColor(options, 160); });
  EXPECT_TRUE(MakeLieroLevel(few, options, {false, false}).report.offColors.empty());
}

// Which reason a moved pixel is counted under: the colour of a worm-colour
// entry (129 also cycles: the worm colour comes first), of an animated one,
// of entry 0, of one worms walk through; each in a class the class table
// gives that entry, and held by no entry the game plays so.
TEST(ReportTest, CountsEachMovedPixelUnderItsReason) {
  Palette palette;
  ReadPaletteFile(LieroPalette(), palette);
  palette[0] = {7, 7, 7};  // black is also 181's and others', which play as special rock
  const struct {
    const char* label;
    TColor material;
    std::uint8_t entry;
    std::size_t reason;  // the index into movedOff
  } cases[] = {
      {"first worm's dirt", kDirt, 88, 0}, {"worm colour that cycles", kRock, 129, 0},
      {"animated", kRock, 152, 1},         {"screen", kRock, 0, 2},
      {"walked through", kDirt, 1, 3},
  };
  for (const auto& c : cases) {
    const TColor color = PaletteColor(palette, c.entry);
    Bitmap stacked(kLevelWidth, kFinalHeight);
    for (int y = 0; y < kLevelHeight; ++y) {
      for (int x = 0; x < kLevelWidth; ++x) {
        const bool moved = y < 10;
        const TColor material = moved ? c.material : kDirt;
        const TColor shown = moved ? color : PaletteColor(palette, 14);
        stacked.SetPixel(x, material == kBack ? kBackgroundTop + y : y, shown);
        stacked.SetPixel(x, kMaterialsTop + y, material);
      }
    }
    const LieroReport report = MakeLieroLevel(stacked, palette, {false, false}).report;
    for (std::size_t r = 0; r < report.movedOff.size(); ++r) {
      EXPECT_EQ(report.movedOff[r], r == c.reason ? 10u * kLevelWidth : 0u) << c.label << " " << r;
    }
  }
}

// The notes a level maker needs before playing: a name longer than the game
// keeps, and that a power level's palette needs the game's extensions on.
TEST(ReportTest, NotesTheNameAndTheExtensions) {
  const struct {
    std::string name;
    bool powerLevel;
    bool nameNote;
  } cases[] = {{"mylongcave", false, true},
               {"cave8chr", false, false},
               {"", true, false},
               {"levelnine", true, true}};
  for (const auto& c : cases) {
    LieroReport report;
    report.levelName = c.name;
    report.powerLevel = c.powerLevel;
    const std::string text = LieroReportText(report);
    EXPECT_EQ(
        text.find("\nthe game keeps 8 characters of a level's name: \"" + c.name +
                  "\" plays, but after a restart the game has forgotten it") != std::string::npos,
        c.nameNote)
        << c.name << ": " << text;
    EXPECT_EQ(text.find("\nthe level carries its palette: the game shows it only with its "
                        "extensions on (F1 in lierolibre)") != std::string::npos,
              c.powerLevel)
        << c.name << ": " << text;
  }
  Palette options;
  ReadPaletteFile(LieroPalette(), options);
  const Bitmap stacked =
      PaintedLayers([](int, int) { return TColor{0x102030}; }, [](int, int) { return TColor{0}; });
  EXPECT_TRUE(MakeLieroLevel(stacked, options, {true, false}).report.powerLevel);
  EXPECT_TRUE(MakeLieroLevel(stacked, options, {false, false, true}).report.powerLevel);
  EXPECT_FALSE(MakeLieroLevel(stacked, options, {false, true}).report.powerLevel);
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
  const MadeLieroLevel manyFitted = MakeLieroLevel(many, palette, {true, false});
  const double fitted = manyFitted.report.meanError;
  EXPECT_LT(fitted, given / 2) << "Liero palette " << given << ", fitted " << fitted;
  // Every entry of dirt and rock is fitted but those the game draws its
  // shells, blood and bullets with (17, 25, 56-58, 82-84, 101).
  const Palette kept = PowerLevelPalette(palette);
  for (int e = 0; e < 256; ++e) {
    const auto entry = static_cast<std::uint8_t>(e);
    if (!GameLeavesColor(entry)) {
      EXPECT_EQ(PaletteColor(manyFitted.palette, entry), PaletteColor(kept, entry)) << e;
    }
  }

  // As many dirt, rock and background colours as the game leaves entries of
  // each class to the level (GameLeavesColor), none of them in the Liero
  // palette: one entry each, exactly. Median cut is for more colours only.
  int dirtEntries = 0, rockEntries = 0;
  for (int e = 0; e < 256; ++e) {
    const auto entry = static_cast<std::uint8_t>(e);
    if (!GameLeavesColor(entry)) continue;
    dirtEntries += GamePlaysAs(entry, mcDirt) ? 1 : 0;
    rockEntries += GamePlaysAs(entry, mcRock) ? 1 : 0;
  }
  EXPECT_EQ(dirtEntries, 21);
  EXPECT_EQ(rockEntries, 16);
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
      const int count = kind == 0 ? dirtEntries : kind == 1 ? rockEntries : 4;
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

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
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.label; }

// Rock and special rock as one: the materials layer paints them alike.
MaterialClass Pool(MaterialClass cls) { return cls == mcSpecialRock ? mcRock : cls; }

class RoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

// Forward as the window goes (calculated background, materials, Create
// Level) and back: every pixel keeps its colour and its class. A fitted
// palette places colours the given palette lacks in free entries, rock
// before special rock, so there only rock as a whole is kept.
TEST_P(RoundTripTest, KeepsColourAndClassOfEveryPixel) {
  const RoundTripCase& c = GetParam();
  TempFolder tmp;
  tmp.Write("pattern.lev", test::PatternLevelBytes(kLevelPixels));
  tmp.Write("power.lev", PowerLevelBytes());
  const std::string level = c.level.find('/') == std::string::npos ? tmp / c.level : c.level;
  if (!fs::exists(level)) GTEST_SKIP() << level << " is absent: skipped";

  Workspace ws;
  LoadLieroLevel(ws, LieroPalette(), level, OtherKinds::kLoadWithWarning);
  RenderBackgroundLayer(ws, false);
  RenderMaterialLayer(ws);
  ComposeFinalImage(ws);
  Palette given;
  ReadPaletteFile(LieroPalette(), given);
  const MadeLieroLevel back =
      MakeLieroLevel(*ws.Image3.Picture().Shown(), given, {c.fitted, c.dither});

  EXPECT_EQ(back.powerLevel, c.fitted);
  // A level in colours of its own (the remake's true colours) keeps the
  // class of every pixel; one in its palette's colours keeps the colours too.
  const bool ownColors = std::any_of(ws.levelColors.begin(), ws.levelColors.end(),
                                     [](TColor color) { return color != kPaletteColor; });
  for (int i = 0; i < kLevelPixels; ++i) {
    const std::uint8_t was = ws.levelMap[i];
    const std::uint8_t is = back.indices[i];
    if (!ownColors) {
      ASSERT_EQ(PaletteColor(back.palette, is), PaletteColor(ws.palette, was))
          << "pixel " << i << ": index " << int{was} << " came back as " << int{is};
    }
    const MaterialClass want = ClassBack(was, ws.palette);
    const bool rockAsOne = c.fitted || ownColors;
    ASSERT_EQ(rockAsOne ? Pool(ClassifyIndex(is)) : ClassifyIndex(is),
              rockAsOne ? Pool(want) : want)
        << "pixel " << i << ": index " << int{was} << " came back as " << int{is};
  }
  if (!ownColors) {
    EXPECT_EQ(back.report.meanError, 0.0);
    EXPECT_EQ(back.report.largestError, 0.0);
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
                      RoundTripCase{"power_level_fitted", "power.lev", true, false},
                      RoundTripCase{"power_level_fitted_dithered", "power.lev", true, true},
                      RoundTripCase{"shared_sample", SharedLevel(), false, false},
                      RoundTripCase{"shared_sample_fitted", SharedLevel(), true, true}),
    [](const auto& info) { return info.param.label; });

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

  // 37 dirt colours, 211 rock colours and 8 background colours, none of
  // them in the Liero palette: one entry each.
  Bitmap few(kLevelWidth, kFinalHeight);
  // Distinct in 6 bits, and each 1 above what 6 bits hold.
  const auto colorOf = [](int kind, int n) {
    return MakeColor(static_cast<std::uint8_t>(4 * (kind * 20 + n % 6) + 1),
                     static_cast<std::uint8_t>(4 * (n / 6) + 1),
                     static_cast<std::uint8_t>(4 * (5 + n % 11) + 1));
  };
  for (int y = 0; y < kLevelHeight; ++y) {
    for (int x = 0; x < kLevelWidth; ++x) {
      const int kind = y % 3;  // 0 dirt, 1 rock, 2 background
      const int count = kind == 0 ? 37 : kind == 1 ? 211 : 8;
      const TColor color = colorOf(kind, (x + y) % count);
      few.SetPixel(x, kind == 2 ? kBackgroundTop + y : y, color);
      few.SetPixel(x, kMaterialsTop + y, kind == 0 ? kDirt : kind == 1 ? kRock : kBack);
    }
  }
  const MadeLieroLevel level = MakeLieroLevel(few, palette, {true, false});
  const Palette stored = PowerLevelPalette(level.palette);
  for (int y = 0; y < kLevelHeight; ++y) {
    for (int x = 0; x < kLevelWidth; ++x) {
      const int kind = y % 3;
      const TColor source = few.GetPixel(x, kind == 2 ? kBackgroundTop + y : y);
      const TColor want =
          MakeColor(SixBitComponent(RedOf(source)) * 4, SixBitComponent(GreenOf(source)) * 4,
                    SixBitComponent(BlueOf(source)) * 4);
      const std::uint8_t index = level.indices[y * kLevelWidth + x];
      ASSERT_EQ(PaletteColor(level.palette, index), want) << "pixel (" << x << ", " << y << ")";
      ASSERT_EQ(PaletteColor(stored, index), want) << "what the file holds differs";
    }
  }
  EXPECT_LE(level.report.largestError, 1.0);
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
  const TColor dirtColor = PaletteColor(palette, 12);
  const TColor between = MakeColor(70, 70, 70);  // among the Liero greys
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
    if (!fs::exists(level)) GTEST_SKIP() << level << " is absent: skipped";
    LoadLieroLevel(ws, LieroPalette(), level, OtherKinds::kLoadWithWarning);
    RenderBackgroundLayer(ws, false);
    RenderMaterialLayer(ws);
    stacked = StackLayers(ws);
  }

  const MadeLieroLevel level = MakeLieroLevel(stacked, given, {c.fitted, c.dither, true});
  const MadeLieroLevel classic = MakeLieroLevel(stacked, given, {c.fitted, c.dither, false});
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

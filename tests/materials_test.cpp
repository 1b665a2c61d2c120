// The material class of every palette index and the flat material colours.
#include "core/materials.h"

#include <gtest/gtest.h>

#include <array>

#include "core/options.h"

namespace ormel {
namespace {

// How many indices each class has, and in how many unbroken runs: a range
// lost, moved or given the wrong class changes one of them.
TEST(ClassifyIndex, CountsAndRunsOfEachClass) {
  std::array<int, 4> counts{};
  std::array<int, 4> runs{};
  for (int i = 0; i < 256; ++i) {
    const MaterialClass cls = ClassifyIndex(static_cast<std::uint8_t>(i));
    ++counts[cls];
    if (i == 0 || ClassifyIndex(static_cast<std::uint8_t>(i - 1)) != cls) ++runs[cls];
  }
  EXPECT_EQ(counts, (std::array<int, 4>{37, 23, 8, 188}));  // dirt, rock, background, special
  EXPECT_EQ(runs, (std::array<int, 4>{8, 5, 1, 8}));
}

// The indices on both sides of every range boundary.
TEST(ClassifyIndex, RangeBoundaries) {
  const struct {
    MaterialClass cls;
    std::initializer_list<int> indices;
  } cases[] = {
      {mcSpecialRock, {0, 3, 11, 30, 54, 62, 81, 104, 119, 126, 159, 168, 175, 181, 255}},
      {mcDirt, {1, 2, 12, 18, 55, 58, 82, 84, 88, 90, 94, 103, 120, 122, 176, 180}},
      {mcRock, {19, 29, 59, 61, 85, 87, 91, 93, 123, 125}},
      {mcBackground, {160, 167}},
  };
  for (const auto& c : cases) {
    for (int i : c.indices) EXPECT_EQ(ClassifyIndex(static_cast<std::uint8_t>(i)), c.cls) << i;
  }
}

TEST(MaterialColors, Defaults) {
  EXPECT_EQ(kDefaultMaterialColors.Dirt, MakeColor(255, 160, 128));
  EXPECT_EQ(kDefaultMaterialColors.Rock, MakeColor(255, 32, 128));
  EXPECT_EQ(kDefaultMaterialColors.Background, MakeColor(0, 0, 0));
  EXPECT_EQ(kDefaultMaterialColors.SpecialRock, MakeColor(255, 32, 128));
}

// The options file keeps a mode as -1, 0 or 1; any other number is clamped.
TEST(BackgroundMode, NumbersAreClamped) {
  using enum BackgroundMode;
  const struct {
    long long stored;
    BackgroundMode mode;
    int kept;
  } cases[] = {{-5, kNone, -1}, {-1, kNone, -1},       {0, kCoarse, 0},          {1, kFine, 1},
               {2, kFine, 1},   {1LL << 40, kFine, 1}, {-(1LL << 40), kNone, -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(BackgroundModeOfNumber(c.stored), c.mode) << c.stored;
    EXPECT_EQ(BackgroundModeNumber(c.mode), c.kept) << c.stored;
  }
}

}  // namespace
}  // namespace ormel

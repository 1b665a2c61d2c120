// The material class of every palette index and the flat material colours.
#include "core/materials.h"

#include <gtest/gtest.h>

#include <array>

#include "core/options.h"

namespace ormel {
namespace {

// The index ranges of the solid and background classes as Liero defines them;
// every index not listed is special rock.
struct ClassRange {
  int first, last;
  MaterialClass cls;
};
constexpr ClassRange kLieroRanges[] = {
    {1, 2, mcDirt},     {12, 18, mcDirt},         {55, 58, mcDirt},   {82, 84, mcDirt},
    {88, 90, mcDirt},   {94, 103, mcDirt},        {120, 122, mcDirt}, {176, 180, mcDirt},
    {19, 29, mcRock},   {59, 61, mcRock},         {85, 87, mcRock},   {91, 93, mcRock},
    {123, 125, mcRock}, {160, 167, mcBackground},
};

TEST(ClassifyIndex, EveryIndexAgainstTheLieroTable) {
  std::array<MaterialClass, 256> expected;
  expected.fill(mcSpecialRock);
  for (const ClassRange& r : kLieroRanges) {
    for (int i = r.first; i <= r.last; ++i) expected[i] = r.cls;
  }
  std::array<int, 4> counts{};
  for (int i = 0; i < 256; ++i) {
    const MaterialClass cls = ClassifyIndex(static_cast<std::uint8_t>(i));
    EXPECT_EQ(cls, expected[i]) << "index " << i;
    ++counts[cls];
  }
  EXPECT_EQ(counts[mcDirt], 37);
  EXPECT_EQ(counts[mcRock], 23);
  EXPECT_EQ(counts[mcBackground], 8);
  EXPECT_EQ(counts[mcSpecialRock], 188);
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

TEST(MaterialColors, DefaultsAndTheirSwatches) {
  EXPECT_EQ(kDefaultMaterialColors.Dirt, MakeColor(255, 160, 128));
  EXPECT_EQ(kDefaultMaterialColors.Rock, MakeColor(255, 32, 128));
  EXPECT_EQ(kDefaultMaterialColors.Background, MakeColor(0, 0, 0));
  EXPECT_EQ(kDefaultMaterialColors.SpecialRock, MakeColor(255, 32, 128));
  // The Options tab shows the same colours: dirt, background, rock, special rock.
  const OptionValues options;
  EXPECT_EQ(
      options.SwatchColors,
      (std::array<TColor, 4>{kDefaultMaterialColors.Dirt, kDefaultMaterialColors.Background,
                             kDefaultMaterialColors.Rock, kDefaultMaterialColors.SpecialRock}));
}

TEST(OptionValues, BackgroundModeIsClamped) {
  const struct {
    long long stored;
    int kept;
  } cases[] = {{-5, -1}, {-1, -1}, {0, 0}, {1, 1}, {2, 1}, {1LL << 40, 1}, {-(1LL << 40), -1}};
  for (const auto& c : cases) {
    OptionValues options;
    options.SetBGMode(c.stored);
    EXPECT_EQ(options.BGMode, c.kept) << c.stored;
  }
}

}  // namespace
}  // namespace ormel

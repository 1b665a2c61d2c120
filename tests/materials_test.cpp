// The material class of every palette index and the flat material colours.
#include "core/materials.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <regex>
#include <string>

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

// The first match of `pattern` in `text`, which must be there.
std::smatch Find(const std::string& text, const char* pattern) {
  std::smatch m;
  EXPECT_TRUE(std::regex_search(text, m, std::regex(pattern))) << pattern;
  return m;
}

// The game's material bits and colour animation are those of the data file
// of the Liero clone Debian ships, where it is installed.
TEST(GameTable, AgreesWithTheGamesDataFile) {
  std::ifstream in("/usr/share/games/lierolibre/liero.cfg");
  if (!in) GTEST_SKIP() << "the game's data file (lierolibre-data) is absent: skipped";
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::array<int, 256> bits{};
  const std::regex flag(R"(flags(\d+) = (\d+);)");
  int seen = 0;
  for (auto m = std::sregex_iterator(text.begin(), text.end(), flag); m != std::sregex_iterator();
       ++m, ++seen) {
    bits[std::stoi((*m)[1])] = std::stoi((*m)[2]);
  }
  ASSERT_EQ(seen, 256);
  std::array<bool, 256> animated{};
  const std::regex anim(R"(colorAnim\d+from = (\d+);\s*colorAnim\d+to = (\d+);)");
  for (auto m = std::sregex_iterator(text.begin(), text.end(), anim); m != std::sregex_iterator();
       ++m) {
    for (int i = std::stoi((*m)[1]); i <= std::stoi((*m)[2]); ++i) animated[i] = true;
  }
  // The entries the game draws blood, the rope, bullets, splinters and menu text with.
  std::array<int, 256> draws{};
  const auto mark = [&](const char* pattern, int flag) {
    const std::regex key(pattern);
    for (auto m = std::sregex_iterator(text.begin(), text.end(), key); m != std::sregex_iterator();
         ++m) {
      if (const int entry = std::stoi((*m)[1]); entry != 0) draws[entry] |= flag;
    }
  };
  mark(R"(colorBullets = (\d+);)", gdBullet);
  mark(R"(splinterColour = (\d+);)", gdSplinter);
  mark(R"(\b(?:color|disColour) = (\d+);)", gdMenuText);
  const std::smatch blood = Find(text, R"(FirstBloodColour = (\d+);\s*NumBloodColours = (\d+);)");
  for (int i = 0; i < std::stoi(blood[2]); ++i) draws[std::stoi(blood[1]) + i] |= gdBlood;
  const std::smatch rope = Find(text, R"(NRColourBegin = (\d+);\s*NRColourEnd = (\d+);)");
  for (int i = std::stoi(rope[1]); i <= std::stoi(rope[2]); ++i) draws[i] |= gdRope;
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(kGameTable[i].bits, bits[i]) << i;
    EXPECT_EQ((kGameTable[i].color & gcAnimated) != 0, animated[i]) << i;
    // What the game draws into the level was found by playing, not in the file.
    EXPECT_EQ(kGameTable[i].draws & ~gdIntoLevel, draws[i]) << i;
  }
}

// Where the game lets a pixel of each class go: the entries on both sides of
// every boundary, and the entries the class table gives the class but the
// game overwrites, animates or opens.
TEST(GameTable, PlaysAsItsClass) {
  const struct {
    MaterialClass cls;
    std::initializer_list<int> yes, no;
  } cases[] = {
      {mcDirt,
       {12, 18, 55, 58, 82, 84, 94, 97, 98, 103, 176, 180},
       {1, 2, 11, 19, 88, 90, 120, 122, 181}},
      {mcRock, {19, 29, 59, 61, 85, 87}, {18, 30, 62, 91, 93, 123, 125, 77}},
      {mcBackground, {160, 163, 164, 167}, {130, 159, 168, 1}},
      {mcSpecialRock,
       {3, 11, 44, 54, 62, 76, 80, 81, 104, 119, 126, 128, 132, 137, 151, 172, 175, 181, 255},
       {0, 1, 30, 34, 35, 38, 39, 43, 77, 79, 129, 131, 133, 136, 152, 159, 168, 171}},
  };
  for (const auto& c : cases) {
    for (int i : c.yes)
      EXPECT_TRUE(GamePlaysAs(static_cast<std::uint8_t>(i), c.cls)) << c.cls << " " << i;
    for (int i : c.no)
      EXPECT_FALSE(GamePlaysAs(static_cast<std::uint8_t>(i), c.cls)) << c.cls << " " << i;
  }
  // The worm colours: two worms' ranges, the spans of their default colours, and
  // the ranges the game cycles too.
  int worm = 0;
  for (int i = 0; i < 256; ++i) worm += (kGameTable[i].color & gcWormColor) ? 1 : 0;
  EXPECT_EQ(worm, 28);
  EXPECT_EQ(kGameTable[0].color, gcScreen);
  EXPECT_EQ(kGameTable[160].kind, GameKind::kShadowedBackground);
  EXPECT_EQ(kGameTable[164].kind, GameKind::kOpenBackground);
  EXPECT_EQ(kGameTable[1].kind, GameKind::kOpenDirt);
  EXPECT_EQ(kGameTable[94].kind, GameKind::kDirt);
  // The entries the game draws shells, blood and bullets with still play as
  // their class; only a fitted palette leaves their colours alone.
  for (const int i : {17, 56, 57, 58, 82, 83, 84, 101}) {
    EXPECT_TRUE(GamePlaysAs(static_cast<std::uint8_t>(i), mcDirt)) << i;
    EXPECT_FALSE(GameLeavesColor(static_cast<std::uint8_t>(i))) << i;
  }
  EXPECT_TRUE(GamePlaysAs(25, mcRock));
  EXPECT_FALSE(GameLeavesColor(25));
  for (const int i : {12, 55, 160, 164})
    EXPECT_TRUE(GameLeavesColor(static_cast<std::uint8_t>(i))) << i;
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

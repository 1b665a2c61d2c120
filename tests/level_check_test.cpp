// The check of a Liero level: each thing a level maker should know, with its
// count and place, and nothing for a level the game plays as it looks.
#include "convert/level_check.h"

#include <gtest/gtest.h>

#include <functional>

namespace ormel {
namespace {

// The inputs CheckLieroLevel takes, kept together. Colours start empty, and the default name's
// stem is shorter than 8 characters.
struct Level {
  LevelMap map{};
  Palette palette{};
  AuthoredColors colors;
  LevelFileContents contents;
  std::string fileName = "cave.lev";
};

// A clean level: dirt, rock and background; the game's palette a ramp.
Level CleanLevel() {
  Level level;
  level.map.fill(160);
  for (int x = 0; x < kLevelWidth; ++x) level.map[100 * kLevelWidth + x] = 12;
  level.map[200 * kLevelWidth + 50] = 19;
  for (int i = 0; i < 256; ++i) level.palette[i] = {static_cast<std::uint8_t>(i), 0, 0};
  return level;
}

// Packs a level into the form CheckLieroLevel takes and returns its findings as sentences.
std::vector<std::string> Check(const Level& level, const Palette& game) {
  return CheckLieroLevel({level.map, level.palette, level.colors, level.contents, level.fileName},
                         game);
}

void Put(Level& level, int x, int y, std::uint8_t index) { level.map[y * kLevelWidth + x] = index; }

// Each case changes a clean level in one way, and the expected sentence must be among the
// findings. A pixel finding counts the pixels and gives one place or the bounding box: (10,20),
// (300,200) and (40,30) give "10,20 to 300,200".
TEST(CheckLieroLevel, EachFinding) {
  const Palette game = CleanLevel().palette;
  const struct {
    const char* what;
    std::function<void(Level&)> make;
    std::string finding;
  } cases[] = {
      {"entries worms walk through",
       [](Level& l) {
         Put(l, 10, 20, 1);
         Put(l, 300, 200, 78);
         Put(l, 40, 30, 2);
       },
       "3 pixels worms walk through, though they look solid (entries 1-2, 77-79 and 130), in "
       "10,20 to 300,200"},
      {"entries without a material bit", [](Level& l) { Put(l, 7, 8, 44); },
       "1 pixel stop worms but let shots through (entries that are neither dirt, rock nor "
       "background), at 7,8"},
      {"the worm bit, and entry 0",
       [](Level& l) {
         Put(l, 1, 1, 36);
         Put(l, 2, 2, 0);
       },
       "2 pixels stop worms but let shots through (entries that are neither dirt, rock nor "
       "background), in 1,1 to 2,2"},
      {"worm-colour entries", [](Level& l) { Put(l, 5, 6, 88); },
       "1 pixel show the worms' colours, not the level's (entries 30-34, 39-43, 88-93, 120-125, "
       "129-131 and 133-135), at 5,6"},
      {"animated entries", [](Level& l) { Put(l, 503, 349, 152); },
       "1 pixel change colour while playing (entries 129-131, 133-136, 152-159 and 168-171), at "
       "503,349"},
      {"a power palette that changes the game's entries",
       [](Level& l) {
         l.contents.ownPalette = true;
         l.palette[0] = {4, 4, 4};
         l.palette[6] = {4, 4, 4};
         l.palette[7] = {4, 4, 4};
         l.palette[80] = {4, 4, 4};
         l.palette[150] = {4, 4, 4};  // the game's own use of none
       },
       "its palette changes entries the game draws its screen, worms and effects with (0, 6-7, "
       "80): the game's screen and menus change"},
      {"a power palette the browser remake ignores", [](Level& l) { l.contents.ownPalette = true; },
       "the browser remake ignores its palette and shows it in the game's own colours"},
      {"true colours",
       [](Level& l) {
         l.contents.trueColours = true;
         l.colors.assign(kLevelPixels, kPaletteColor);
         l.colors[3 * kLevelWidth + 4] = MakeColor(1, 2, 3);
         // Own colours at (4,3) and (2,9) give the box from the smallest x and y to the largest,
         // "2,3 to 4,9".
         l.colors[9 * kLevelWidth + 2] = MakeColor(1, 2, 3);
       },
       "2 pixels have colours of their own, which the classic game ignores (it shows their "
       "entries' colours), in 2,3 to 4,9"},
      {"dropped colour ramps",
       [](Level& l) { l.contents.dropped = "its colour animation is dropped (why)"; },
       "its colour animation is dropped (why)"},
      {"a name longer than the game keeps", [](Level& l) { l.fileName = "cavernous.lev"; },
       "its name cavernous is longer than the 8 characters the game keeps: the game plays it, "
       "but forgets the choice when it starts again"},
  };
  for (const auto& c : cases) {
    Level level = CleanLevel();
    c.make(level);
    // On failure the message shows the first finding, or "(none)".
    const std::vector<std::string> findings = Check(level, game);
    EXPECT_NE(std::find(findings.begin(), findings.end(), c.finding), findings.end())
        << c.what << ":\n"
        << (findings.empty() ? "(none)" : findings.front());
  }
}

// What is not worth saying: a clean level, a name of 8 characters, a palette
// the games do not use, a power palette that keeps the game's entries.
TEST(CheckLieroLevel, CleanLevelsSayNothing) {
  const Palette game = CleanLevel().palette;
  Level clean = CleanLevel();
  // Only the last extension is taken off, and the folders are ignored, so the name checked is
  // "cavernou", exactly 8 characters.
  clean.fileName = "/some/folder.with.dots/cavernou.lev";
  EXPECT_TRUE(Check(clean, game).empty());
  Level unmarked = CleanLevel();
  // A palette marked as unmarked says nothing even though it changes entry 0.
  unmarked.contents.ownPalette = unmarked.contents.paletteUnmarked = true;
  unmarked.palette[0] = {4, 4, 4};
  EXPECT_TRUE(Check(unmarked, game).empty());
  Level map = CleanLevel();
  map.contents.ownPalette = true;
  // A PNG map layout with its own palette gives no finding.
  map.contents.layout = LevelLayout::kPngMap;
  EXPECT_TRUE(Check(map, game).empty());
  Level power = CleanLevel();
  power.contents.ownPalette = true;
  // Entry 12 is none of the entries the power-palette finding names, so only the browser remake's
  // finding remains.
  power.palette[12] = {4, 4, 4};
  EXPECT_EQ(Check(power, game).size(), 1u);  // the browser remake's
}

}  // namespace
}  // namespace ormel

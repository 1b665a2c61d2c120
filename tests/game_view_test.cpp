// The level as the game shows it: the shading the game does when it loads a
// level, the palette it uses, the worms' colours and the remake's own colours.
#include "core/game_view.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace ormel {
namespace {

struct Pixel {
  int x, y;
  std::uint8_t index;
};

// A level of entry 0 (neither dirt, rock nor background) with `pixels` set.
LevelMap LevelOf(std::initializer_list<Pixel> pixels) {
  LevelMap level{};
  for (const Pixel& p : pixels) level[p.y * kLevelWidth + p.x] = p.index;
  return level;
}

std::uint8_t At(const LevelMap& level, int x, int y) { return level[y * kLevelWidth + x]; }

// Each rule of the shading: the pixel at (x, y) with its neighbour 3 right
// and 3 up, and what the pixel becomes.
TEST(ShadeLevel, EachRule) {
  const struct {
    const char* rule;
    int x, y;
    std::uint8_t pixel, caster, becomes;
  } cases[] = {
      {"background under dirt", 10, 10, 160, 12, 164},
      {"background under second dirt", 10, 10, 163, 94, 167},
      {"background under rock", 10, 10, 161, 19, 165},
      {"background under open dirt", 10, 10, 162, 1, 166},
      {"background under background", 10, 10, 160, 160, 160},
      {"background under nothing", 10, 10, 160, 0, 160},
      {"shadowed background takes no more", 10, 10, 164, 12, 164},
      {"open background takes none", 10, 10, 130, 12, 130},
      {"dirt under rock", 10, 10, 17, 19, 15},
      {"dirt under rock, not below 12", 10, 10, 13, 19, 12},
      {"the lightest dirt under rock", 10, 10, 18, 25, 16},
      {"dirt under dirt", 10, 10, 17, 12, 17},
      {"other dirt under rock", 10, 10, 55, 19, 55},
      {"top three rows", 10, 2, 160, 12, 160},
      {"fourth row", 10, 3, 160, 12, 164},
      {"right three columns", 501, 10, 160, 12, 160},
      {"fourth column from the right", 500, 10, 17, 19, 15},
  };
  for (const auto& c : cases) {
    LevelMap level{};
    level[c.y * kLevelWidth + c.x] = c.pixel;
    if (c.y >= 3 && c.x + 3 < kLevelWidth) level[(c.y - 3) * kLevelWidth + c.x + 3] = c.caster;
    ShadeLevel(level);
    EXPECT_EQ(At(level, c.x, c.y), c.becomes) << c.rule;
  }
}

// Background on the bottom row, and only background, becomes 13, in every column.
TEST(ShadeLevel, BottomRow) {
  const int y = kLevelHeight - 1;
  LevelMap level = LevelOf({{0, y, 160},
                            {1, y, 167},
                            {2, y, 1},
                            {3, y, 130},
                            {4, y, 12},
                            {5, y, 19},
                            {503, y, 162},
                            {6, y - 1, 160}});
  ShadeLevel(level);
  const std::uint8_t expected[] = {13, 13, 13, 13, 12, 19};
  for (int x = 0; x < 6; ++x) EXPECT_EQ(At(level, x, y), expected[x]) << x;
  EXPECT_EQ(At(level, 503, y), 13);
  EXPECT_EQ(At(level, 6, y - 1), 160);
}

Palette Ramp(std::uint8_t green) {
  Palette palette;
  for (int i = 0; i < 256; ++i) palette[i] = {static_cast<std::uint8_t>(i), green, 0};
  return palette;
}

TColor ViewAt(const Bitmap& view, int x, int y) { return view.GetPixel(x, y); }

// Which palette is used, and what the game shows on worm and animated entries.
TEST(DrawGameView, PaletteWormsAndAnimation) {
  const Palette game = Ramp(1);
  const Palette own = Ramp(2);
  const LevelMap level =
      LevelOf({{0, 0, 5}, {1, 0, 88}, {2, 0, 32}, {3, 0, 135}, {4, 0, 152}, {5, 0, 130}});
  const GameViewSettings on;
  GameViewSettings off;
  off.powerPalette = false;
  const Bitmap power = DrawGameView(level, game, &own, {}, on);
  EXPECT_EQ(ViewAt(power, 0, 0), MakeColor(5, 2, 0));
  EXPECT_EQ(ViewAt(DrawGameView(level, game, &own, {}, off), 0, 0), MakeColor(5, 1, 0));
  EXPECT_EQ(ViewAt(DrawGameView(level, game, nullptr, {}, on), 0, 0), MakeColor(5, 1, 0));
  // The worm entries show the default worms' colours, whatever the palette.
  EXPECT_EQ(ViewAt(power, 1, 0), MakeColor(80, 80, 192));
  EXPECT_EQ(ViewAt(power, 2, 0), MakeColor(104, 104, 248));
  EXPECT_EQ(ViewAt(power, 3, 0), MakeColor(164, 212, 164));
  EXPECT_EQ(ViewAt(power, 5, 0), MakeColor(136, 136, 244));  // not the game palette's 144
  // A cycled entry shows its first frame: its palette colour.
  EXPECT_EQ(ViewAt(power, 4, 0), MakeColor(152, 2, 0));
}

// The shading is drawn with the shadow option on only; a pixel's own colour
// shows in the free remake only, and there in place of its shaded entry's.
TEST(DrawGameView, ShadowsAndOwnColours) {
  const Palette game = Ramp(0);
  const LevelMap level = LevelOf({{10, 10, 160}, {13, 7, 12}, {20, 20, 12}});
  AuthoredColors colors(kLevelPixels, kPaletteColor);
  colors[20 * kLevelWidth + 20] = MakeColor(1, 2, 3);
  colors[10 * kLevelWidth + 10] = MakeColor(4, 5, 6);
  GameViewSettings settings;
  EXPECT_EQ(ViewAt(DrawGameView(level, game, nullptr, colors, settings), 10, 10),
            MakeColor(164, 0, 0));
  EXPECT_EQ(ViewAt(DrawGameView(level, game, nullptr, colors, settings), 20, 20),
            MakeColor(12, 0, 0));
  settings.shadows = false;
  EXPECT_EQ(ViewAt(DrawGameView(level, game, nullptr, colors, settings), 10, 10),
            MakeColor(160, 0, 0));
  settings.shadows = true;
  settings.remake = true;
  const Bitmap remake = DrawGameView(level, game, nullptr, colors, settings);
  EXPECT_EQ(ViewAt(remake, 20, 20), MakeColor(1, 2, 3));
  EXPECT_EQ(ViewAt(remake, 10, 10), MakeColor(4, 5, 6));
  EXPECT_EQ(ViewAt(remake, 13, 7), MakeColor(12, 0, 0));
  EXPECT_EQ(remake.Width(), kLevelWidth);
  EXPECT_EQ(remake.Height(), kLevelHeight);
}

}  // namespace
}  // namespace ormel

// A Liero level as the game shows it once a game has started on it: its
// indices as the game shades them when it loads the level, in the colours
// the game gives the entries (see the game's table in materials.h).
//
// - Palette: a level's own palette when the game uses it (a power level with
//   the game's extensions on), otherwise the game's palette.
// - Shadows (the game's shadow option): a pixel on 160-163 whose neighbour 3
//   right and 3 up is dirt or rock (a dirt, second dirt or rock bit) becomes
//   the entry 4 higher; a pixel on 12-18 whose neighbour there is rock
//   becomes 2 lower, not below 12. Pixels of the top 3 rows and the right 3
//   columns have no such neighbour and stay. Every pixel of the bottom row
//   with the background bit becomes 13.
// - Worm colours: the entries the game writes the worms' colours over show
//   the default worms' colours, whatever the palette holds there.
// - Colour animation: the cycled entries show their first frame, which is
//   the palette's colour.
// - The free remake shows a pixel's own colour (a MODERNLV block) in place
//   of its entry's.
#pragma once

#include <string>

#include "bitmap.h"
#include "level.h"

namespace ormel {

// The game's settings that change what it shows.
struct GameViewSettings {
  bool shadows = true;       // the shadow option (on by default)
  bool powerPalette = true;  // the extensions (on by default): a power level's palette is used
  bool remake = false;       // the free remake: pixels' own colours are shown
};

// The game's shading of a level, in place.
void ShadeLevel(LevelMap& level);

// The colours the game shows the entries of `palette` in: the default
// worms' colours on the worm entries, the palette's colour elsewhere.
Palette GameShownPalette(const Palette& palette);

// The level as the game shows it, as a 504 x 350 plain 32-bit bitmap.
// `gamePalette`: the game's own; `ownPalette`: the level's (null when it
// has none, or when the games do not use it); `colors`: the pixels' own
// colours (may be empty).
Bitmap DrawGameView(const LevelMap& level, const Palette& gamePalette, const Palette* ownPalette,
                    const AuthoredColors& colors, const GameViewSettings& settings);

// The settings in words, for a tooltip: "shadows on, power levels in their
// own palette (extensions on), the classic game's colours".
std::string GameViewSettingsText(const GameViewSettings& settings);

}  // namespace ormel

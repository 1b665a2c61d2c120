// Which material a Liero palette index stands for, and the flat colours of
// the materials layer; and what the game itself makes of each index when it
// plays a level, which decides where the road back may put a pixel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "color.h"

namespace ormel {

enum MaterialClass : std::uint8_t { mcDirt, mcRock, mcBackground, mcSpecialRock };

// The class of every palette index, as a lookup table.
extern const std::array<MaterialClass, 256> kMaterialTable;

inline MaterialClass ClassifyIndex(std::uint8_t index) { return kMaterialTable[index]; }

// ---- The game's view of its palette ----------------------------------------
//
// The class table above reads a Liero level into layers. The game that plays
// a level written back sees the entries differently; these are its facts
// (the Materials and colour animation tables of the game's data file, and
// play):
// - Material bits: 1 dirt, 2 second dirt, 4 rock, 8 background, 16 takes a
//   shadow, 32 worm. Worms stop at every entry without the background bit
//   and pass through those with it; shots, ropes and bonuses stop only at
//   dirt, second dirt and rock. An entry with no bit stops worms and lets
//   shots through (the class table's special rock).
// - Entries 1 (bits 9), 2 (10) and 77-79 (9) are dirt that worms walk
//   through; 130 (8) is open background.
// - 160-163 (bits 24) are background that the game shades when it loads a
//   level (shadow option on): such a pixel whose neighbour 3 right and 3 up
//   is dirt or rock becomes the entry 4 higher, 164-167 (bits 8). A dirt
//   pixel on 12-18 under a rock neighbour in the same place becomes 2 lower
//   (not below 12). Dug dirt shows 160-163.
// - When a game starts, the worms' colours are written over 88-93 (first
//   worm), 120-125 (second worm), 129-131 and 133-135, and over a span around
//   each worm's chosen colour: 30-34 and 39-43 with the default worms.
// - Seen in play (the Debian clone, default worms, a power level that
//   changes every entry): the worm entries show, in 6-bit components, 30
//   15,15,36; 31 and 88, 91 20,20,48; 32 and 89, 92, 129 26,26,62; 33 and
//   90, 93, 130 34,34,61; 34 and 131 45,45,61; 39 8,25,8; 40 and 120, 123
//   11,33,11; 41 and 121, 124, 133 15,43,15; 42 and 122, 125, 134 26,47,26;
//   43 and 135 41,53,41 (game_view.cpp draws them so). Every other entry but
//   the cycled ones shows the power level's colour, entry 0 and the menus'
//   text entries included. The clone starts with its extensions off (F1
//   shows "Extensions OFF" on a first start), so a power level's palette
//   shows only after they are turned on and the level is chosen again.
// - 129-131, 133-136, 152-159 and 168-171 cycle while playing.
// - Entry 0 is the black of the game's frame and panels: a power level that
//   changes it repaints the game around the level.
// - The game draws its own things with fixed entries (the data file's
//   FirstBloodColour and NumBloodColours, NRColourBegin to NRColourEnd,
//   colorBullets, splinterColour, and the menus' color and disColour): blood
//   80-81, the ninja rope 62-64, bullets 10, 17, 25, 54, 67, 68, 75, 82, 101
//   and 104, splinters 54, 66, 67, 75 and 114, menu text 6, 7, 10 and 48. A
//   power level that changes them changes how these look.
// - Seen in play, the game draws into the level itself: the rim of every
//   hole a worm digs on 1-2 (1 in dirt 12, 2 in 94), the shells that land
//   on 56-58 (a pile under a worm at each burst of the Uzi, and along the
//   floor of every tunnel fought in), and where worms bled 77-79 and 82-84.
//   A worm digging throws nothing. Of the entries a level's dirt, rock and
//   background take, the game draws with dirt 17, 56-58, 82-84 and 101 and
//   rock 25: a palette fitted to a level keeps their colours, or shells
//   land and bullets fly in the level's colours.

enum GameMaterialBits : std::uint8_t {
  gmDirt = 1,
  gmSecondDirt = 2,
  gmRock = 4,
  gmBackground = 8,
  gmShadow = 16,
  gmWorm = 32,
};

// What the game makes of an entry, by its material bits.
enum class GameKind : std::uint8_t {
  kNone,                // no bit: stops worms, lets shots through
  kDirt,                // dirt or second dirt alone
  kRock,                // rock alone
  kOpenDirt,            // dirt with the background bit: worms walk through
  kOpenBackground,      // background alone
  kShadowedBackground,  // background that takes a shadow (160-163)
  kWorm,                // the worm bit (30-38)
};

// What the game does to an entry's colour.
enum GameColorFlags : std::uint8_t {
  gcWormColor = 1,  // overwritten by the worms' colours (default worm settings)
  gcAnimated = 2,   // cycled while playing
  gcScreen = 4,     // the game's own screen (entry 0)
};

// What the game draws with an entry besides the level.
enum GameDrawFlags : std::uint8_t {
  gdBlood = 1,
  gdRope = 2,
  gdBullet = 4,
  gdSplinter = 8,
  gdMenuText = 16,
  gdIntoLevel = 32,  // drawn into the level while playing: hole rims, shells, blood
};

struct GameEntry {
  std::uint8_t bits = 0;  // GameMaterialBits
  GameKind kind = GameKind::kNone;
  std::uint8_t color = 0;  // GameColorFlags; 0: the level's colour is shown
  std::uint8_t draws = 0;  // GameDrawFlags
};

extern const std::array<GameEntry, 256> kGameTable;

// Whether the game shows the entry in the level's own colour.
inline bool GameKeepsColor(std::uint8_t index) { return kGameTable[index].color == 0; }

// Whether the game leaves the entry's colour to the level: it shows the entry
// in the level's colour and draws none of its own things with it, so a
// palette fitted to the level may change it.
inline bool GameLeavesColor(std::uint8_t index) {
  return kGameTable[index].color == 0 && kGameTable[index].draws == 0;
}

// Whether the game plays the entry as `cls` and shows it in its own colour:
// dirt on plain dirt, rock on rock, background on 160-167, special rock on
// entries without a material bit. Entries 1-2 and 77-79 play as none of them.
bool GamePlaysAs(std::uint8_t index, MaterialClass cls);

// Whether the game plays the entry as open though the class table gives it
// another class: worms walk through 1-2, 77-79 and 130.
bool GameOpensEntry(std::uint8_t index);

// The class of an entry in the layers: the class table's, or with
// `asPlayed` background where the game opens the entry.
inline MaterialClass LayerClassOf(std::uint8_t index, bool asPlayed) {
  return asPlayed && GameOpensEntry(index) ? mcBackground : ClassifyIndex(index);
}

// Whether the game's shadow darkens dirt on this entry: 12-18, by two
// entries (not below 12) under rock 3 right and 3 up.
constexpr bool InShadedDirt(int index) { return index >= 12 && index <= 18; }

// The characters of a level's name that the game keeps in its options: a
// level with a longer name plays, but after a restart the game has
// forgotten the choice.
inline constexpr std::size_t kGameNameLength = 8;

struct MaterialColorSet {
  TColor Dirt;
  TColor Rock;
  TColor Background;
  TColor SpecialRock;
};

// The built-in colours: dirt 255,160,128; both rocks 255,32,128; background black.
inline constexpr MaterialColorSet kDefaultMaterialColors{0x80A0FF, 0x8020FF, 0x000000, 0x8020FF};

}  // namespace ormel

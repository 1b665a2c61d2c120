// What a level maker should know of a Liero level before playing it: where
// the game plays or shows it otherwise than it looks, and what of the file
// some game ignores. The converter's --check and the window's Liero tab say
// the same findings.
#pragma once

#include <string>
#include <vector>

#include "core/level.h"
#include "io/level_reader.h"

namespace ormel {

// The level's own palette when the games use it in place of theirs (a
// power level's, a paletted PNG map's), otherwise null.
const Palette* PaletteTheGameUses(const LevelFileContents& contents, const Palette& levelPalette);

// A Liero level as read, for the check.
struct CheckedLevel {
  const LevelMap& map;
  // The palette it is shown in: its own, or the game's when it has none.
  const Palette& palette;
  const AuthoredColors& colors;
  const LevelFileContents& contents;
  std::string fileName;  // without folders: the game lists the level by it
};

// The findings, one line each, in words that need no name before them:
// "1200 pixels worms walk through though they look solid (entries 1-2,
// 77-79, 130), in 10,20 to 300,200". None: the game plays the level as it
// looks. `gamePalette`: the palette the game has of its own.
std::vector<std::string> CheckLieroLevel(const CheckedLevel& level, const Palette& gamePalette);

// Reads the Liero level file at `path` (a file of another kind is refused
// with the reader's error) and checks it, shown in `gamePalette` unless it
// has a palette of its own.
std::vector<std::string> CheckLieroLevelFile(const std::string& path, const Palette& gamePalette);

// Whether `path` names a LOSP level rather than a Liero level, by what it
// is: a folder, a LOSP map file (its text starts with "[Map]"), or nothing
// at all (which the LOSP reader names as missing).
bool NamesLospLevel(const std::string& path);

}  // namespace ormel

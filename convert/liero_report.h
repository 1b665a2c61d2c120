// What the road back reports of a Liero level it made: the pixels of each
// class, the colour error, and the notes a level maker must know.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/color.h"

namespace ormel {

// A colour error from which the difference is plain to see.
inline constexpr double kVisibleColorError = 6.0;

// A colour of many pixels that comes out visibly off, however small the
// mean error of the whole level.
struct OffColor {
  TColor color = 0;        // the pixels' colour in the layers
  std::size_t pixels = 0;  // at least 1 % of the level
  TColor shown = 0;        // the colour they come out as (their mean, when dithered)
  bool mixed = false;      // they took more than one entry
  double error = 0;        // their mean ColorError, at least kVisibleColorError
};

struct LieroReport {
  std::array<std::size_t, 4> pixels{};  // written pixels by MaterialClass
  double meanError = 0;                 // ColorError of the written colours, 0..255
  double largestError = 0;
  // Pixels whose materials colour was none of the three flat colours.
  std::size_t offMaterialPixels = 0;
  // With true colours: pixels that carry a colour of their own.
  std::optional<std::size_t> ownColourPixels;
  // Pixels in the colour of an entry that the class table gives their class
  // but the game does not play so, and of no entry that it does: moved off
  // worm-colour entries, animated entries, entry 0 (the game's screen), and
  // entries worms walk through (1-2, 77-79).
  std::array<std::size_t, 4> movedOff{};
  // Colours of at least 1 % of the level that come out visibly off, the
  // most pixels first.
  std::vector<OffColor> offColors;
  bool fittedPalette = false;
  bool powerLevel = false;  // the file carries the palette
  // Set by the caller: the level loaded had a palette of its own, and this
  // one is written in the Options palette.
  bool ownPaletteDropped = false;
  // Set by the caller: the level's name, as the game lists it ("" unknown).
  std::string levelName;
  // Set by the caller (CountGameClassChanges) when the layers came from a
  // Liero level: its pixels whose class in the game changed, as a player of
  // it notices: dirt that worms walked through made solid, and pixels the
  // game animated made static.
  std::optional<std::size_t> madeSolid;
  std::optional<std::size_t> madeStatic;
};

// The report on one line: "12000 dirt, 3000 rock, 160000 background, 1400
// special rock; colour error mean 0.0, largest 0.0", with the pixels of no
// material colour when there are any and, for true colours, the pixels that
// carry a colour of their own.
std::string LieroReportLine(const LieroReport& report);

// What a level maker must know besides, one line each: a palette of the
// level's own that was dropped, colours visibly off (the level's mean, and
// each colour of many pixels; with the fitted palette to suggest), "412
// pixels moved off worm-colour entries" and the like, the pixels whose class
// the game plays otherwise than in the level they came from, a name longer
// than the game keeps, and that a power level's palette shows only with the
// game's extensions on.
std::vector<std::string> LieroReportNotes(const LieroReport& report);

// The report line and its notes below it, a line each, as the window shows them.
std::string LieroReportText(const LieroReport& report);

}  // namespace ormel

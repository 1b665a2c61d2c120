// The road back: a Liero level made from the three layers of a LOSP level.
//
// The class of each pixel comes from the materials layer: the dirt colour
// gives dirt, the rock colour rock or special rock, the background colour
// background; any other colour takes the class of the nearest of the three
// flat colours. The game that plays the level decides which entries a class
// may take (GamePlaysAs in core/materials.h): plain dirt entries (never 1-2,
// which worms walk through), rock entries, 160-163 for background, and
// never an entry the game overwrites with worm colours, animates or uses for
// its screen. A pixel's entry depends on its class and colour alone, never
// on where it lies (EntryChooser in liero_entries.h): the game shades a
// level itself when it loads it, so the file holds the level unshaded, as a
// Liero level does. A rock pixel takes a special-rock entry (no material
// bit: shots pass) only where its colour is exactly that entry's and no rock
// entry's, and a background pixel a shadow 164-167 only where its colour is
// exactly that entry's and none of 160-163's (a real level's pre-drawn
// shadow). Otherwise a pixel takes the entry of its class nearest to its
// colour: the level layer's colour for dirt and rock, the background
// layer's for background (the level layer is black there).
//
// Colours are compared by the weighted distance of ColorError: red, green
// and blue weighted 3, 4 and 2, as the eye tells green apart best and blue
// least.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "convert/liero_report.h"
#include "core/bitmap.h"
#include "core/level.h"
#include "core/materials.h"
#include "core/workspace.h"

namespace ormel {

struct LieroChoices {
  // Fit each class's entries of the palette to that class's pixels, and
  // write the palette into the level (a power level, 6 bits a component).
  // Only entries the pixels may take change, and none the game draws its
  // own things with; 160-163 are fitted to the open background first and
  // 164-167 are their shadows.
  bool fittedPalette = false;
  // Error diffusion (Floyd-Steinberg) within each class and among the few
  // entries nearest each pixel's colour: a pixel's class never changes, no
  // error crosses into a pixel of another class, and no pixel lands far
  // from its own colour.
  bool dither = false;
  // Write the given palette into the level as it is (a power level): the
  // palette of a Liero level chosen as the level's palette.
  bool carryPalette = false;
  // Also keep each pixel's own colour, as the layers show it, wherever its
  // index's palette colour differs: the true-colour block that the free
  // remake shows and the classic game ignores.
  bool trueColours = false;
};

struct MadeLieroLevel {
  LevelMap indices{};
  // The colours the indices are meant with: the given palette, or the
  // fitted one as a reader of the power level sees it (6 bits times 4).
  Palette palette{};
  bool powerLevel = false;  // the file carries the palette
  // With true colours, each pixel's colour where it is not its index's
  // colour in `palette` (kPaletteColor elsewhere); otherwise empty.
  AuthoredColors display;
  LieroReport report;
};

// The difference of two colours: sqrt((3 dr^2 + 4 dg^2 + 2 db^2) / 9), so
// 0 for equal colours and 255 from black to white.
double ColorError(TColor a, TColor b);

// The Liero level of the layers in `stacked`, a picture in the layout of
// Level.png: level layer in rows 0-349, background in 350-699, materials in
// 700-1049 (504 x 1050; a smaller one is read as white where it has no
// pixels). `palette` gives the colours, or with a fitted palette the
// entries no pixel needs.
MadeLieroLevel MakeLieroLevel(const Bitmap& stacked, const Palette& palette,
                              const LieroChoices& choices);

// Counts into `report` the pixels whose class in the game differs between
// the Liero level `original` and `written`, made from its layers: on dirt
// that worms walk through (1-2, 77-79) there and not here, and on an
// animated entry there and not here.
void CountGameClassChanges(const LevelMap& original, const LevelMap& written, LieroReport& report);

// The three layers of a workspace's holders stacked as Level.png stacks
// them, without touching Image3: each holder's top-left 504 x 350, white
// where a holder is empty or smaller. A metafile raises "Can only modify an
// image if it contains a bitmap", as composing does.
Bitmap StackLayers(const Workspace& ws);

}  // namespace ormel

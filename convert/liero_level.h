// The road back: a Liero level made from the three layers of a LOSP level.
//
// The class of each pixel comes from the materials layer: the dirt colour
// gives a dirt index, the rock colour a rock or special-rock index, the
// background colour a background index (160-167); any other colour takes the
// class of the nearest of the three flat colours. Within its class a pixel
// takes the palette entry nearest to its colour: the level layer's colour for
// dirt and rock, the background layer's for background (the level layer is
// black there). Where a rock and a special-rock entry share the colour, the
// rock entry wins.
//
// Colours are compared by the weighted distance of ColorError: red, green
// and blue weighted 3, 4 and 2, as the eye tells green apart best and blue
// least.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "core/bitmap.h"
#include "core/level.h"
#include "core/materials.h"
#include "core/workspace.h"

namespace ormel {

struct LieroChoices {
  // Fit each class's entries of the palette to that class's pixels, and
  // write the palette into the level (a power level, 6 bits a component).
  bool fittedPalette = false;
  // Error diffusion (Floyd-Steinberg) within each class: a pixel's class
  // never changes, and no error crosses into a pixel of another class.
  bool dither = false;
  // Also keep each pixel's own colour, as the layers show it, wherever its
  // index's palette colour differs: the true-colour block that the free
  // remake shows and the classic game ignores.
  bool trueColours = false;
};

struct LieroReport {
  std::array<std::size_t, 4> pixels{};  // written pixels by MaterialClass
  double meanError = 0;                 // ColorError of the written colours, 0..255
  double largestError = 0;
  // Pixels whose materials colour was none of the three flat colours.
  std::size_t offMaterialPixels = 0;
  // With true colours: pixels that carry a colour of their own.
  std::optional<std::size_t> ownColourPixels;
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

// The three layers of a workspace's holders stacked as Level.png stacks
// them, without touching Image3: each holder's top-left 504 x 350, white
// where a holder is empty or smaller. A metafile raises "Can only modify an
// image if it contains a bitmap", as composing does.
Bitmap StackLayers(const Workspace& ws);

// The report on one line: "12000 dirt, 3000 rock, 160000 background, 1400
// special rock; colour error mean 0.0, largest 0.0", with the pixels of no
// material colour when there are any and, for true colours, the pixels that
// carry a colour of their own.
std::string LieroReportLine(const LieroReport& report);

}  // namespace ormel

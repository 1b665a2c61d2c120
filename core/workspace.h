// The state of one conversion: the loaded level and palette, the material
// colours, the random source, the options and the four picture holders. The
// window owns one; the batch converter makes one per level.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "level.h"
#include "materials.h"
#include "options.h"
#include "picture.h"
#include "random.h"

namespace ormel {

inline constexpr int kFinalHeight = 1050;
inline constexpr int kBackgroundTop = 350;
inline constexpr int kMaterialsTop = 700;

struct Workspace {
  LevelMap levelMap{};
  Palette palette{};
  AuthoredColors levelColors;  // the level file's own colours for some pixels
  MaterialColorSet materialColors = kDefaultMaterialColors;
  RandomSource random;
  OptionValues options;

  LayerHolder LevelImage{kLevelWidth, kLevelHeight};
  LayerHolder BGImage{kLevelWidth, kLevelHeight};
  LayerHolder MaterImage{kLevelWidth, kLevelHeight};
  LayerHolder Image3{kLevelWidth, kFinalHeight};

  // Takes a level as read, and renders the level layer into a fresh
  // 504 x 350 bitmap, whatever picture it held before.
  void SetLevel(const LevelMap& level, const Palette& levelPalette, AuthoredColors colors);
};

// The three layers of a level, in the order they stack in Level.png.
enum class LayerId { kLevel, kBackground, kMaterials };

// What identifies a layer wherever it is used: its holder, its third of
// Level.png, and the words its files and messages are named with.
struct LayerIdentity {
  LayerId id;
  LayerHolder Workspace::*holder;
  int top;               // the first row of its third of Level.png
  const char* role;      // "level": exported as NAME-level.EXT, named so in messages
  const char* editFile;  // the file Edit… saves it to for the image editor
  const char* name;      // how questions and steps name it: "Load level layer"
};

inline constexpr LayerIdentity kLayers[] = {
    {LayerId::kLevel, &Workspace::LevelImage, 0, "level", "level.png", "level layer"},
    {LayerId::kBackground, &Workspace::BGImage, kBackgroundTop, "background", "background.png",
     "background"},
    {LayerId::kMaterials, &Workspace::MaterImage, kMaterialsTop, "materials", "materials.png",
     "materials"}};
inline constexpr std::size_t kLayerCount = std::size(kLayers);

// One value for each layer, indexed by the layer: a row of kLayers gives
// its own with `values[layer.id]`.
template <typename T>
struct PerLayer {
  std::array<T, kLayerCount> values{};

  T& operator[](LayerId id) { return values[static_cast<std::size_t>(id)]; }
  const T& operator[](LayerId id) const { return values[static_cast<std::size_t>(id)]; }
  auto begin() { return values.begin(); }
  auto end() { return values.end(); }
  auto begin() const { return values.begin(); }
  auto end() const { return values.end(); }
  bool operator==(const PerLayer&) const = default;
};

inline const LayerIdentity& Layer(LayerId id) { return kLayers[static_cast<int>(id)]; }

// The level as drawn (a pixel's authored colour in place of its palette
// colour), with every background pixel (indices 160-167) painted in the
// background material colour; into LevelImage. In this and the renders
// below, with the option MaterialsAsPlayed the entries the game plays as
// open (1-2, 77-79, 130) count as background (LayerClassOf).
void RenderLevelLayer(Workspace& ws);

// Every pixel in the flat colour of its material class; into MaterImage.
void RenderMaterialLayer(Workspace& ws);

// "Calculate": the level's own background pixels keep their colours (an
// authored one in place of the palette's), all
// others take the background material colour, except dirt when
// `createBehindDirt` is set, which gets a random shade of 160-163 per pixel.
void RenderBackgroundLayer(Workspace& ws, bool createBehindDirt);

// "Create": random shades straight into BGImage; Coarse in 2 x 2 blocks of
// 160-163, Fine (and no mode) single pixels of 160-167.
void GenerateBackground(Workspace& ws, BackgroundMode mode);

// Copies the top-left 504 x 350 of the level, background and materials
// holders into Image3 at heights 0, 350 and 700 (the layers' tops). The
// three are only read: an empty one gives white, a picture from a file keeps
// its file form.
void ComposeFinalImage(Workspace& ws);

}  // namespace ormel

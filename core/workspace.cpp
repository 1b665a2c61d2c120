#include "workspace.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "errors.h"

namespace ormel {

namespace {

using ColorTable256 = std::array<std::uint32_t, 256>;

// Which pixels show their authored colour in a layer: those of the
// background class, or all others.
enum class AuthoredOn { kNone, kBackground, kSolid };

using ClassTable = std::array<MaterialClass, 256>;

// The class of every index in the layers, by the options.
ClassTable LayerClasses(const OptionValues& options) {
  ClassTable classes;
  for (int i = 0; i < 256; ++i) {
    classes[i] = LayerClassOf(static_cast<std::uint8_t>(i), options.MaterialsAsPlayed);
  }
  return classes;
}

// Whether a holder takes a layer drawn afresh as a new bitmap: it is empty
// and of a layer's size, so nothing of what it showed stays.
bool TakesNewLayer(const LayerHolder& holder) {
  return holder.IsEmpty() && holder.Width() == kLevelWidth && holder.Height() == kLevelHeight;
}

// Draws a 504 x 350 layer row by row into the holder: as a new bitmap when
// it takes one, else through a work bitmap copied into its surface, which
// keeps whatever of a larger picture lies outside the layer.
void DrawLayer(LayerHolder& holder, const Bitmap::RowFiller& fillRow) {
  if (TakesNewLayer(holder)) {
    holder.SetPicture(Bitmap::FromRows(kLevelWidth, kLevelHeight, fillRow));
    return;
  }
  const Bitmap work = Bitmap::FromRows(kLevelWidth, kLevelHeight, fillRow);
  CopyBlock(holder.Surface(), 0, 0, work, 0, 0, kLevelWidth, kLevelHeight);
}

// Draws the level through a per-index colour table into the holder. Pixels
// of the class `on` names (by `classes`) that have an authored colour show
// it instead of the table's.
template <typename ColorOfPixel>
void RenderThroughTable(const LevelMap& level, LayerHolder& holder, ColorOfPixel colorOf,
                        const AuthoredColors& authored = {}, AuthoredOn on = AuthoredOn::kNone,
                        const ClassTable* classes = nullptr) {
  const bool useAuthored = !authored.empty() && on != AuthoredOn::kNone;
  DrawLayer(holder, [&](int y, std::uint32_t* row) {
    const std::size_t first = static_cast<std::size_t>(y) * kLevelWidth;
    const std::uint8_t* indices = level.data() + first;
    for (int x = 0; x < kLevelWidth; ++x) row[x] = colorOf(indices[x]);
    if (!useAuthored) return;
    for (int x = 0; x < kLevelWidth; ++x) {
      const TColor color = authored[first + x];
      const bool background = (*classes)[indices[x]] == mcBackground;
      if (color != kPaletteColor && background == (on == AuthoredOn::kBackground)) {
        row[x] = RgbWord(color);
      }
    }
  });
}

// The surface of a holder drawn into pixel by pixel. Each pixel's colour is
// drawn before the pixel is set, so a holder that cannot be drawn into fails
// after the first draw of RandomInt(n).
Bitmap& SurfaceAfterOneDraw(LayerHolder& holder, RandomSource& random, std::uint32_t n) {
  try {
    return holder.Surface();
  } catch (const Error&) {
    random.RandomInt(n);
    throw;
  }
}

}  // namespace

void Workspace::SetLevel(const LevelMap& level, const Palette& levelPalette,
                         AuthoredColors colors) {
  levelMap = level;
  palette = levelPalette;
  levelColors = std::move(colors);
  // The level layer shows the new level alone, whatever it held before.
  LevelImage.SetPicture(LayerPicture());
  LevelImage.Resize(kLevelWidth, kLevelHeight);
  RenderLevelLayer(*this);
}

void RenderLevelLayer(Workspace& ws) {
  const ClassTable classes = LayerClasses(ws.options);
  ColorTable256 table;
  for (int i = 0; i < 256; ++i) {
    const auto index = static_cast<std::uint8_t>(i);
    table[i] = RgbWord(classes[i] == mcBackground ? ws.materialColors.Background
                                                  : PaletteColor(ws.palette, index));
  }
  RenderThroughTable(
      ws.levelMap, ws.LevelImage, [&](std::uint8_t c) { return table[c]; }, ws.levelColors,
      AuthoredOn::kSolid, &classes);
}

void RenderMaterialLayer(Workspace& ws) {
  const MaterialColorSet& colors = ws.materialColors;
  const std::array<std::uint32_t, 4> byClass{RgbWord(colors.Dirt), RgbWord(colors.Rock),
                                             RgbWord(colors.Background),
                                             RgbWord(colors.SpecialRock)};
  const ClassTable classes = LayerClasses(ws.options);
  ColorTable256 table;
  for (int i = 0; i < 256; ++i) table[i] = byClass[classes[i]];
  RenderThroughTable(ws.levelMap, ws.MaterImage, [&](std::uint8_t c) { return table[c]; });
}

void RenderBackgroundLayer(Workspace& ws, bool createBehindDirt) {
  const std::uint32_t empty = RgbWord(ws.materialColors.Background);
  const ClassTable classes = LayerClasses(ws.options);
  ColorTable256 table;
  for (int i = 0; i < 256; ++i) {
    const auto index = static_cast<std::uint8_t>(i);
    table[i] = classes[i] == mcBackground ? RgbWord(PaletteColor(ws.palette, index)) : empty;
  }
  if (!createBehindDirt) {
    RenderThroughTable(
        ws.levelMap, ws.BGImage, [&](std::uint8_t c) { return table[c]; }, ws.levelColors,
        AuthoredOn::kBackground, &classes);
    return;
  }
  std::array<std::uint32_t, 4> shades;
  for (int i = 0; i < 4; ++i) shades[i] = RgbWord(PaletteColor(ws.palette, 160 + i));
  RenderThroughTable(
      ws.levelMap, ws.BGImage,
      [&](std::uint8_t c) {
        return classes[c] == mcDirt ? shades[ws.random.RandomInt(4)] : table[c];
      },
      ws.levelColors, AuthoredOn::kBackground, &classes);
}

void GenerateBackground(Workspace& ws, BackgroundMode mode) {
  const bool coarse = mode == BackgroundMode::kCoarse;
  const Palette& palette = ws.palette;
  RandomSource& random = ws.random;
  if (TakesNewLayer(ws.BGImage)) {
    std::array<std::uint32_t, 8> shades;
    for (int i = 0; i < 8; ++i) shades[i] = RgbWord(PaletteColor(palette, 160 + i));
    ws.BGImage.SetPicture(
        Bitmap::FromRows(kLevelWidth, kLevelHeight, [&](int y, std::uint32_t* row) {
          if (!coarse) {
            for (int x = 0; x < kLevelWidth; ++x) row[x] = shades[random.RandomInt(8)];
          } else if (y % 2 == 0) {
            for (int x = 0; x < kLevelWidth; x += 2)
              row[x] = row[x + 1] = shades[random.RandomInt(4)];
          }
          // An odd row of 2 x 2 blocks is the even row above it, still in `row`.
        }));
    return;
  }
  Bitmap& surface = SurfaceAfterOneDraw(ws.BGImage, random, coarse ? 4 : 8);
  // Plain 32-bit surfaces are written word by word; others take the colour
  // through SetPixel, which also clips.
  const bool plain =
      surface.IsPlain32() && surface.Width() >= kLevelWidth && surface.Height() >= kLevelHeight;
  auto put = [&](int x, int y, TColor color) {
    if (plain) {
      reinterpret_cast<std::uint32_t*>(surface.MutableRow(y))[x] = RgbWord(color);
    } else {
      surface.SetPixel(x, y, color);
    }
  };
  if (coarse) {
    for (int r = 0; r < kLevelHeight / 2; ++r) {
      for (int k = 0; k < kLevelWidth / 2; ++k) {
        const TColor color = PaletteColor(palette, 160 + random.RandomInt(4));
        put(2 * k, 2 * r, color);
        put(2 * k + 1, 2 * r, color);
        put(2 * k, 2 * r + 1, color);
        put(2 * k + 1, 2 * r + 1, color);
      }
    }
    return;
  }
  for (int y = 0; y < kLevelHeight; ++y) {
    for (int x = 0; x < kLevelWidth; ++x)
      put(x, y, PaletteColor(palette, 160 + random.RandomInt(8)));
  }
}

namespace {

// Row `y` of a layer's pixels as the composed picture takes them: white
// where the picture has none.
void ComposedRow(const Bitmap* from, int y, std::uint32_t* row) {
  const int width = from && y < from->Height() ? std::min(from->Width(), kLevelWidth) : 0;
  if (width > 0 && from->BitsPerPixel() == 32 && from->Masks() == kMasks888) {
    std::memcpy(row, from->Row(y), 4 * static_cast<std::size_t>(width));
  } else {
    for (int x = 0; x < width; ++x) row[x] = RgbWord(from->GetPixel(x, y));
  }
  std::fill(row + width, row + kLevelWidth, RgbWord(kWhite));
}

}  // namespace

void ComposeFinalImage(Workspace& ws) {
  // The layers are only read: a picture from a file keeps its file form.
  // By third of the final picture (the layers' order); null: an empty holder, white.
  std::array<const Bitmap*, kLayerCount> shown{};
  bool framed = false;
  for (const LayerIdentity& layer : kLayers) {
    const LayerHolder& holder = ws.*layer.holder;
    shown[static_cast<int>(layer.id)] = holder.Picture().Shown();
    framed = framed || (!holder.IsEmpty() && !holder.Picture().Shown());
  }
  if (ws.Image3.IsEmpty() && ws.Image3.Width() == kLevelWidth &&
      ws.Image3.Height() == kFinalHeight && !framed) {
    ws.Image3.SetPicture(
        Bitmap::FromRows(kLevelWidth, kFinalHeight, [&](int y, std::uint32_t* row) {
          ComposedRow(shown[y / kLevelHeight], y % kLevelHeight, row);
        }));
    return;
  }
  for (const LayerIdentity& layer : kLayers) {
    (ws.*layer.holder).ReadPixels([&ws, top = layer.top](const Bitmap& from) {
      CopyBlock(ws.Image3.Surface(), 0, top, from, 0, 0, kLevelWidth, kLevelHeight);
    });
  }
}

}  // namespace ormel

#include "game_view.h"

#include <cstdint>

#include "materials.h"

namespace ormel {

namespace {

struct WormColor {
  std::uint8_t entry;
  std::uint8_t red, green, blue;  // 0-63, as the game keeps them
};

// The colours the game writes over the worm entries when a game starts,
// with the default worms (the first blue, the second green), as read off
// the game's screen: near its own palette there, but not the same (30, 33,
// 34, 39, 42 and their copies differ by a step or two).
constexpr WormColor kDefaultWormColors[] = {
    {30, 15, 15, 36},  {31, 20, 20, 48},  {32, 26, 26, 62},  {33, 34, 34, 61},  {34, 45, 45, 61},
    {39, 8, 25, 8},    {40, 11, 33, 11},  {41, 15, 43, 15},  {42, 26, 47, 26},  {43, 41, 53, 41},
    {88, 20, 20, 48},  {89, 26, 26, 62},  {90, 34, 34, 61},  {91, 20, 20, 48},  {92, 26, 26, 62},
    {93, 34, 34, 61},  {120, 11, 33, 11}, {121, 15, 43, 15}, {122, 26, 47, 26}, {123, 11, 33, 11},
    {124, 15, 43, 15}, {125, 26, 47, 26}, {129, 26, 26, 62}, {130, 34, 34, 61}, {131, 45, 45, 61},
    {133, 15, 43, 15}, {134, 26, 47, 26}, {135, 41, 53, 41},
};

constexpr int kShadowReach = 3;  // the neighbour that casts a shadow: 3 right, 3 up
constexpr std::uint8_t kBottomRowEntry = 13;

bool HasBits(std::uint8_t index, std::uint8_t bits) { return (kGameTable[index].bits & bits) != 0; }

}  // namespace

void ShadeLevel(LevelMap& level) {
  // Shading takes no pixel's dirt or rock bit away nor gives one, so the
  // rows shaded before cast the shadows the level holds.
  for (int y = kShadowReach; y < kLevelHeight; ++y) {
    std::uint8_t* row = level.data() + y * kLevelWidth;
    const std::uint8_t* above = row - kShadowReach * kLevelWidth + kShadowReach;
    for (int x = 0; x + kShadowReach < kLevelWidth; ++x) {
      std::uint8_t& pixel = row[x];
      const std::uint8_t caster = above[x];
      if (HasBits(pixel, gmShadow) && HasBits(caster, gmDirt | gmSecondDirt | gmRock)) {
        pixel = static_cast<std::uint8_t>(pixel + 4);
      } else if (InShadedDirt(pixel) && HasBits(caster, gmRock)) {
        pixel = static_cast<std::uint8_t>(pixel <= 14 ? 12 : pixel - 2);
      }
    }
  }
  std::uint8_t* bottom = level.data() + (kLevelHeight - 1) * kLevelWidth;
  for (int x = 0; x < kLevelWidth; ++x) {
    if (HasBits(bottom[x], gmBackground)) bottom[x] = kBottomRowEntry;
  }
}

Palette GameShownPalette(const Palette& palette) {
  Palette shown = palette;
  for (const WormColor& w : kDefaultWormColors) {
    shown[w.entry] = {static_cast<std::uint8_t>(w.red * 4), static_cast<std::uint8_t>(w.green * 4),
                      static_cast<std::uint8_t>(w.blue * 4)};
  }
  return shown;
}

Bitmap DrawGameView(const LevelMap& level, const Palette& gamePalette, const Palette* ownPalette,
                    const AuthoredColors& colors, const GameViewSettings& settings) {
  const Palette shown =
      GameShownPalette(ownPalette && settings.powerPalette ? *ownPalette : gamePalette);
  std::uint32_t words[256];
  for (int i = 0; i < 256; ++i)
    words[i] = RgbWord(PaletteColor(shown, static_cast<std::uint8_t>(i)));
  LevelMap indices = level;
  if (settings.shadows) ShadeLevel(indices);
  const bool own = settings.remake && colors.size() == indices.size();
  Bitmap view(kLevelWidth, kLevelHeight);
  for (int y = 0; y < kLevelHeight; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(view.MutableRow(y));
    const std::size_t first = static_cast<std::size_t>(y) * kLevelWidth;
    for (int x = 0; x < kLevelWidth; ++x) {
      const std::size_t i = first + x;
      row[x] = own && colors[i] != kPaletteColor ? RgbWord(colors[i]) : words[indices[i]];
    }
  }
  return view;
}

std::string GameViewSettingsText(const GameViewSettings& settings) {
  std::string text = settings.shadows ? "shadows on" : "shadows off";
  text += settings.powerPalette ? ", a power level in its own palette (extensions on)"
                                : ", every level in the game's palette (extensions off)";
  text += settings.remake ? ", pixels' own colours shown (the free remake)"
                          : ", pixels' own colours ignored (the classic game)";
  return text;
}

}  // namespace ormel

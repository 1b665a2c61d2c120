#pragma once

#include <cstdint>

namespace ormel {

// A colour word: red in the low byte, green in the second, blue in the third,
// top byte 0.
using TColor = std::uint32_t;

constexpr TColor MakeColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return red | (green << 8) | (static_cast<TColor>(blue) << 16);
}
constexpr std::uint8_t RedOf(TColor c) { return c & 0xFF; }
constexpr std::uint8_t GreenOf(TColor c) { return (c >> 8) & 0xFF; }
constexpr std::uint8_t BlueOf(TColor c) { return (c >> 16) & 0xFF; }

inline constexpr TColor kWhite = MakeColor(255, 255, 255);

}  // namespace ormel

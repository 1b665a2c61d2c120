// The colour arithmetic of the road back: colours as the three channels, the
// weighted distance that compares them, and the exact and six-bit keys that
// name a colour.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "core/level.h"
#include "io/liero_writer.h"

namespace ormel::liero {

constexpr int kRedWeight = 3;
constexpr int kGreenWeight = 4;
constexpr int kBlueWeight = 2;

struct Rgb {
  int r = 0, g = 0, b = 0;
};

inline Rgb RgbOfWord(std::uint32_t word) {
  return {static_cast<int>((word >> 16) & 0xFF), static_cast<int>((word >> 8) & 0xFF),
          static_cast<int>(word & 0xFF)};
}

inline Rgb RgbOfEntry(const PaletteEntry& e) { return {e.red, e.green, e.blue}; }

inline int Distance2(const Rgb& a, const Rgb& b) {
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return kRedWeight * dr * dr + kGreenWeight * dg * dg + kBlueWeight * db * db;
}

inline double ErrorOf(const Rgb& a, const Rgb& b) { return std::sqrt(Distance2(a, b) / 9.0); }

// ErrorOf by the squared distance (Distance2) alone, the same figure: from a
// table for the distances most pixels are off by, a root only beyond it.
class ErrorRoots {
 public:
  ErrorRoots() {
    for (int d = 0; d < kTabled; ++d) m_roots[d] = std::sqrt(d / 9.0);
  }
  double operator()(int distance2) const {
    return distance2 < kTabled ? m_roots[distance2] : std::sqrt(distance2 / 9.0);
  }

 private:
  static constexpr int kTabled = 4096;
  std::array<double, kTabled> m_roots;
};

// A colour as a power level stores it, as a key of 18 bits.
inline std::uint32_t SixBitKey(const Rgb& c) {
  return std::uint32_t{SixBitComponent(static_cast<std::uint8_t>(c.r))} << 12 |
         std::uint32_t{SixBitComponent(static_cast<std::uint8_t>(c.g))} << 6 |
         SixBitComponent(static_cast<std::uint8_t>(c.b));
}

inline Rgb RgbOfSixBitKey(std::uint32_t key) {
  return {static_cast<int>((key >> 12) & 63) * 4, static_cast<int>((key >> 6) & 63) * 4,
          static_cast<int>(key & 63) * 4};
}

inline PaletteEntry EntryOf(const Rgb& c) {
  return {static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g),
          static_cast<std::uint8_t>(c.b)};
}

// The colour of a palette entry as a key that compares colours exactly.
inline std::uint32_t WordOfEntry(const PaletteEntry& e) {
  return std::uint32_t{e.red} << 16 | std::uint32_t{e.green} << 8 | e.blue;
}

inline std::uint32_t WordOfRgb(const Rgb& c) {
  return static_cast<std::uint32_t>(c.r) << 16 | static_cast<std::uint32_t>(c.g) << 8 |
         static_cast<std::uint32_t>(c.b);
}

}  // namespace ormel::liero
